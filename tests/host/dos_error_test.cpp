#include "host/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace tv::host {
namespace {

// The texts the user reads, letter for letter as DOS and its BASIC run time print them.
TEST(DosErrorMessage, IsTheTextTheUserReads) {
  struct Case {
    DosError error;
    std::string text;
  };
  const Case cases[] = {
      {DosError::FileNotFound, "File not found"},
      {DosError::PathNotFound, "Path not found"},
      {DosError::PermissionDenied, "Permission denied"},
      {DosError::PathFileAccessError, "Path/File access error"},
      {DosError::TooManyFiles, "Too many files"},
      {DosError::BadFileName, "Bad file name"},
      {DosError::DiskFull, "Disk full"},
      {DosError::DiskNotReady, "Disk not ready"},
      {DosError::DeviceIOError, "Device I/O error"},
      {DosError::InputPastEndOfFile, "Input past end of file"},
      {DosError::OutOfMemory, "Out of memory"},
      {DosError::IllegalFunctionCall, "Illegal function call"},
      {DosError::OutOfStringSpace, "Out of string space"},
      {DosError::InvalidDrive, "Invalid drive specification"},
      {DosError::BadCommand, "Bad command or file name"},
      {DosError::InvalidDirectory, "Invalid directory"},
      {DosError::CommandLineTooLong, "Command line too long (more than 124 characters)"},
      {DosError::BatchFileMissing, "Batch file missing"},
      {DosError::LabelNotFound, "Label not found"},
      {DosError::SyntaxError, "Syntax error"},
      {DosError::RequiredParameterMissing, "Required parameter missing"},
      {DosError::TooManyParameters, "Too many parameters"},
      {DosError::CopyOntoItself, "File cannot be copied onto itself"},
      {DosError::BatchNestingTooDeep, "Batch files nested too deeply"},
      {DosError::FileCreationError, "File creation error"},
      {DosError::UnableToCreateDirectory, "Unable to create directory"},
      {DosError::DuplicateOrNotFound, "Duplicate file name or file not found"},
      // Two lines, as RD prints it.
      {DosError::DirectoryNotRemoved, "Invalid path, not directory,\r\nor directory not empty"},
      {DosError::AccessDenied, "Access denied"},
      {DosError::ForNested, "FOR cannot be nested"},
      {DosError::InvalidParameter, "Invalid parameter"},
      {DosError::RemoveCurrentDirectory, "Attempt to remove current directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message(c.error), c.text) << static_cast<int>(c.error);
  }
}

TEST(DosErrorFromErrno, GroupsHostFailuresAsTheUserSeesThem) {
  struct Case {
    int err;
    const char* name;
    DosError error;
  };
  const Case cases[] = {
      {ENOENT, "ENOENT", DosError::FileNotFound},
      {ENOTDIR, "ENOTDIR", DosError::PathNotFound},
      {EACCES, "EACCES", DosError::PathFileAccessError},
      {EPERM, "EPERM", DosError::PathFileAccessError},
      {EROFS, "EROFS", DosError::PathFileAccessError},
      {EISDIR, "EISDIR", DosError::PathFileAccessError},
      {ETXTBSY, "ETXTBSY", DosError::PermissionDenied},
      {EBUSY, "EBUSY", DosError::PermissionDenied},
      {EMFILE, "EMFILE", DosError::TooManyFiles},
      {ENFILE, "ENFILE", DosError::TooManyFiles},
      {ENAMETOOLONG, "ENAMETOOLONG", DosError::BadFileName},
      {EILSEQ, "EILSEQ", DosError::BadFileName},
      {EINVAL, "EINVAL", DosError::BadFileName},
      {ENOSPC, "ENOSPC", DosError::DiskFull},
      {EDQUOT, "EDQUOT", DosError::DiskFull},
      {EFBIG, "EFBIG", DosError::DiskFull},
      {EIO, "EIO", DosError::DeviceIOError},
      {ENXIO, "ENXIO", DosError::DiskNotReady},
      {ENODEV, "ENODEV", DosError::DiskNotReady},
      {ENOMEDIUM, "ENOMEDIUM", DosError::DiskNotReady},
      {ENOMEM, "ENOMEM", DosError::OutOfMemory},
  };
  for (const Case& c : cases) EXPECT_EQ(fromErrno(c.err), c.error) << c.name;
}

}  // namespace
}  // namespace tv::host
