// The way the DOS original waits: a loop that asks for a key and reads the
// clock again and again without pause. Run as a child process, so that its
// cost can be read the same way as the program's.
#pragma once

#include <chrono>

#include "cpu_time.h"

namespace bench {

enum class BusyWait {
    keyboardAndClock,  // the settings screen's and the notice's key loops
    clock,             // the self-boot wait
};

struct CpuShare {
    double statShare = 0;       // CPU seconds per wall second, from /proc/<pid>/stat
    double scheduledShare = -1; // the same from /proc/<pid>/schedstat, or negative
    double seconds = 0;         // the wall time measured
    double wakeupsPerSecond = -1;  // voluntary context switches per second, or negative
};

// Share of one core the loop used over `period`.
CpuShare measureBusyWait(BusyWait kind, std::chrono::milliseconds period);

CpuShare shareBetween(const CpuTime& before, const CpuTime& after, double wallSeconds);

}  // namespace bench
