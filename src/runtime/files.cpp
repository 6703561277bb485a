#include "runtime/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "ground/failure.h"
#include "runtime/global.h"
#include "runtime/host.h"
#include "runtime/host_errors.h"
#include "runtime/names.h"
#include "runtime/replacement.h"

namespace Runtime {

using namespace HostErrors;

namespace {

constexpr std::size_t bufferSize = 512;
constexpr char endOfFileMark = 0x1A;

// The open-file table, kept in the runtime's process-wide state.
FileTable& files = global.files;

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

// True for the errors of a disk without room for the new file's bytes.
bool forWantOfRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// True when writing a file up to `end` bytes would pass the process's file
// size limit, where the write would stop part way with SIGXFSZ: a write in
// place is not begun then, so that it cannot tear the old file.
bool pastSizeLimit(off_t end) {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           static_cast<rlim_t>(end) > limit.rlim_cur;
}

int moveInPlace(OpenFile& file);

// Writes the buffer's first `count` bytes to the disk and drops what got
// there; `dropped` says how many bytes left the buffer. A new file that
// finds no room for them gives way to the old one, written in place.
int writeOut(OpenFile& file, std::size_t count, std::size_t& dropped) {
    dropped = 0;
    for (;;) {
        if (dropped == count) return 0;
        if (file.replacement == Replacement::overwriteInPlace &&
            pastSizeLimit(file.written + static_cast<off_t>(count - dropped)))
            return EFBIG;
        std::size_t put = 0;
        int e = hostWrite(file.fd, file.buffer.data(), count - dropped, put);
        file.buffer.erase(0, put);
        file.written += static_cast<off_t>(put);
        dropped += put;
        if (!e || !forWantOfRoom(e) || file.replacement != Replacement::renameAtClose ||
            file.oldFd < 0)
            return e;
        if (int inPlace = moveInPlace(file)) return inPlace;
    }
}

// Lets go of what an entry holds beside the descriptor its bytes go to:
// the old file kept for a write in place, and the new file beside it, which
// is removed unless it has taken the old one's place.
void release(OpenFile& file) {
    if (file.oldFd >= 0) ::close(file.oldFd);
    file.oldFd = -1;
    removeHidden(file.hidden);
}

// Lets go of an entry whose content will not reach its place: the old file
// stays as it is, and nothing of the save is left behind.
void discard(int fileNumber) {
    OpenFile& file = *files[fileNumber];
    if (file.fd >= 0) hostClose(file.fd);
    release(file);
    files[fileNumber].reset();
}

// Turns a save by rename into the save as DOS made it, over the old file
// in place: the bytes the new file got so far go over the old file from its
// start, and the new file is let go of; a file that did not exist is
// created under its name. Returns an errno value or 0.
int moveInPlace(OpenFile& file) {
    int out = file.oldFd;
    file.oldFd = -1;
    if (out < 0) {
        if (int e = hostOpen(file.target, O_WRONLY | O_CREAT, out)) return e;
    }
    int e = pastSizeLimit(file.written) ? EFBIG : 0;
    if (!e && ::lseek(file.hidden.lockFd, 0, SEEK_SET) < 0) e = errno;
    char block[bufferSize];
    for (off_t copied = 0; !e && copied < file.written;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<off_t>(bufferSize, file.written - copied));
        std::size_t got = 0;
        std::size_t put = 0;
        e = hostRead(file.hidden.lockFd, block, want, got);
        if (!e && got == 0) e = EIO;  // fewer bytes than were written to it
        if (!e) e = hostWrite(out, block, got, put);
        copied += static_cast<off_t>(got);
    }
    if (file.fd >= 0) ::close(file.fd);
    file.fd = out;
    file.replacement = Replacement::overwriteInPlace;
    removeHidden(file.hidden);
    return e;
}

// The save in place, for a rename refused at the close or a new file beside
// an old one that found no room as its bytes reached the disk: moved over,
// cut to its length and waited for. Returns an errno value or 0; the descriptor
// is closed either way.
int writeInPlace(OpenFile& file) {
    int e = moveInPlace(file);
    if (!e) e = hostTruncate(file.fd, file.written);
    if (!e) e = hostSync(file.fd);
    const int closeError = file.fd >= 0 ? hostClose(file.fd) : 0;
    file.fd = -1;
    return e ? e : closeError;
}

// The steps after the last buffer write that put the new content in its
// place. Returns an errno value or 0; the descriptor is closed either way.
int finishOutput(OpenFile& file) {
    int e = 0;
    if (file.replacement == Replacement::overwriteInPlace) e = hostTruncate(file.fd, file.written);
    if (!e && file.replacement != Replacement::device) e = hostSync(file.fd);
    const int closeError = hostClose(file.fd);
    file.fd = -1;
    if (!e) e = closeError;
    if (file.replacement != Replacement::renameAtClose) return e;
    // A disk that finds no room for the new file's bytes only as they go to
    // it (a quota, a network file system) may still take them over the old
    // file's.
    if (e && forWantOfRoom(e) && file.oldFd >= 0) return writeInPlace(file);
    if (e) return e;
    if (hostRename(file.hidden.path, file.target) == 0) {
        file.hidden.path.clear();
        syncDirectoryOf(file.target);
        return 0;
    }
    // Refused after all (a directory that lets no file be renamed or
    // removed, a mount point, a disk gone read-only or full, ...): the old
    // file still is as it was, and is written in place; only when that
    // fails too is the save lost, and its error is the one reported.
    return writeInPlace(file);
}

// Writes the buffer and closes the descriptor; the file stays open when
// its buffer could not be written. Returns the system's error number or 0.
int closeEntry(int fileNumber) {
    OpenFile& file = *files[fileNumber];
    if (!file.output) {
        const int e = hostClose(file.fd);
        files[fileNumber].reset();
        return e ? forWrite(e) : 0;
    }
    std::size_t dropped = 0;
    if (int e = writeOut(file, file.buffer.size(), dropped)) return forWrite(e);
    if (int e = finishOutput(file)) {
        discard(fileNumber);
        return forWrite(e);
    }
    release(file);
    files[fileNumber].reset();
    return 0;
}

// Makes sure input has an unread byte if the file has one more; returns
// an errno value or 0. With `skipHoles`, a block of nothing but NUL bytes
// (which lines drop) lets the read jump over the hole that follows it, so
// that a sparse file costs no more than its data.
int fillInput(OpenFile& file, bool skipHoles = false) {
    if (file.position < file.buffer.size() || file.physicalEnd) return 0;
    off_t next = file.bufferOffset + static_cast<off_t>(file.buffer.size());
    if (skipHoles && !file.buffer.empty() &&
        file.buffer.find_first_not_of('\0') == std::string::npos) {
        const off_t data = ::lseek(file.fd, next, SEEK_DATA);
        if (data >= next) {
            next = data;
        } else if (data < 0 && errno == ENXIO) {
            // Nothing but a hole up to the end.
            file.physicalEnd = true;
            return 0;
        } else {
            ::lseek(file.fd, next, SEEK_SET);
        }
    }
    char block[bufferSize];
    std::size_t got = 0;
    if (int e = hostRead(file.fd, block, bufferSize, got)) {
        ::lseek(file.fd, file.bufferOffset + static_cast<off_t>(file.buffer.size()), SEEK_SET);
        return e;
    }
    if (got == 0) {
        file.physicalEnd = true;
        return 0;
    }
    file.buffer.assign(block, got);
    file.bufferOffset = next;
    file.position = 0;
    return 0;
}

off_t offsetOf(const OpenFile& file) {
    return file.bufferOffset + static_cast<off_t>(file.position);
}

// Puts input back to `offset`, a place read before: within the buffer when
// it still holds it, else by moving the descriptor, so that keeping a place
// costs no memory however far the reading went on.
void rewindTo(OpenFile& file, off_t offset) {
    if (offset >= file.bufferOffset &&
        offset <= file.bufferOffset + static_cast<off_t>(file.buffer.size())) {
        file.position = static_cast<std::size_t>(offset - file.bufferOffset);
        return;
    }
    ::lseek(file.fd, offset, SEEK_SET);
    file.buffer.clear();
    file.position = 0;
    file.bufferOffset = offset;
    file.physicalEnd = false;
}

bool atEnd(const OpenFile& file) {
    return file.endMarkSeen || (file.physicalEnd && file.position >= file.buffer.size());
}

void fail(int error) { Failure::raise(error); }

bool sameFile(const OpenFile& file, const struct stat& st) {
    return file.device == st.st_dev && file.inode == st.st_ino;
}

// Reads and writes that wait again, after an open that could not: the opens
// set no other status flag that fcntl changes, so one call that sets none
// does what reading the flags and clearing one did.
void blockAgain(int fd) { ::fcntl(fd, F_SETFL, 0); }

}  // namespace

