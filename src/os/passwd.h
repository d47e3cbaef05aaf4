#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace tv::os {

// The home folder of `uid` from /etc/passwd. Read by hand rather than through getpwuid, which a
// statically linked program cannot use without the shared name-service libraries.
std::optional<std::filesystem::path> homeFromPasswd(uid_t uid);

}  // namespace tv::os
