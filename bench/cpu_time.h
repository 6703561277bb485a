// CPU time and wake-ups of a process, as the kernel counts them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace bench {

struct CpuTime {
    // Time on a CPU: the first field of /proc/<pid>/schedstat, counted in
    // nanoseconds (utime and stime of /proc/<pid>/stat come in 10 ms ticks,
    // too coarse for a process that should hardly run at all).
    long long nanoseconds = 0;
    // Times the process gave up the CPU of its own accord, one for each
    // wait that slept: voluntary_ctxt_switches of /proc/<pid>/status.
    long long voluntarySwitches = 0;
};

// Nothing when the process is gone or the kernel keeps no schedstat.
std::optional<CpuTime> readCpuTime(pid_t pid);
// The same for a measurement that cannot go on without it: throws
// std::runtime_error naming `whose` instead.
CpuTime requireCpuTime(pid_t pid, const std::string& whose);

// The first field of the text of /proc/<pid>/schedstat.
std::optional<long long> schedstatNanoseconds(std::string_view schedstatText);
// voluntary_ctxt_switches from the text of /proc/<pid>/status.
std::optional<long long> voluntarySwitches(std::string_view statusText);

// A process's use of its wait over a window of wall time.
struct CpuShare {
    double share = 0;             // CPU seconds per wall second
    double wakeupsPerSecond = 0;  // voluntary context switches per second
    double seconds = 0;           // the wall time measured
};

CpuShare shareBetween(const CpuTime& before, const CpuTime& after, double wallSeconds);

}  // namespace bench