void resetFiles() {
    for (int n = firstFileNumber; n <= lastFileNumber; ++n) {
        if (files[n]) discard(n);
    }
}

void closeAllQuietly() {
    for (int n = firstFileNumber; n <= lastFileNumber; ++n) {
        if (!files[n]) continue;
        if (closeEntry(n) != 0 && files[n]) discard(n);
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
    struct stat st {};
    const bool isPlainFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!isPlainFile) {
        // DOS refuses to open a directory as a file. Devices and pipes are
        // refused alike: one such as /dev/zero would never end its line.
        ::close(fd);
        fail(pathFileAccessError);
        return;
    }
    blockAgain(fd);
    OpenFile file;
    file.name = resolved;
    file.fd = fd;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    files[fileNumber] = std::move(file);
}

namespace {

// Prepares the new file beside a plain file that is to be replaced, with
// everything of the old file but its content. Where that cannot be, the
// entry writes over the old file in place instead: a file with a second
// name (which a rename would part from the new content), a mount point, a
// file of another owner (only root gives a file away), a directory that
// takes no new file (no write permission, no free inode) or keeps every
// name, and an old file whose group, mode, attributes or flags the new one
// cannot be given.
void prepareReplacement(OpenFile& file, const struct stat& st) {
    file.replacement = Replacement::overwriteInPlace;
    if (st.st_nlink > 1 || isMountPoint(file.fd)) return;
    if (st.st_uid != ::geteuid() && ::geteuid() != 0) return;
    // A symbolic link is followed: the file it points to is replaced.
    char* real = ::realpath(file.name.c_str(), nullptr);
    if (!real) return;
    const std::string target = real;
    std::free(real);
    if (directoryKeepsNames(target)) return;
    HiddenFile hidden;
    int fd = -1;
    if (createHiddenBeside(target, file.fd, st, hidden, fd)) return;
    // Nothing is written through the old file's descriptor unless the rename
    // is refused.
    file.oldFd = file.fd;
    file.fd = fd;
    file.replacement = Replacement::renameAtClose;
    file.target = target;
    file.hidden = hidden;
}

// Where a chain of symbolic links that ends at no file would create it; empty
// when `name` is no such chain (or one too long to follow).
std::string missingLinkEnd(const std::string& name) {
    std::string at = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return hops > 0 && errno == ENOENT ? at : std::string();
        if (!S_ISLNK(st.st_mode)) return {};
        char target[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) return {};
        const std::string next(target, static_cast<std::size_t>(n));
        at = next[0] == '/' ? next : directoryPart(at) + next;
    }
    return {};
}

