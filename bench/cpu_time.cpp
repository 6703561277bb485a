#include "cpu_time.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

std::optional<long long> statTicks(std::string_view text) {
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // After ") " come field 3 (state) onwards; utime and stime are fields
    // 14 and 15, so the 12th and 13th after the parenthesis.
    std::string_view rest = text.substr(close + 1);
    long long sum = 0;
    int field = 2;
    std::size_t i = 0;
    while (i < rest.size() && field < 15) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        std::size_t end = rest.find(' ', i);
        if (end == std::string_view::npos) end = rest.size();
        if (end == i) break;
        ++field;
        if (field == 14 || field == 15) {
            long long value = 0;
            auto [p, ec] = std::from_chars(rest.data() + i, rest.data() + end, value);
            if (ec != std::errc{} || p != rest.data() + end) return std::nullopt;
            sum += value;
        }
        i = end;
    }
    if (field < 15) return std::nullopt;
    return sum;
}

std::optional<CpuTime> readCpuTime(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    if (!stat) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(stat), {}};
    const std::optional<long long> ticks = statTicks(text);
    if (!ticks) return std::nullopt;
    CpuTime t;
    t.statSeconds = static_cast<double>(*ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream sched(base + "/schedstat");
    long long ns = 0;
    if (sched >> ns) t.scheduledSeconds = static_cast<double>(ns) / 1e9;
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:"))
            t.voluntarySwitches = std::stoll(line.substr(line.find(':') + 1));
    return t;
}

}  // namespace bench
