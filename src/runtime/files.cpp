#include "runtime/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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

// How an output file's new content replaces the old.
enum class Replacement {
    // A new file beside the old one, put in its place at the close: until
    // then the old content stays whole, and a save cut short at any point
    // leaves the old content or the new, never a part.
    renameAtClose,
    // The old file written over from its start and cut to the new length at
    // the close, for files that cannot be replaced by another (hard links,
    // a directory that takes no new file).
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
    std::size_t position = 0;     // input: next unread byte in buffer
    off_t bufferOffset = 0;       // input: where in the file the buffer starts
    bool physicalEnd = false;     // input: the disk has no more bytes
    bool endMarkSeen = false;     // input: a Ctrl-Z ended the file
    Replacement replacement = Replacement::device;
    off_t written = 0;            // output: bytes that reached the disk
    std::string target;           // renameAtClose: the file's own path
    std::string temporary;        // renameAtClose: the new file's path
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

// Writes the buffer's first `count` bytes to the disk and drops what got
// there; `dropped` says how many bytes left the buffer.
int writeOut(OpenFile& file, std::size_t count, std::size_t& dropped) {
    dropped = 0;
    if (count == 0) return 0;
    int e = hostWrite(file.fd, file.buffer.data(), count, dropped);
    file.buffer.erase(0, dropped);
    file.written += static_cast<off_t>(dropped);
    return e;
}

// The directory of `path` as a name that can be opened.
std::string directoryOf(const std::string& path) {
    const std::string directory = directoryPart(path);
    return directory.empty() ? "./" : directory;
}

// The new file's name beside `target`: hidden, and carrying this process's
// id, so that saves of two processes never share one and a file left by a
// process that was killed can be told apart.
std::string temporaryName(const std::string& target, pid_t pid) {
    return directoryOf(target) + "." + lastComponent(target) + "." + std::to_string(pid) + ".new";
}

// Removes new files that processes which no longer run left beside
// `target` (a save that was killed before its rename).
void removeAbandonedTemporaries(const std::string& target) {
    const std::string prefix = "." + lastComponent(target) + ".";
    const std::string suffix = ".new";
    DIR* dir = ::opendir(directoryOf(target).c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// Best effort: the rename itself is on the disk once its directory is.
void syncDirectoryOf(const std::string& path) {
    const int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Lets go of an entry whose content will not reach its place: the old file
// stays as it is, and nothing of the save is left behind.
void discard(int fileNumber) {
    OpenFile& file = *files[fileNumber];
    if (file.fd >= 0) hostClose(file.fd);
    if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
    files[fileNumber].reset();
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
    if (!e && file.replacement == Replacement::renameAtClose) {
        e = hostRename(file.temporary, file.target);
        if (!e) {
            file.temporary.clear();
            syncDirectoryOf(file.target);
        }
    }
    return e;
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
    file.device = st.st_dev;
    file.inode = st.st_ino;
    files[fileNumber] = std::move(file);
}

namespace {

// Creates the new file beside `target`, removing first what earlier saves
// that were killed left there. Returns an errno value or 0.
int createTemporary(const std::string& target, std::string& temporary, int& fd) {
    removeAbandonedTemporaries(target);
    temporary = temporaryName(target, ::getpid());
    int e = hostOpen(temporary, O_WRONLY | O_CREAT | O_EXCL, fd);
    if (e == EEXIST) {
        // Left by an earlier process that had this one's id.
        ::unlink(temporary.c_str());
        e = hostOpen(temporary, O_WRONLY | O_CREAT | O_EXCL, fd);
    }
    return e;
}

// Prepares the new file beside a plain file that is to be replaced, with
// the old file's mode and owner. Any failure leaves the entry writing over
// the old file in place instead: a directory that takes no new file (no
// write permission, no free inode) still lets the file itself be written.
void prepareReplacement(OpenFile& file, const struct stat& st) {
    file.replacement = Replacement::overwriteInPlace;
    // A second name for the file would keep the old content.
    if (st.st_nlink > 1) return;
    // A symbolic link is followed: the file it points to is replaced.
    char* real = ::realpath(file.name.c_str(), nullptr);
    if (!real) return;
    const std::string target = real;
    std::free(real);
    std::string temporary;
    int fd = -1;
    if (createTemporary(target, temporary, fd)) return;
    ::fchmod(fd, st.st_mode & 07777);
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only root gives files away; the owner's own files keep it anyway.
    }
    // Nothing was written through the old file's descriptor.
    ::close(file.fd);
    file.fd = fd;
    file.replacement = Replacement::renameAtClose;
    file.target = target;
    file.temporary = temporary;
}

// Where a chain of symbolic links that ends at no file would create it; empty
// when `name` is no such chain (or one too long to follow).
std::string missingLinkEnd(const std::string& name) {
    std::string at = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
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

}  // namespace

void openForOutput(int fileNumber, const std::string& name) {
    if (int e = checkOpen(fileNumber, name)) {
        fail(e);
        return;
    }
    const std::string resolved = resolveName(name);
    struct stat existing{};
    const bool exists = ::stat(resolved.c_str(), &existing) == 0;
    // Where a file that does not exist yet will appear.
    const std::string linkEnd = exists ? std::string() : missingLinkEnd(resolved);
    const std::string newTarget = linkEnd.empty() ? resolved : linkEnd;
    for (const auto& other : files) {
        if (!other) continue;
        const bool newUnderThatName = !other->temporary.empty() && other->target == newTarget;
        if ((exists && sameFile(*other, existing)) || newUnderThatName) {
            fail(fileAlreadyOpen);
            return;
        }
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
        // A new file appears whole at the close, under its name (for a
        // symbolic link to a missing file, where the link points); until
        // then only the file beside it exists. Its create meets the refusals
        // of the directory (missing, write-protected, full).
        file.target = newTarget;
        if (int createError = createTemporary(file.target, file.temporary, file.fd)) {
            fail(forOpenOutput(createError));
            return;
        }
        files[fileNumber] = std::move(file);
        return;
    }
    if (e) {
        fail(forOpenOutput(e));
        return;
    }
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st{};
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

void readTextLine(int fileNumber, std::string& line) {
    readTextLineStart(fileNumber, line, std::string::npos);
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

}  // namespace SystemServices
