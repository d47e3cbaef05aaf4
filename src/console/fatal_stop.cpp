#include "console/fatal_stop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/console_state.h"
#include "console/files.h"
#include "os/child_start.h"
#include "os/end_actions.h"
#include "os/posix.h"

namespace tv {

namespace {

constexpr std::string_view kModuleName = "TVCHOOSE";

void writeOut(std::string_view text) {
  std::fflush(nullptr);  // keep anything printed before in front of the message
  // When there is nowhere to tell it, the stop goes on regardless.
  os::writeAll(STDOUT_FILENO, text);
}

std::string hex4(std::uint32_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

// The failing place as SSSS:LLLL: a 16-bit FNV-1a hash of the source file's name (without its
// folder, so that every build names it alike) and the line, both in hexadecimal.
std::string address(const FailurePlace& where) {
  std::string_view file = where.file;
  if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;
  for (char c : file) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  const std::uint32_t folded = (hash >> 16) ^ (hash & 0xFFFF);
  return hex4(folded) + ":" + hex4(where.line & 0xFFFF);
}

}  // namespace

void fatalStop(host::DosError error, FailurePlace where) {
  if (detail::console.stopping) std::_Exit(1);  // a failure while already stopping must not loop
  detail::console.stopping = true;
  if (deviceAttached()) attachedDevice().suspend();
  std::string text = "\n";
  text += host::message(error);
  text += " in module ";
  text += kModuleName;
  text += " at address ";
  text += address(where);
  text += "\n";
  writeOut(text);
  // A failure must not read as success to the interpreter and to tv.
  stopProgram(1);
}

void stopProgram(int exitStatus, bool askForKey) {
  detail::console.stopping = true;
  discardOpenFile();
  os::runEndActions(os::EndOf::Program);
  if (deviceAttached()) {
    host::Device& device = attachedDevice();
    device.suspend();
    if (askForKey && device.isConsole() && ::isatty(STDIN_FILENO) == 1 &&
        ::isatty(STDOUT_FILENO) == 1) {
      writeOut("\nHit any key to return to system");
      device.waitAnyKey();  // pauses first, with the keyboard already quiet
      writeOut("\n");
    }
  }
  os::leaveProgram(exitStatus);
}

}  // namespace tv
