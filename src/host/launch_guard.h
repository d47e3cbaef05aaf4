#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tv::host {

// Keeps a command interpreter that resumes a rewritten batch from running stale lines: while
// armed, an end of the program through the fatal stop or a signal writes `bytes` over
// `hostPath` (through a temporary file and a rename) before the program ends.
void armLaunchGuard(const std::filesystem::path& hostPath, std::string bytes);
void disarmLaunchGuard();
// Removes the temporary of a save that is being put in place, then writes the guarded file when
// armed, and disarms. Async-signal-safe.
void fireLaunchGuard() noexcept;

// Cuts the batch at `hostPath` in place to its head, so that an interpreter resuming after the
// head finds the end of the file whatever ends this run, a kill included. Cutting needs no new
// disk space and no write access to the folder. 0 when the file is cut, was no longer, or does
// not exist, or when the cut fails but the file holds exactly `head` or `baseForm` (an
// interpreter resuming there runs nothing stale); else the errno of the cut that failed.
int cutToHead(const std::filesystem::path& hostPath, std::string_view head,
              std::string_view baseForm);

}  // namespace tv::host
