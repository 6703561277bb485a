#include "runtime/host_errors.h"

#include <cerrno>

namespace HostErrors {

int forOpenInput(int error, bool directoryMissing) {
    switch (error) {
        case ENOENT: return directoryMissing ? pathNotFound : fileNotFound;
        case ENOTDIR: return pathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR: return pathFileAccessError;
        default: return fileNotFound;
    }
}

int forOpenOutput(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return pathNotFound;
        case EROFS:
        // A program file that is running cannot be written: the nearest
        // thing Linux has to a file locked by another process.
        case ETXTBSY: return permissionDenied;
        case EACCES:
        case EPERM:
        case EISDIR: return pathFileAccessError;
        default: return tooManyFiles;  // EMFILE, ENFILE and every other refusal
    }
}

// The faults that a disk reports alike for reads and writes.
static int deviceFault(int error) {
    switch (error) {
        case EROFS: return permissionDenied;
        case ENOMEDIUM: return diskNotReady;
        case EMEDIUMTYPE: return diskMediaError;
        case ENXIO:
        case ENODEV: return deviceUnavailable;
        case EACCES:
        case EPERM: return pathFileAccessError;
        default: return deviceIoError;  // EIO and every other fault
    }
}

int forRead(int error) {
    if (error == EISDIR) return pathFileAccessError;
    return deviceFault(error);
}

int forWrite(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return diskFull;
        default: return deviceFault(error);
    }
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
