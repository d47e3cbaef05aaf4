#pragma once

#include <string>
#include <string_view>

#include "host/cell_buffer.h"
#include "host/device.h"

namespace tv {

// A key as a text of zero, one or two characters: empty when no key was waiting, the character
// typed, or NUL followed by the scan code for a key that produces no character.
using KeyCode = std::string;

// The device every console operation reaches; the program attaches one before start-up. The
// attach starts the console anew, as at a program start: the screen blank, no file open (an
// unfinished output is thrown away), no save locked, no command runner, no program arguments.
void attachDevice(host::Device& device);
host::Device& attachedDevice();
bool deviceAttached();
// The device is going away: nothing reaches it any more.
void detachDevice();
// The program's own arguments, the fallback of commandTail when TAVELORN_CMDTAIL is not set.
void setProgramArguments(int argc, char** argv);
// The 80x25 picture as the console holds it (what the device is shown at the next present).
const host::CellBuffer& screenBuffer();
host::Cursor cursorState();
// Sends the picture to the device now (the console also does so before every wait).
void presentScreen();

// Screen.
void setScreenMode();
void setScreenSize(int columns, int rows);
void setColor(int foreground);
void setColor(int foreground, int background);
void setColor(int foreground, int background, int border);
void locate(int row, int column);
void putText(std::string_view text);
void putLine(std::string_view text);
void clearScreen();

// Keyboard, speaker, clock.
KeyCode readKey();
std::string readLine();
void tone(int frequency, double durationTicks);
// The short beep that answers input the program does not take.
void beep();
float timerSeconds();

// System.
std::string commandTail();
void changeDirectory(std::string_view path);
// The screen presented, files closed and the terminal given back, as a program leaves them.
void finishProgram();
// finishProgram, then the program ends with status 0.
[[noreturn]] void endProgram();

}  // namespace tv
