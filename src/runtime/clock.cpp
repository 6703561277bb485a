#include "runtime/clock.h"

#include <time.h>

#include <cstdio>

#include "ground/failure.h"
#include "runtime/global.h"
#include "runtime/host.h"
#include "runtime/host_errors.h"

namespace Runtime {

namespace {

constexpr std::int64_t msPerDay = 24LL * 3600 * 1000;

// The virtual clock in milliseconds since midnight.
std::int64_t clockNowMs() {
    std::int64_t ms = (host.localTimeMs ? host.localTimeMs() : 0) + global.clockOffsetMs;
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

}  // namespace

std::int64_t clockOffsetMs() { return global.clockOffsetMs; }

long long monotonicMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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
                Failure::raise(HostErrors::illegalArgument);
                return;
            }
            ++at;
        }
        parts[i] = parseTimePart(text, at);
        if (parts[i] < 0) {
            Failure::raise(HostErrors::illegalArgument);
            return;
        }
    }
    if (at != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
        Failure::raise(HostErrors::illegalArgument);
        return;
    }
    const std::int64_t wanted = ((parts[0] * 60LL + parts[1]) * 60 + parts[2]) * 1000;
    global.clockOffsetMs = wanted - (host.localTimeMs ? host.localTimeMs() : 0);
}

int pause(int ms) {
    // Without a sleep the pause counts as taken, so that a waiting loop
    // still comes to its end.
    return host.sleepMs ? host.sleepMs(ms) : ms;
}

}  // namespace Runtime
