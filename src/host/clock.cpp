#include "host/clock.h"

#include <cerrno>
#include <ctime>

#include "os/retry.h"

namespace tv::host {

double localSecondsSinceMidnight() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(now.tv_nsec) / 1e9;
}

void sleepToNextTick() {
  const double now = localSecondsSinceMidnight();
  const double wait = nextTickBoundary(now) - now + 0.0005;
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  const auto nanos = static_cast<long>(wait * 1e9);
  until.tv_sec += nanos / 1'000'000'000L;
  until.tv_nsec += nanos % 1'000'000'000L;
  if (until.tv_nsec >= 1'000'000'000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1'000'000'000L;
  }
  // clock_nanosleep returns its error rather than setting errno.
  os::retryOnInterrupt([&] {
    const int error = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    if (error != 0) errno = error;
    return error == 0 ? 0 : -1;
  });
}

}  // namespace tv::host
