// The stand-in program that menu_bench.py launches through each menu's road: the first thing it
// does is read CLOCK_MONOTONIC, the clock the benchmark stamps its Enter key with, then it
// writes "NANOSECONDS ARGV0\n" into the file it was asked to open, so the benchmark learns both
// when and which entry was launched.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE  (writes the start time into FILE)\n", argv[0]);
    return 2;
  }
  char line[4200];
  const int length =
      std::snprintf(line, sizeof line, "%lld %s\n",
                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, argv[0]);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof line) {
    std::fprintf(stderr, "%s: program name too long\n", argv[0]);
    return 1;
  }
  // Written whole, then renamed in, so a reader never sees half a stamp.
  char partial[4200];
  std::snprintf(partial, sizeof partial, "%s.part", argv[1]);
  const int fd = ::open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(partial);
    return 1;
  }
  const bool written = ::write(fd, line, static_cast<std::size_t>(length)) == length;
  if (::close(fd) != 0 || !written || ::rename(partial, argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
