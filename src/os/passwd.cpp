#include "os/passwd.h"

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tv::os {

namespace fs = std::filesystem;

std::optional<fs::path> homeFromPasswd(uid_t uid, const fs::path& file) {
  std::ifstream passwd(file);
  const std::string wanted = std::to_string(uid);
  for (std::string line; std::getline(passwd, line);) {
    // name:password:uid:gid:gecos:home:shell
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    for (std::size_t cut; (cut = rest.find(':')) != std::string_view::npos;) {
      fields.push_back(rest.substr(0, cut));
      rest.remove_prefix(cut + 1);
    }
    fields.push_back(rest);
    if (fields.size() >= 6 && fields[2] == wanted && !fields[5].empty()) return fs::path(fields[5]);
  }
  return std::nullopt;
}

}  // namespace tv::os
