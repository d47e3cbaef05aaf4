#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::os {

// What a relative entry of a search path (an empty one is the working folder) counts for.
enum class RelativeFolders { Kept, LeftOut };

// The folders of a PATH-style list, in order.
std::vector<std::filesystem::path> searchFolders(const std::string& searchPath,
                                                 RelativeFolders relative);

// Whether `path` is a regular file this user may execute.
bool isProgram(const std::filesystem::path& path);

// The first program called `name` in `folders`, as a shell finds one.
std::optional<std::filesystem::path> findProgram(std::string_view name,
                                                 const std::vector<std::filesystem::path>& folders);

// What tells programs apart: /bin/nano and /usr/bin/nano are one program where /bin leads to
// /usr/bin.
std::string programKey(const std::filesystem::path& program);

}  // namespace tv::os
