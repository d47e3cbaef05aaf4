#include "host/dos_error.h"

#include <cerrno>

namespace tv::host {

std::string_view message(DosError error) {
  switch (error) {
    case DosError::None:
      return "";
    case DosError::FileNotFound:
      return "File not found";
    case DosError::PathNotFound:
      return "Path not found";
    case DosError::TooManyFiles:
      return "Too many files";
    case DosError::PathFileAccessError:
      return "Path/File access error";
    case DosError::OutOfMemory:
      return "Out of memory";
    case DosError::BadFileName:
      return "Bad file name";
    case DosError::DiskFull:
      return "Disk full";
    case DosError::DiskNotReady:
      return "Disk not ready";
    case DosError::DeviceIOError:
      return "Device I/O error";
    case DosError::InputPastEndOfFile:
      return "Input past end of file";
    case DosError::PermissionDenied:
      return "Permission denied";
    case DosError::IllegalFunctionCall:
      return "Illegal function call";
    case DosError::OutOfStringSpace:
      return "Out of string space";
    case DosError::InvalidDrive:
      return "Invalid drive specification";
    case DosError::BadCommand:
      return "Bad command or file name";
    case DosError::InvalidDirectory:
      return "Invalid directory";
    case DosError::CommandLineTooLong:
      return "Command line too long (more than 124 characters)";
    case DosError::BatchFileMissing:
      return "Batch file missing";
    case DosError::LabelNotFound:
      return "Label not found";
    case DosError::SyntaxError:
      return "Syntax error";
    case DosError::RequiredParameterMissing:
      return "Required parameter missing";
    case DosError::TooManyParameters:
      return "Too many parameters";
    case DosError::CopyOntoItself:
      return "File cannot be copied onto itself";
    case DosError::BatchNestingTooDeep:
      return "Batch files nested too deeply";
    case DosError::FileCreationError:
      return "File creation error";
    case DosError::UnableToCreateDirectory:
      return "Unable to create directory";
    case DosError::DuplicateOrNotFound:
      return "Duplicate file name or file not found";
    case DosError::DirectoryNotRemoved:
      return "Invalid path, not directory,\r\nor directory not empty";
    case DosError::AccessDenied:
      return "Access denied";
    case DosError::ForNested:
      return "FOR cannot be nested";
    case DosError::InvalidParameter:
      return "Invalid parameter";
    case DosError::RemoveCurrentDirectory:
      return "Attempt to remove current directory";
  }
  return "Illegal function call";
}

DosError fromErrno(int err) {
  switch (err) {
    case 0:
      return DosError::None;
    case ENOENT:
      return DosError::FileNotFound;
    case ENOTDIR:
    case ELOOP:  // a link cycle on the way: the folder cannot be reached
      return DosError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case EXDEV:
    case ENOTEMPTY:
      return DosError::PathFileAccessError;
    case ETXTBSY:
    case EBUSY:
      // Another program holds the file.
      return DosError::PermissionDenied;
    case EMFILE:
    case ENFILE:
      return DosError::TooManyFiles;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
      return DosError::BadFileName;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::DiskFull;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
    case ETIMEDOUT:
      return DosError::DiskNotReady;
    case ENOMEM:
      return DosError::OutOfMemory;
    default:
      // EIO and every fault the host has no closer DOS name for.
      return DosError::DeviceIOError;
  }
}

}  // namespace tv::host
