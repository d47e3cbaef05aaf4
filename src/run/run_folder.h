#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/drives.h"
#include "host/result.h"

namespace tv::app {

// The launch batch of one run of tv: a copy of the base form in a folder of the run's own, in
// $XDG_RUNTIME_DIR/tavelorn/ when that is usable, else in PREFIX/runs/. While the run lasts, tv
// and every process of the run that inherited it (the chooser in a fork of tv) hold a lock on
// the folder: a folder whose lock can be taken belongs to a run that is gone, and the next start
// removes it. tv sets TAVELORN_BATCH to the copy, so that for the run's interpreter and chooser
// C:\Tavelorn\TV.Bat names it; the prefix's own TV.Bat is only put back in its base form.
class RunBatch {
 public:
  // Makes the copy and sets TAVELORN_BATCH, which the process's drives read once when they are
  // made (so they must not be made before); first removes what runs that are gone left behind.
  // A failure when that cannot be done.
  static host::Result<std::unique_ptr<RunBatch>> make(const std::filesystem::path& prefix);

  RunBatch(const RunBatch&) = delete;
  RunBatch& operator=(const RunBatch&) = delete;
  // Removes the run's folder with the copy; so does a death of this process on an end signal
  // (os/end_actions.h) while it lasts.
  ~RunBatch();

  const std::filesystem::path& file() const { return file_; }
  // The prefix's own C:\Tavelorn\TV.Bat, which tv still puts back in its base form for the
  // batch's DOS-style use. Found when first asked for, so that it can be on the reading of the
  // drives (Drives::OneReading) of what asks.
  const host::HostPath& sharedBatch() const;

 private:
  RunBatch(int runsFd, int lockFd, std::string folderName, std::filesystem::path file,
           std::filesystem::path prefix);
  // At once and async-signal-safe.
  void removeNow() const noexcept;

  int runsFd_;  // the folder of the runs' folders
  int lockFd_;  // this run's folder, locked
  std::string folderName_;
  std::filesystem::path file_;
  std::filesystem::path prefix_;
  mutable std::optional<host::HostPath> shared_;
  int endAction_ = -1;
};

// Removes from the folder `runsFolder` the folders of runs that are gone, whatever they hold.
void removeEndedRuns(const std::filesystem::path& runsFolder);

}  // namespace tv::app
