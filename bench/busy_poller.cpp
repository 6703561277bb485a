/*
 * Forks a child that spins without sleeping, samples its CPU counters at both ends of a timed
 * window, then kills and reaps it. The samples and the wall time go to shareBetween, which turns
 * differences into rates.
 */
#include "busy_poller.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {

[[noreturn]] void busyLoop(BusyWait kind, int keyboard) {
    volatile long spins = 0;
    for (;;) {
        if (kind == BusyWait::keyboardAndClock) {
            // Nothing is ever written to the pipe, and the zero timeout makes poll return at once
            // instead of sleeping.
            pollfd p{keyboard, POLLIN, 0};
            poll(&p, 1, 0);
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        spins = spins + 1;
    }
}

}  // namespace

CpuShare shareBetween(const CpuTime& before, const CpuTime& after, double wallSeconds) {
    CpuShare s;
    s.seconds = wallSeconds;
    if (wallSeconds <= 0) return s;
    s.statShare = (after.statSeconds - before.statSeconds) / wallSeconds;
    if (before.scheduledSeconds >= 0 && after.scheduledSeconds >= 0)
        s.scheduledShare = (after.scheduledSeconds - before.scheduledSeconds) / wallSeconds;
    if (before.voluntarySwitches >= 0 && after.voluntarySwitches >= 0)
        s.wakeupsPerSecond =
            static_cast<double>(after.voluntarySwitches - before.voluntarySwitches) / wallSeconds;
    return s;
}

CpuShare measureBusyWait(BusyWait kind, std::chrono::milliseconds period) {
    int keyboard[2];
    if (pipe(keyboard) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(keyboard[1]);
        busyLoop(kind, keyboard[0]);
    }
    close(keyboard[0]);
    // Let it get going before the window opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Both clock readings lie outside the two samples, so the wall time slightly exceeds the
    // sampled span.
    const auto t0 = std::chrono::steady_clock::now();
    const std::optional<CpuTime> before = readCpuTime(child);
    std::this_thread::sleep_for(period);
    const std::optional<CpuTime> after = readCpuTime(child);
    const auto t1 = std::chrono::steady_clock::now();
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Held open until now: with no writer left, the child's poll would report a hang-up instead of
    // no key.
    close(keyboard[1]);
    // Tested only after the child is reaped, so this throw cannot leave it spinning.
    if (!before || !after) throw std::runtime_error("cannot read the busy loop's CPU time");
    return shareBetween(*before, *after, std::chrono::duration<double>(t1 - t0).count());
}

}  // namespace bench