// Whether another open file is the file `existing` (when it `exists`), or
// a new file that is to appear at `newTarget`.
bool openUnderThatName(bool exists, const struct stat& existing, const std::string& newTarget) {
    for (const auto& other : files) {
        if (!other) continue;
        const bool newUnderThatName = !other->hidden.path.empty() && other->target == newTarget;
        if ((exists && sameFile(*other, existing)) || newUnderThatName) return true;
    }
    return false;
}

// Opens `file`, which does not exist yet, as file `fileNumber`; a failure
// is raised when it cannot be created.
void openMissingForOutput(int fileNumber, OpenFile& file) {
    if (directoryKeepsNames(file.target)) {
        // A file beside it could neither take the name nor be removed
        // again: the file itself is created at once, as DOS created it,
        // and written in place.
        if (int createError = hostOpen(file.target, O_WRONLY | O_CREAT, file.fd)) {
            fail(forOpenOutput(createError));
            return;
        }
        struct stat st {};
        ::fstat(file.fd, &st);
        file.device = st.st_dev;
        file.inode = st.st_ino;
        file.replacement = Replacement::overwriteInPlace;
        files[fileNumber] = std::move(file);
        return;
    }
    // A new file appears whole at the close, under its name (for a
    // symbolic link to a missing file, where the link points); until
    // then only the file beside it exists. Its create meets the refusals
    // of the directory (missing, write-protected, full).
    if (int createError = createHiddenBeside(file.target, -1, {}, file.hidden, file.fd)) {
        fail(forOpenOutput(createError));
        return;
    }
    files[fileNumber] = std::move(file);
}

}  // namespace

