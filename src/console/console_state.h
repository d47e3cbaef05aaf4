#pragma once

#include <string>
#include <vector>

#include "console/commands.h"
#include "console/file_channel.h"
#include "console/text_screen.h"
#include "host/device.h"
#include "host/dos_error.h"

// Everything the console keeps from one of its operations to the next, as one value. attachDevice
// starts a new one: a program run on a device finds the console as a program start does, however
// an earlier run in the same process ended.
namespace tv::detail {

struct MouseDriverState {
  bool visible = false;
  bool buttonDown = false;
  // What the program's click handler redraws with; the program hands it over after the attach.
  void (*clickRedraw)() = nullptr;
};

struct ConsoleState {
  host::Device* device = nullptr;
  // Told once that a run has no terminal to show on.
  bool saidNoTerminal = false;
  std::vector<std::string> programArguments;
  Screen screen;

  float lastTimerReading = -1.0F;
  // Set when the timer slept to a tick boundary; the next mouse poll then needs no wait of its
  // own.
  bool clockJustWaited = false;

  MouseDriverState mouse;

  // Set by the program after the attach: the console knows no interpreter of its own.
  CommandRunner commandRunner;
  host::DosError lastCommandFailure = host::DosError::None;

  channel_parts::Channel channel;
  channel_parts::Saves saves;

  // Set once the fatal stop has begun: a failure while stopping must not loop.
  bool stopping = false;
};

extern ConsoleState console;

}  // namespace tv::detail
