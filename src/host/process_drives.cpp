#include "host/drives.h"

namespace tv::host {

namespace {
Drives& processDrivesSlot(bool rebuild) {
  static Drives drives{Drives::defaultPrefix()};
  static bool fresh = true;
  if (rebuild && !fresh) drives = Drives(Drives::defaultPrefix());
  fresh = false;
  return drives;
}
}  // namespace

Drives& processDrives() { return processDrivesSlot(false); }

Drives& resetProcessDrives() { return processDrivesSlot(true); }

}  // namespace tv::host
