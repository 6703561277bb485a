// The DOS runtime's road to the host: the seams through which tests stand
// in for the clock, the sleep, the start of programs and host faults, and
// the host calls that can fail a file operation, each through the fault
// seam. The host calls return errno values; the services built on them
// (files, the program start, the clock) raise the system's error numbers
// through Failure::raise and, when that returns, give up without effect.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Runtime {

// Thrown by endProgram (and by test stand-ins for the hand-over) and caught
// by the program's entry, so that the end unwinds instead of exiting.
struct ProgramExit {
    int status;
};

// The host calls through which the services reach files.
enum class HostCall { open, read, write, truncate, sync, rename, close };

// The seams to the host. Each member has a real default, except the line
// end, which the layer above installs, and the test seam `fault`. What
// reaches the display is the display's (ground/display.h).
struct Host {
    // The host's local time of day in milliseconds since midnight.
    std::function<std::int64_t()> localTimeMs;
    // Pause for up to `ms` without keeping a core busy; returns how long it
    // paused, less than `ms` when woken early for a reason (a signal, the
    // host's clock set).
    std::function<int(int ms)> sleepMs;
    // Replace this process by `path` (argv and envp complete). Returns only
    // when the replacement failed, with errno set.
    std::function<void(const std::string& path, const std::vector<std::string>& argv,
                       const std::vector<std::string>& envp)>
        execute;
    // A line end on the screen, written as a program is about to start.
    std::function<void()> lineEnd;
    // For faults that a test cannot cause for real (a full disk, a media
    // error): when set and it returns an errno value other than 0 for a
    // call, that call fails with it instead of reaching the host (a close
    // still frees the descriptor).
    std::function<int(HostCall call)> fault;
};
// The seams, a member of the runtime's process-wide state (global.h).
extern Host& host;

// The whole runtime back to its state at program start, with the real host
// (for tests): every file let go of, the clock and the random generator as
// they start, no arguments, no environment.
void reset();

// The host calls, each through the fault seam; each returns 0 or the errno
// value of the failure, and retries an interrupted call.
// `mode` is that of a file the open creates.
int hostOpen(const std::string& name, int flags, int& fd, mode_t mode = 0666);
int hostRead(int fd, char* into, std::size_t count, std::size_t& got);
// Writes all of `count` bytes; `written` says how many reached the disk.
int hostWrite(int fd, const char* from, std::size_t count, std::size_t& written);
// Cuts the file to `length` bytes.
int hostTruncate(int fd, long long length);
// Waits until the file's bytes are on the disk.
int hostSync(int fd);
// Puts the file `from` in the place of `to`, in one step.
int hostRename(const std::string& from, const std::string& to);
// The descriptor is gone afterwards whatever the result (Linux frees it
// even when close reports an error).
int hostClose(int fd);

}  // namespace Runtime
