#include "os/end_actions.h"

#include <unistd.h>

#include <array>
#include <atomic>

namespace tv::os {

namespace {

// A slot is in use while its action is set: the action is stored last and cleared first, so a
// handler that comes between never sees half a record.
struct Record {
  std::atomic<EndAction> action{nullptr};
  const void* context = nullptr;
  EndStep step = EndStep::Litter;
  EndOf scope = EndOf::Program;
  pid_t owner = 0;
};
static_assert(std::atomic<EndAction>::is_always_lock_free);

std::array<Record, 8> gRecords;

constexpr EndStep kSteps[] = {EndStep::Litter, EndStep::Files, EndStep::Notes, EndStep::Folders};

}  // namespace

int addEndAction(EndStep step, EndOf scope, EndAction action, const void* context) noexcept {
  for (std::size_t slot = 0; slot < gRecords.size(); ++slot) {
    Record& record = gRecords[slot];
    if (record.action.load(std::memory_order_acquire) != nullptr) continue;
    record.context = context;
    record.step = step;
    record.scope = scope;
    record.owner = ::getpid();
    record.action.store(action, std::memory_order_release);
    return static_cast<int>(slot);
  }
  return -1;
}

void removeEndAction(int slot) noexcept {
  if (slot < 0 || static_cast<std::size_t>(slot) >= gRecords.size()) return;
  gRecords[static_cast<std::size_t>(slot)].action.store(nullptr, std::memory_order_release);
}

void runEndActions(EndOf what) noexcept {
  const pid_t self = ::getpid();
  for (const EndStep step : kSteps) {
    for (const Record& record : gRecords) {
      const EndAction action = record.action.load(std::memory_order_acquire);
      if (action == nullptr || record.step != step) continue;
      if (record.scope == EndOf::Process && (what != EndOf::Process || record.owner != self)) {
        continue;
      }
      action(record.context);
    }
  }
}

}  // namespace tv::os
