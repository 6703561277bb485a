#include "console/clock_set_watch.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace ClockSetWatch {

int open() { return ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK); }

// A timer on the real-time clock, due in a year, that the kernel cancels
// whenever the clock is set: the cancel makes the descriptor readable.
void arm(int watch) {
    if (watch < 0) return;
    // Read first: a watch that has fired stays readable until it is read.
    std::uint64_t expired = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(watch, &expired, sizeof expired);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec farAway{};
    farAway.it_value.tv_sec = now.tv_sec + 365L * 24 * 3600;
    timerfd_settime(watch, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farAway, nullptr);
}

void close(int watch) {
    if (watch >= 0) ::close(watch);
}

}  // namespace ClockSetWatch
