#include "window/watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iterator>
#include <thread>

#include "console/console.h"
#include "console/signals.h"

namespace Watchdog {

namespace {

// How long the program is given to act on an ending signal itself (it
// puts its display back on the way) before the watchdog ends it. An ending
// signal that arrives during the grace given to another signal is seen at
// the next turn, after a grace of its own: two graces stay within the
// second an ending signal may take.
constexpr int graceMs = 450;

struct Global {
    std::thread thread;
    // Written to stop the thread.
    int stopPipe[2] = {-1, -1};
};
Global global;

// The first ending signal that has arrived and not been acted on; 0 when
// none has.
int pendingEnding() {
    for (const int s : Signals::ending())
        if (Console::global.signals.arrived[s]) return s;
    return 0;
}

void run(int signalPipe, int stopped) {
    for (;;) {
        // Wakes only when a signal waits in the pipe, or to stop.
        pollfd fds[2] = {{signalPipe, POLLIN, 0}, {stopped, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int waiting = pendingEnding();
        // The program acts on the signal at its next wait, within moments
        // (and then drains the pipe): a timed wait, only while one waits.
        pollfd stop{stopped, POLLIN, 0};
        if (::poll(&stop, 1, graceMs) != 0) return;
        if (waiting != 0 && Console::global.signals.arrived[waiting]) ::_exit(128 + waiting);
    }
}

}  // namespace

void start(int signalPipe) {
    if (global.thread.joinable() || signalPipe < 0) return;
    if (::pipe2(global.stopPipe, O_CLOEXEC) != 0) return;
    // The signals go to the program's own thread, whose waits they end.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        global.thread = std::thread(run, signalPipe, global.stopPipe[0]);
    } catch (...) {
        // No thread: the program's own waits still act on the signals.
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!global.thread.joinable()) stop();
}

void stop() {
    if (global.thread.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(global.stopPipe[1], &byte, 1);
        global.thread.join();
    }
    for (int& fd : global.stopPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace Watchdog
