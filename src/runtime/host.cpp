/*
 * Turns the runtime's file operations into POSIX calls that report failure as errno values, and
 * builds the process-wide state they share. Each host call first asks the fault seam, and an
 * injected error is returned in place of the real call, except that a close still happens. The
 * clock, sleep and program start are plain functions placed in the state as replaceable defaults,
 * both at startup and by a reset.
 */
#include "runtime/host.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "ground/display.h"
#include "runtime/files.h"
#include "runtime/global.h"

namespace Runtime {

namespace {

std::int64_t realLocalTimeMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // 01:02:03.5 gives 3723 seconds, so 3723500 ms.
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 +
           now.tv_nsec / 1000000;
}

int realSleepMs(int ms) {
    if (ms <= 0) return 0;
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in `wait`, so the next round sleeps only the
    // remainder.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    return ms;
}

void realExecute(const std::string& path, const std::vector<std::string>& argv,
                 const std::vector<std::string>& envp) {
    std::vector<char*> args;
    // The pointers borrow the strings' own buffers, so `argv` must outlive the call; execve does
    // not write through them.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : envp) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    ::execve(path.c_str(), args.data(), env.data());
}

// The runtime as the program starts: nothing open, the clock and the
// random generator at their start, and the real host. The layers above
// install the line end and the display's sleep.
Global atStart() {
    Global start;
    start.host.localTimeMs = realLocalTimeMs;
    start.host.sleepMs = realSleepMs;
    start.host.execute = realExecute;
    return start;
}

// An errno value when the test seam makes `call` fail, else 0.
int injected(HostCall call) {
    if (!host.fault) return 0;
    return host.fault(call);
}

}  // namespace

Global global = atStart();
Host& host = global.host;

void reset() {
    // Open files hold descriptors and new files beside their targets: those
    // go first.
    resetFiles();
    // Assigning in place keeps the reference `host` valid. It also drops the fault seam and the
    // line end, which must be installed again.
    global = atStart();
}

int hostOpen(const std::string& name, int flags, int& fd, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY && Display::shown.actOnSignals)
        Display::shown.actOnSignals();
    if (int e = injected(HostCall::open)) return e;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno : 0;
}

// Success with `got` at 0 means end of file; on failure `got` keeps its old value.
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

int hostWrite(int fd, const char* from, std::size_t count, std::size_t& written) {
    written = 0;
    if (int e = injected(HostCall::write)) return e;
    while (written < count) {
        // A write may take only part: if 60 of 100 bytes go, the next round sends 40 from offset
        // 60.
        ssize_t n = ::write(fd, from + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this exit, a write that takes nothing would loop forever.
        if (n == 0) return ENOSPC;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int hostTruncate(int fd, long long length) {
    if (int e = injected(HostCall::truncate)) return e;
    int result;
    do {
        result = ::ftruncate(fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

int hostSync(int fd) {
    if (int e = injected(HostCall::sync)) return e;
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

int hostRename(const std::string& from, const std::string& to) {
    if (int e = injected(HostCall::rename)) return e;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int hostClose(int fd) {
    int e = injected(HostCall::close);
    // An injected error wins over the real one. EINTR counts as success, since a retry could close
    // a reused descriptor.
    if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
    return e;
}

}  // namespace Runtime
