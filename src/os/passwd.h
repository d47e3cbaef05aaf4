#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace tv::os {

inline constexpr const char* kPasswdFile = "/etc/passwd";

// The home folder of `uid` from a file of passwd(5) lines (the system's is kPasswdFile); nothing
// when no well-formed line names `uid` with a home, or the file cannot be read. Read by hand
// rather than through getpwuid, which a statically linked program cannot use without the shared
// name-service libraries.
std::optional<std::filesystem::path> homeFromPasswd(uid_t uid, const std::filesystem::path& file);

}  // namespace tv::os
