#include "os/detached_start.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tv::os {

namespace {

// What the child uses until its exec replaces it. It shares this process's memory until then,
// so it touches nothing but these and makes no call that could write to what this process uses
// (a failing call through the C library would set this thread's errno: the child has none of
// its own).
alignas(64) std::array<char, 16 * 1024> gChildStack;
std::array<char, 64> gChildName;
char* gChildArguments[2] = {gChildName.data(), nullptr};
char* gChildEnvironment[1] = {nullptr};
int gChildFd = -1;
std::atomic<bool> gUsed{false};

int runChild(void*) {
  constexpr int kPassed = 3;
  if (gChildFd != kPassed)
    ::syscall(SYS_dup3, gChildFd, kPassed, 0);
  else
    ::syscall(SYS_fcntl, kPassed, F_SETFD, 0);
  ::syscall(SYS_execve, "/proc/self/exe", gChildArguments, gChildEnvironment);
  ::syscall(SYS_exit, 127);
  return 127;
}

// Valgrind runs programs on a process model of its own that has no such child: it would end the
// program. Its preload is named in the environment even of a static program.
bool underValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "/vgpreload_") != nullptr;
}

}  // namespace

bool canStartSelfDetached() {
  // Checked here, so that the child's exec does not fail on the way the child can say nothing.
  return !underValgrind() && ::access("/proc/self/exe", X_OK) == 0;
}

pid_t startSelfDetached(const char* name, int passedFd) {
  if (gUsed.exchange(true) || std::strlen(name) >= gChildName.size() || !canStartSelfDetached()) {
    return -1;
  }
  std::strcpy(gChildName.data(), name);
  gChildFd = passedFd;
  // No handler of this process may run in the child before its exec; the new program starts
  // with them blocked and unblocks what it wants.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  const int pid =
      ::clone(runChild, gChildStack.data() + gChildStack.size(), CLONE_VM | SIGCHLD, nullptr);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return pid > 0 ? pid : -1;
}

}  // namespace tv::os
