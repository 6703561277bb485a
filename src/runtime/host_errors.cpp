#include "runtime/host_errors.h"

#include <cerrno>
#include <initializer_list>

namespace HostErrors {

namespace {

struct Row {
    int hostError;
    int error;
};

// The faults that a drive reports alike for every operation, opens
// included: DOS's critical errors, which no open may turn into a missing
// file or a lack of handles.
constexpr Row deviceRows[] = {
    {EIO, deviceIoError},          {ENOMEDIUM, diskNotReady},  // no disk in the drive
    {EMEDIUMTYPE, diskMediaError},  // a disk of a format the drive does not know
    {ENXIO, deviceUnavailable},     // no such unit: a device file without a device
    {ENODEV, deviceUnavailable},   {EROFS, permissionDenied},  // a write-protected disk
};

// The system's error for `hostError` from the rows of the operation, then
// from the device rows; `otherwise` when no row has it.
int lookUp(int hostError, std::initializer_list<Row> rows, int otherwise) {
    for (const Row& row : rows)
        if (row.hostError == hostError) return row.error;
    for (const Row& row : deviceRows)
        if (row.hostError == hostError) return row.error;
    return otherwise;
}

}  // namespace

int forOpenInput(int error, bool directoryMissing) {
    return lookUp(error,
                  {
                      {ENOENT, directoryMissing ? pathNotFound : fileNotFound},
                      {ENOTDIR, pathNotFound},
                      // Symbolic links that never end at a file: the name
                      // cannot be followed, as DOS says of a broken path.
                      {ELOOP, pathNotFound},
                      {EACCES, pathFileAccessError},
                      {EPERM, pathFileAccessError},
                      {EISDIR, pathFileAccessError},
                      // Another process's lease on the file refuses a
                      // non-blocking open: the file is locked.
                      {EWOULDBLOCK, permissionDenied},
                  },
                  fileNotFound);  // EMFILE, ENFILE and every other refusal
}

int forOpenOutput(int error) {
    return lookUp(error,
                  {
                      {ENOENT, pathNotFound},
                      {ENOTDIR, pathNotFound},
                      {ELOOP, pathNotFound},
                      // A program file that is running cannot be written:
                      // locked, as DOS says of a file another process holds.
                      {ETXTBSY, permissionDenied},
                      {EWOULDBLOCK, permissionDenied},
                      {EACCES, pathFileAccessError},
                      {EPERM, pathFileAccessError},
                      {EISDIR, pathFileAccessError},
                      // No free inode or a quota met at the create: the
                      // disk is full, as when the bytes do not fit.
                      {ENOSPC, diskFull},
                      {EDQUOT, diskFull},
                  },
                  tooManyFiles);  // EMFILE, ENFILE and every other refusal
}

int forRead(int error) {
    return lookUp(error,
                  {
                      {EISDIR, pathFileAccessError},
                      {EACCES, pathFileAccessError},
                      {EPERM, pathFileAccessError},
                  },
                  deviceIoError);  // every other fault
}

int forWrite(int error) {
    return lookUp(error,
                  {
                      {ENOSPC, diskFull},
                      {EDQUOT, diskFull},
                      {EFBIG, diskFull},
                      // On DOS the only write to an open file that is
                      // refused is one into a region another process has
                      // locked, which BASIC reports as error 70. Never 75:
                      // the trap resumes that, and the save would be lost
                      // without a word.
                      {EACCES, permissionDenied},
                      {EPERM, permissionDenied},
                  },
                  deviceIoError);  // every other fault
}

int forProgramOpen(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EISDIR: return pathFileAccessError;
        case EMFILE:
        case ENFILE: return tooManyFiles;
        default: return fileNotFound;  // ENOENT, ENOTDIR and every other refusal
    }
}

}  // namespace HostErrors
