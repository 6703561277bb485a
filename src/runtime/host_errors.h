// How the host's errno values become the system's error numbers, one table
// per kind of operation, so that every operation reports a host fault in
// the same words.
#pragma once

namespace HostErrors {

// The system's error numbers that the services raise.
enum : int {
    illegalArgument = 5,
    badFileNumber = 52,
    fileNotFound = 53,
    badFileMode = 54,
    fileAlreadyOpen = 55,
    deviceIoError = 57,
    diskFull = 61,
    inputPastEnd = 62,
    badFileName = 64,
    tooManyFiles = 67,
    deviceUnavailable = 68,
    permissionDenied = 70,
    diskNotReady = 71,
    diskMediaError = 72,
    pathFileAccessError = 75,
    pathNotFound = 76,
};

// Opening an existing file for reading; `directoryMissing` tells whether
// the name's directory part names no directory.
int forOpenInput(int error, bool directoryMissing);
// Opening or creating a file for writing.
int forOpenOutput(int error);
// Reading from an open file.
int forRead(int error);
// Writing, cutting, closing and putting in place an open file.
int forWrite(int error);
// Opening a program file that is to be started.
int forProgramOpen(int error);

}  // namespace HostErrors