void openForOutput(int fileNumber, const std::string& name) {
    if (int e = checkOpen(fileNumber, name)) {
        fail(e);
        return;
    }
    const std::string resolved = resolveName(name);
    struct stat existing {};
    const bool exists = ::stat(resolved.c_str(), &existing) == 0;
    // Where a file that does not exist yet will appear.
    const std::string linkEnd = exists ? std::string() : missingLinkEnd(resolved);
    const std::string newTarget = linkEnd.empty() ? resolved : linkEnd;
    if (openUnderThatName(exists, existing, newTarget)) {
        fail(fileAlreadyOpen);
        return;
    }
    OpenFile file;
    file.name = resolved;
    file.output = true;
    file.replacement = Replacement::renameAtClose;
    // Opening the file itself for writing gives the refusals that DOS gives
    // (read-only, a directory, a running program), whatever way it is then
    // replaced.
    int e = hostOpen(resolved, O_WRONLY | O_NONBLOCK, file.fd);
    if (e == ENOENT) {
        file.target = newTarget;
        openMissingForOutput(fileNumber, file);
        return;
    }
    if (e) {
        fail(forOpenOutput(e));
        return;
    }
    blockAgain(file.fd);
    struct stat st {};
    ::fstat(file.fd, &st);
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.replacement = Replacement::device;
    // The old content stays until the close (renamed) or the first buffer
    // write (overwritten).
    if (S_ISREG(st.st_mode)) prepareReplacement(file, st);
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

void readTextLineStart(int fileNumber, std::string& line, std::size_t limit) {
    OpenFile* file = openFile(fileNumber);
    if (!file) {
        fail(badFileNumber);
        return;
    }
    if (file->output) {
        fail(inputPastEnd);
        return;
    }
    const off_t lineStart = offsetOf(*file);
    // A failed read leaves the file where the line started.
    auto giveUp = [&](int error) {
        rewindTo(*file, lineStart);
        fail(forRead(error));
    };
    if (int e = fillInput(*file)) return giveUp(e);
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
    while (text.size() < limit) {
        if (int e = fillInput(*file, true)) return giveUp(e);
        if (file->position >= file->buffer.size()) break;  // the physical end
        const char c = file->buffer[file->position];
        if (c == endOfFileMark) {
            file->endMarkSeen = true;
            break;
        }
        ++file->position;
        if (c == '\r' && !afterLoneLineFeed) {
            // A LF right after the CR belongs to the line end.
            if (int e = fillInput(*file)) return giveUp(e);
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
    const off_t start = offsetOf(*file);
    std::string bytes;
    while (bytes.size() < count) {
        if (int e = fillInput(*file)) {
            rewindTo(*file, start);
            fail(forRead(e));
            return {};
        }
        if (file->position >= file->buffer.size()) break;
        const std::size_t take =
            std::min(count - bytes.size(), file->buffer.size() - file->position);
        bytes.append(file->buffer, file->position, take);
        file->position += take;
    }
    return bytes;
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

}  // namespace Runtime
