// Preloaded into one program (TV_FAULT_PROGRAM, matched against its executable's path), it
// counts the calls through which that program changes files, and at call number TV_FAULT_AT
// sends the program TV_FAULT_SIGNAL (SIGKILL unless given) before the call is made. With
// TV_FAULT_AT=0 it only counts; the count is written to TV_FAULT_REPORT at exit.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long gAt = -1;
long gCount = 0;
int gSignal = SIGKILL;
pid_t gPid = 0;
bool gActive = false;
volatile sig_atomic_t gFired = 0;
char gReport[4096] = {};

__attribute__((constructor)) void setUpShim() {
  const char* at = std::getenv("TV_FAULT_AT");
  const char* program = std::getenv("TV_FAULT_PROGRAM");
  if (at == nullptr || program == nullptr) return;
  char exe[4096];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return;
  exe[length] = '\0';
  if (std::strstr(exe, program) == nullptr) return;
  gAt = std::atol(at);
  if (const char* signal = std::getenv("TV_FAULT_SIGNAL")) gSignal = std::atoi(signal);
  if (const char* report = std::getenv("TV_FAULT_REPORT")) {
    std::snprintf(gReport, sizeof gReport, "%s", report);
  }
  gPid = ::getpid();
  gActive = true;
}

__attribute__((destructor)) void reportCount() {
  if (!gActive || ::getpid() != gPid || gReport[0] == '\0') return;
  gActive = false;
  if (FILE* out = std::fopen(gReport, "w")) {
    std::fprintf(out, "%ld\n", gCount);
    std::fclose(out);
  }
}

void step() {
  if (!gActive || gFired != 0 || ::getpid() != gPid) return;
  ++gCount;
  if (gAt > 0 && gCount == gAt) {
    gFired = 1;  // what a signal handler then does passes untouched
    ::kill(::getpid(), gSignal);
  }
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t size) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  step();
  return real(fd, bytes, size);
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  step();
  return real(fd);
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  step();
  return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  step();
  return real(fromDir, from, toDir, to, flags);
}

int close(int fd) {
  static const auto real = next<int (*)(int)>("close");
  step();
  return real(fd);
}

int ftruncate(int fd, off_t length) {
  static const auto real = next<int (*)(int, off_t)>("ftruncate");
  step();
  return real(fd, length);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t length,
                        unsigned flags) {
  static const auto real =
      next<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>("copy_file_range");
  step();
  return real(in, inOffset, out, outOffset, length, flags);
}

int unlink(const char* path) {
  static const auto real = next<int (*)(const char*)>("unlink");
  step();
  return real(path);
}

int flock(int fd, int operation) {
  static const auto real = next<int (*)(int, int)>("flock");
  step();
  return real(fd, operation);
}

// open and open64 take a mode only when they may create the file.
#define TV_FORWARD_OPEN(name)                                                   \
  int name(const char* path, int flags, ...) {                                  \
    static const auto real = next<int (*)(const char*, int, ...)>(#name);       \
    mode_t mode = 0;                                                            \
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {           \
      va_list rest;                                                             \
      va_start(rest, flags);                                                    \
      mode = static_cast<mode_t>(va_arg(rest, int));                            \
      va_end(rest);                                                             \
    }                                                                           \
    step();                                                                     \
    return real(path, flags, mode);                                             \
  }

TV_FORWARD_OPEN(open)
TV_FORWARD_OPEN(open64)
#undef TV_FORWARD_OPEN

}  // extern "C"
