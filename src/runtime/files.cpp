#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

#include "ground/failure.h"
#include "runtime/host.h"
#include "runtime/host_errors.h"
#include "runtime/names.h"

namespace SystemServices {

using namespace HostErrors;

namespace {

constexpr int firstFileNumber = 1;
constexpr int lastFileNumber = 255;
constexpr std::size_t bufferSize = 512;
constexpr char endOfFileMark = 0x1A;

struct OpenFile {
    std::string name;  // as resolved in the directory
    bool output = false;
    int fd = -1;
    // Output: bytes not yet on the disk. Input: bytes read from the disk,
    // from the start of the line being read on.
    std::string buffer;
    std::size_t position = 0;  // input: next unread byte in buffer
    bool physicalEnd = false;  // input: the disk has no more bytes
    bool endMarkSeen = false;  // input: a Ctrl-Z ended the file
    bool cutPending = false;   // output: the old content is still there
};

std::array<std::optional<OpenFile>, lastFileNumber + 1> files;

bool validNumber(int fileNumber) {
    return fileNumber >= firstFileNumber && fileNumber <= lastFileNumber;
}

OpenFile* openFile(int fileNumber) {
    if (!validNumber(fileNumber) || !files[fileNumber]) return nullptr;
    return &*files[fileNumber];
}

// The common checks of both opens, in the order DOS makes them.
int checkOpen(int fileNumber, const std::string& name) {
    if (!validNumber(fileNumber) || name.empty()) return badFileNumber;
    if (files[fileNumber]) return fileAlreadyOpen;
    if (!usableName(name)) return badFileName;
    return 0;
}

// Cuts an output file's old content, the first time anything reaches it.
int cutIfPending(OpenFile& file) {
    if (!file.cutPending) return 0;
    if (int e = hostTruncate(file.fd)) return e;
    file.cutPending = false;
    return 0;
}

// Writes the buffer's first `count` bytes to the disk and drops what got
// there; `dropped` says how many bytes left the buffer.
int writeOut(OpenFile& file, std::size_t count, std::size_t& dropped) {
    dropped = 0;
    if (int e = cutIfPending(file)) return e;
    int e = hostWrite(file.fd, file.buffer.data(), count, dropped);
    file.buffer.erase(0, dropped);
    return e;
}

// Writes the buffer and closes the descriptor; the file stays open when
// its buffer could not be written. Returns the system's error number or 0.
int closeEntry(int fileNumber) {
    OpenFile& file = *files[fileNumber];
    if (file.output) {
        std::size_t dropped = 0;
        if (int e = writeOut(file, file.buffer.size(), dropped)) return forWrite(e);
    }
    const int e = hostClose(file.fd);
    files[fileNumber].reset();
    return e ? forWrite(e) : 0;
}

// Makes sure input has an unread byte if the file has one more; returns
// an errno value or 0. Bytes before `keep` are dropped before a read, and
// `keep` follows its byte.
int fillInput(OpenFile& file, std::size_t& keep) {
    if (file.position < file.buffer.size() || file.physicalEnd) return 0;
    char block[bufferSize];
    std::size_t got = 0;
    if (int e = hostRead(file.fd, block, bufferSize, got)) return e;
    file.buffer.erase(0, keep);
    file.position -= keep;
    keep = 0;
    if (got == 0) file.physicalEnd = true;
    file.buffer.append(block, got);
    return 0;
}

bool atEnd(const OpenFile& file) {
    return file.endMarkSeen || (file.physicalEnd && file.position >= file.buffer.size());
}

void fail(int error) { Failure::raise(error); }

}  // namespace

void resetFiles() {
    for (auto& file : files) {
        if (file) ::close(file->fd);
        file.reset();
    }
}

void closeAllQuietly() {
    for (int n = firstFileNumber; n <= lastFileNumber; ++n) {
        if (!files[n]) continue;
        if (closeEntry(n) != 0 && files[n]) {
            hostClose(files[n]->fd);
            files[n].reset();
        }
    }
}

void openForInput(int fileNumber, const std::string& name) {
    if (int e = checkOpen(fileNumber, name)) {
        fail(e);
        return;
    }
    const std::string resolved = resolveName(name);
    int fd = -1;
    // Non-blocking so that a pipe under the name cannot hang the open.
    if (int e = hostOpen(resolved, O_RDONLY | O_NONBLOCK, fd)) {
        fail(forOpenInput(e, directoryMissing(name)));
        return;
    }
    struct stat st{};
    const bool isPlainFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!isPlainFile) {
        // DOS refuses to open a directory as a file. Devices and pipes are
        // refused alike: one such as /dev/zero would never end its line.
        ::close(fd);
        fail(pathFileAccessError);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    OpenFile file;
    file.name = resolved;
    file.fd = fd;
    files[fileNumber] = std::move(file);
}

void openForOutput(int fileNumber, const std::string& name) {
    if (int e = checkOpen(fileNumber, name)) {
        fail(e);
        return;
    }
    const std::string resolved = resolveName(name);
    struct stat existing{};
    const bool exists = ::stat(resolved.c_str(), &existing) == 0;
    if (exists) {
        for (int n = firstFileNumber; n <= lastFileNumber; ++n) {
            struct stat other{};
            if (files[n] && ::fstat(files[n]->fd, &other) == 0 &&
                other.st_dev == existing.st_dev && other.st_ino == existing.st_ino) {
                fail(fileAlreadyOpen);
                return;
            }
        }
    }
    int fd = -1;
    if (int e = hostOpen(resolved, O_WRONLY | O_CREAT | O_NONBLOCK, fd)) {
        fail(forOpenOutput(e));
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st{};
    OpenFile file;
    file.name = resolved;
    file.output = true;
    file.fd = fd;
    // The old content stays until the first buffer write or the close.
    file.cutPending = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    files[fileNumber] = std::move(file);
}

void closeFile(int fileNumber) {
    if (!validNumber(fileNumber)) {
        fail(badFileNumber);
        return;
    }
    if (!files[fileNumber]) return;
    if (int e = closeEntry(fileNumber)) fail(e);
}

void closeAllFiles() {
    for (int n = firstFileNumber; n <= lastFileNumber; ++n) {
        if (!files[n]) continue;
        if (int e = closeEntry(n)) {
            fail(e);
            return;
        }
    }
}

void readTextLine(int fileNumber, std::string& line) {
    OpenFile* file = openFile(fileNumber);
    if (!file) {
        fail(badFileNumber);
        return;
    }
    if (file->output) {
        fail(inputPastEnd);
        return;
    }
    std::size_t lineStart = file->position;
    // A failed read leaves the file where the line started.
    auto giveUp = [&](int error) {
        file->position = lineStart;
        fail(forRead(error));
    };
    if (int e = fillInput(*file, lineStart)) return giveUp(e);
    // A Ctrl-Z as the next byte is the end of the file, as on DOS.
    if (file->position < file->buffer.size() && file->buffer[file->position] == endOfFileMark)
        file->endMarkSeen = true;
    if (atEnd(*file)) {
        fail(inputPastEnd);
        return;
    }
    std::string text;
    char previous = '\0';
    bool afterLoneLineFeed = false;
    for (;;) {
        if (int e = fillInput(*file, lineStart)) return giveUp(e);
        if (file->position >= file->buffer.size()) break;  // the physical end
        const char c = file->buffer[file->position];
        if (c == endOfFileMark) {
            file->endMarkSeen = true;
            break;
        }
        ++file->position;
        if (c == '\r' && !afterLoneLineFeed) {
            // A LF right after the CR belongs to the line end.
            if (int e = fillInput(*file, lineStart)) return giveUp(e);
            if (file->position < file->buffer.size() && file->buffer[file->position] == '\n')
                ++file->position;
            break;
        }
        // DOS keeps a LF that follows no CR inside the line, and a CR right
        // after such a LF too; it drops NUL bytes.
        afterLoneLineFeed = c == '\n' && previous != '\r';
        previous = c;
        if (c != '\0') text += c;
    }
    line = std::move(text);
}

std::string readBytes(int fileNumber, std::size_t count) {
    OpenFile* file = openFile(fileNumber);
    if (!file) {
        fail(badFileNumber);
        return {};
    }
    if (file->output) {
        fail(inputPastEnd);
        return {};
    }
    std::size_t start = file->position;
    while (file->position - start < count) {
        if (int e = fillInput(*file, start)) {
            file->position = start;
            fail(forRead(e));
            return {};
        }
        if (file->position >= file->buffer.size()) break;
        file->position = std::min(file->buffer.size(), start + count);
    }
    return file->buffer.substr(start, file->position - start);
}

void writeTextLine(int fileNumber, const std::string& text) {
    OpenFile* file = openFile(fileNumber);
    if (!file) {
        fail(badFileNumber);
        return;
    }
    if (!file->output) {
        fail(badFileMode);
        return;
    }
    const std::size_t before = file->buffer.size();
    file->buffer += text;
    file->buffer += "\r\n";
    std::size_t droppedTotal = 0;
    while (file->buffer.size() >= bufferSize) {
        std::size_t dropped = 0;
        if (int e = writeOut(*file, bufferSize, dropped)) {
            droppedTotal += dropped;
            // Without effect when none of the new line reached the disk.
            if (droppedTotal <= before) file->buffer.resize(before - droppedTotal);
            fail(forWrite(e));
            return;
        }
        droppedTotal += dropped;
    }
}

bool isOpen(int fileNumber) { return openFile(fileNumber) != nullptr; }

}  // namespace SystemServices
