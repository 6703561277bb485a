#include "console/system_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/console.h"
#include "console/host_errors.h"
#include "control/error_trap.h"

namespace SystemServices {

using namespace HostErrors;

namespace {

constexpr int firstFileNumber = 1;
constexpr int lastFileNumber = 255;
constexpr std::size_t bufferSize = 512;
constexpr std::int64_t msPerDay = 24LL * 3600 * 1000;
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
std::int64_t offsetMs = 0;
std::uint64_t randomState = 0;
std::vector<std::string> programArguments;
std::vector<std::string> programEnvironment;

// --- the host -------------------------------------------------------------

std::int64_t realLocalTimeMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 +
           now.tv_nsec / 1000000;
}

void realSleepMs(int ms) {
    if (ms <= 0) return;
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void realExecute(const std::string& path, const std::vector<std::string>& argv,
                 const std::vector<std::string>& envp) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : envp) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    ::execve(path.c_str(), args.data(), env.data());
}

Host realHost() {
    Host h;
    h.localTimeMs = realLocalTimeMs;
    h.sleepMs = realSleepMs;
    h.execute = realExecute;
    return h;
}

}  // namespace

// The real host from the start: the program's entry changes only what it
// must (the sleep and the terminal's release).
Host host = realHost();

namespace {

// An errno value when the test seam makes `call` fail, else 0.
int injected(HostCall call) {
    if (!host.fault) return 0;
    return host.fault(call);
}

// Each returns 0 or the errno value of the failure.
int hostOpen(const std::string& name, int flags, int& fd) {
    if (int e = injected(HostCall::open)) return e;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno : 0;
}

int hostRead(int fd, char* into, std::size_t count, std::size_t& got) {
    if (int e = injected(HostCall::read)) return e;
    ssize_t n;
    do {
        n = ::read(fd, into, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    got = static_cast<std::size_t>(n);
    return 0;
}

// Writes all of `count` bytes; `written` says how many reached the disk.
int hostWrite(int fd, const char* from, std::size_t count, std::size_t& written) {
    written = 0;
    if (int e = injected(HostCall::write)) return e;
    while (written < count) {
        ssize_t n = ::write(fd, from + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int hostTruncate(int fd) {
    if (int e = injected(HostCall::truncate)) return e;
    return ::ftruncate(fd, 0) == 0 ? 0 : errno;
}

// The descriptor is gone afterwards whatever the result (Linux frees it
// even when close reports an error).
int hostClose(int fd) {
    int e = injected(HostCall::close);
    if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
    return e;
}

// --- names ----------------------------------------------------------------

std::string lastComponent(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string directoryPart(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Characters that DOS never takes in a name, control characters, and
// names that leave no file name at the end.
bool usableName(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || std::strchr("*?<>|\"", c)) return false;
    }
    const std::string base = lastComponent(name);
    return !base.empty() && base.size() <= NAME_MAX;
}

bool sameIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// The spellings of the files that this system writes.
constexpr const char* ownSpellings[] = {"parm.dat", "AUTOFIG.DAT"};

// DOS names are one case: an existing file whose last component matches
// regardless of case is that file, under its own spelling. A name that
// matches nothing stays as given, so that a new file takes the caller's
// spelling, or for the system's own files the product's. Of several
// matches the first in byte order is taken, so that the choice does not
// depend on the directory's order.
std::string resolveName(const std::string& name) {
    struct stat st{};
    if (::lstat(name.c_str(), &st) == 0) return name;
    const std::string directory = directoryPart(name);
    const std::string base = lastComponent(name);
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return name;
    std::optional<std::string> best;
    while (dirent* entry = ::readdir(dir)) {
        if (sameIgnoringCase(base, entry->d_name) && (!best || *best > entry->d_name))
            best = entry->d_name;
    }
    ::closedir(dir);
    if (best) return directory + *best;
    // The files this system creates keep the spelling the product has
    // always shipped them under, whatever case a caller assembles.
    for (const char* own : ownSpellings) {
        if (sameIgnoringCase(base, own)) return directory + own;
    }
    return name;
}

bool directoryMissing(const std::string& name) {
    const std::string directory = directoryPart(name);
    if (directory.empty()) return false;
    struct stat st{};
    return ::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// --- the open-file table --------------------------------------------------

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

// Closes everything without a word, for the two ways out of the program,
// where no error can reach the trap any more.
void closeAllQuietly() {
    for (int n = firstFileNumber; n <= lastFileNumber; ++n) {
        if (!files[n]) continue;
        if (closeEntry(n) != 0 && files[n]) {
            hostClose(files[n]->fd);
            files[n].reset();
        }
    }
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

void fail(int error) { ErrorTrap::raise(error); }

// --- the clock ------------------------------------------------------------

// The virtual clock in milliseconds since midnight.
std::int64_t clockNowMs() {
    std::int64_t ms = (host.localTimeMs ? host.localTimeMs() : 0) + offsetMs;
    ms %= msPerDay;
    return ms < 0 ? ms + msPerDay : ms;
}

// One or two decimal digits at `text[at]`; -1 when there are none.
int parseTimePart(const std::string& text, std::size_t& at) {
    int value = 0;
    std::size_t digits = 0;
    while (at < text.size() && digits < 2 && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    return digits ? value : -1;
}

// SplitMix64: small, fast, and every seed gives a full-period sequence.
std::uint64_t nextRandom() {
    std::uint64_t z = (randomState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

void reset() {
    for (auto& file : files) {
        if (file) ::close(file->fd);
        file.reset();
    }
    host = realHost();
    offsetMs = 0;
    randomState = 0;
    programArguments.clear();
    programEnvironment.clear();
}

void setProgramContext(std::vector<std::string> arguments, std::vector<std::string> environment) {
    programArguments = std::move(arguments);
    programEnvironment = std::move(environment);
}

std::int64_t clockOffsetMs() { return offsetMs; }

float secondsSinceMidnight() {
    const std::int64_t hundredths = clockNowMs() / 10;
    return static_cast<float>(static_cast<double>(hundredths / 100) +
                              static_cast<double>(hundredths % 100) / 100.0);
}

std::string timeOfDay() {
    const std::int64_t hundredths = clockNowMs() / 10;
    std::int64_t seconds = hundredths / 100;
    // DOS rounds to the nearest second without wrapping the hours, so the
    // last half second of the day reads 24:00:00.
    if (hundredths % 100 >= 50) ++seconds;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

// Only this program's clock moves: the host's clock is left alone, and the
// offset travels to the started program in its environment.
void setTimeOfDay(const std::string& text) {
    std::size_t at = 0;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= text.size() || (text[at] != ':' && text[at] != '.')) {
                fail(illegalArgument);
                return;
            }
            ++at;
        }
        parts[i] = parseTimePart(text, at);
        if (parts[i] < 0) {
            fail(illegalArgument);
            return;
        }
    }
    if (at != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
        fail(illegalArgument);
        return;
    }
    const std::int64_t wanted = ((parts[0] * 60LL + parts[1]) * 60 + parts[2]) * 1000;
    offsetMs = wanted - (host.localTimeMs ? host.localTimeMs() : 0);
}

void pause(int ms) {
    if (host.sleepMs) host.sleepMs(ms);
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

void startProgram(const std::string& name) {
    if (name.empty() || !usableName(name)) {
        fail(badFileName);
        return;
    }
    const std::string path = resolveName(name);
    int fd = -1;
    if (int e = hostOpen(path, O_RDONLY | O_NONBLOCK, fd)) {
        fail(forProgramOpen(e));
        return;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
        // Not a program the user may start: a directory, a device or a
        // pipe, or a file without execute permission.
        ::close(fd);
        fail(pathFileAccessError);
        return;
    }
    char head[2] = {0, 0};
    std::size_t got = 0;
    const int readError = hostRead(fd, head, sizeof head, got);
    hostClose(fd);
    if (readError) {
        fail(forRead(readError));
        return;
    }
    // DOS loads an "MZ" file as a relocatable program and anything else as
    // a memory image; Linux's loader makes that choice itself, so the kind
    // is only looked at, not acted on.
    [[maybe_unused]] const bool relocatable = got == 2 && head[0] == 'M' && head[1] == 'Z';

    Console::writeLine();
    closeAllQuietly();
    if (host.releaseTerminal) host.releaseTerminal();

    std::vector<std::string> argv{path};
    argv.insert(argv.end(), programArguments.begin(), programArguments.end());
    const std::string variable = std::string(clockOffsetVariable) + "=";
    std::vector<std::string> envp;
    for (const std::string& e : programEnvironment) {
        if (e.compare(0, variable.size(), variable) != 0) envp.push_back(e);
    }
    envp.push_back(variable + std::to_string(offsetMs));

    // Whatever stdio still holds would be lost with this process's memory.
    std::fflush(nullptr);
    errno = 0;
    host.execute(path, argv, envp);
    const int cause = errno;
    const char* message = cause == ENOMEM  ? "not enough memory"
                          : cause == E2BIG ? "bad environment"
                                           : "bad program format";
    std::fprintf(stdout, "%s\n", message);
    std::fflush(stdout);
    throw ProgramExit{255};
}

void endProgram() {
    closeAllQuietly();
    if (host.releaseTerminal) host.releaseTerminal();
    throw ProgramExit{0};
}

void seedRandom(double seed) {
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof seed);
    std::memcpy(&bits, &seed, sizeof bits);
    randomState = bits;
}

float random() {
    // The top 24 bits fill a float's mantissa exactly: 0 up to 1 - 2^-24.
    return static_cast<float>(nextRandom() >> 40) / 16777216.0f;
}

}  // namespace SystemServices
