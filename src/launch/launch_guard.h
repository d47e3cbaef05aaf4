#pragma once

#include <filesystem>
#include <string>

namespace tv::launch {

// Keeps a command interpreter that resumes a rewritten batch from running stale lines: while
// armed, an end of the program through the fatal stop or a signal writes `bytes` over
// `hostPath` (through a temporary file and a rename) before the program ends. The first arming
// adds the guard to the program's end actions (os/end_actions.h).
void armLaunchGuard(const std::filesystem::path& hostPath, std::string bytes);
void disarmLaunchGuard();
// Writes the guarded file when armed, and disarms. Async-signal-safe.
void fireLaunchGuard() noexcept;

}  // namespace tv::launch
