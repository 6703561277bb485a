// CPU time a process has used, as the kernel reports it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace bench {

struct CpuTime {
    // utime + stime of /proc/<pid>/stat, in seconds (clock-tick resolution).
    double statSeconds = 0;
    // The first field of /proc/<pid>/schedstat, in seconds (nanosecond
    // resolution); negative when the kernel does not provide it.
    double scheduledSeconds = -1;
    // Times the process gave up the CPU of its own accord: one per wait
    // that slept (voluntary_ctxt_switches of /proc/<pid>/status).
    long long voluntarySwitches = -1;
};

std::optional<CpuTime> readCpuTime(pid_t pid);

// utime + stime in clock ticks from the text of /proc/<pid>/stat. The
// command name may hold blanks and parentheses, so the fields are counted
// from the last ')'.
std::optional<long long> statTicks(std::string_view statText);

}  // namespace bench
