// An entry of DOS's open-file table, as files.cpp keeps it; the table
// itself lives in the runtime's process-wide state (global.h).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "runtime/replacement.h"

namespace Runtime {

constexpr int firstFileNumber = 1;
constexpr int lastFileNumber = 255;

// How an output file's new content replaces the old.
enum class Replacement {
    // A new file beside the old one, put in its place at the close: until
    // then the old content stays whole, and a save cut short at any point
    // leaves the old content or the new, never a part. Only where the new
    // file is the old one in all but its content, and for new files.
    renameAtClose,
    // The old file written over from its start and cut to the new length at
    // the close, as DOS wrote it, for files that a new one cannot replace
    // without changing who owns them, who may use them or what they are (a
    // second name, a mount point, an owner or attributes the new file cannot
    // be given, a directory that takes no new file or keeps every name).
    overwriteInPlace,
    // A device: written to, never cut.
    device,
};

struct OpenFile {
    std::string name;  // as resolved in the directory
    bool output = false;
    int fd = -1;  // output: where the bytes go (the new file when renaming)
    // The file the name means, to find it open under another number.
    dev_t device = 0;
    ino_t inode = 0;
    // Output: bytes not yet on the disk. Input: the block read last.
    std::string buffer;
    std::size_t position = 0;  // input: next unread byte in buffer
    off_t bufferOffset = 0;    // input: where in the file the buffer starts
    bool physicalEnd = false;  // input: the disk has no more bytes
    bool endMarkSeen = false;  // input: a Ctrl-Z ended the file
    Replacement replacement = Replacement::device;
    off_t written = 0;   // output: bytes that reached the disk
    std::string target;  // renameAtClose: the file's own path
    HiddenFile hidden;   // renameAtClose: the new file beside it
    // renameAtClose of an existing file: the old file, open for writing, to
    // be written in place should the rename be refused.
    int oldFd = -1;
};

// The entries by file number; number 0 stays unused.
using FileTable = std::array<std::optional<OpenFile>, lastFileNumber + 1>;

}  // namespace Runtime
