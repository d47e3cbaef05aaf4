#pragma once

#include <string_view>

namespace tv::host {

// DOS-style failures, numbered as DOS numbers them where DOS has a number; the rest follow the
// interpreter's own run-time error numbers. One message table serves every layer.
enum class DosError : int {
  None = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyFiles = 4,
  PathFileAccessError = 5,
  OutOfMemory = 8,
  BadFileName = 64,
  DiskFull = 61,
  DiskNotReady = 71,
  DeviceIOError = 57,
  InputPastEndOfFile = 62,
  PermissionDenied = 70,
  IllegalFunctionCall = 200,
  OutOfStringSpace = 201,
  InvalidDrive = 202,
  // The command interpreter's own failures.
  BadCommand = 203,
  InvalidDirectory = 204,
  CommandLineTooLong = 205,
  BatchFileMissing = 206,
  LabelNotFound = 207,
  SyntaxError = 208,
  RequiredParameterMissing = 209,
  TooManyParameters = 210,
  CopyOntoItself = 211,
  BatchNestingTooDeep = 212,
  FileCreationError = 213,
  UnableToCreateDirectory = 214,
  DuplicateOrNotFound = 215,
  DirectoryNotRemoved = 216,
  AccessDenied = 217,
  ForNested = 218,
  InvalidParameter = 219,
  RemoveCurrentDirectory = 220,
};

// The message exactly as the user sees it, e.g. "File not found".
std::string_view message(DosError error);

// Maps a host errno, seen while opening, reading or writing, onto the DOS failure.
// ENOENT maps to FileNotFound; callers that know the folder is missing use PathNotFound.
DosError fromErrno(int err);

}  // namespace tv::host
