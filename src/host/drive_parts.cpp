#include "host/drive_parts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "host/text.h"

namespace tv::host {

namespace fs = std::filesystem;

namespace drive_parts {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void append(std::string& path, std::string_view name) {
  if (path != "/") path += '/';
  path += name;
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  append(path, name);
  return path;
}

bool sameEntry(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

fs::path withoutTrailingSeparator(fs::path path) {
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

std::string realPlace(const std::string& folder) {
  if (folder == "/") return folder;
  if (DIR* dir = ::opendir(folder.c_str())) {
    std::array<char, 4096> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(::dirfd(dir));
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    ::closedir(dir);
    if (length > 0 && static_cast<std::size_t>(length) < target.size() && target[0] == '/') {
      const std::string_view text(target.data(), static_cast<std::size_t>(length));
      if (!text.ends_with(" (deleted)")) return std::string(text);
    }
  }
  std::error_code ec;
  fs::path real = fs::weakly_canonical(folder, ec);
  return ec ? std::string() : withoutTrailingSeparator(real).native();
}

bool holdsPath(std::string_view folder, std::string_view path) {
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace drive_parts

std::string absoluteNormalPath(std::string_view path, std::error_code& error) {
  error.clear();
  if (path.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  std::string normal = "/";
  const auto add = [&normal](std::string_view text) {
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('/', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view part = text.substr(start, end - start);
      start = end + 1;
      if (part == "..") {
        normal.erase(std::max<std::size_t>(normal.rfind('/'), 1));  // at the root, stays there
      } else if (!part.empty() && part != ".") {
        if (normal.size() > 1) normal += '/';
        normal += part;
      }
    }
  };
  if (path.front() != '/') {
    const fs::path here = fs::current_path(error);
    if (error) return {};
    add(here.native());
  }
  add(path);
  return normal;
}

bool isAbsoluteDosPath(std::string_view text) {
  return text.size() >= 3 && drive_parts::isLetter(text[0]) && text[1] == ':' && text[2] == '\\';
}

}  // namespace tv::host
