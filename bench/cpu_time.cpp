/*
 * Reads a process's counters from /proc as text and turns two such samples into rates. The parsers
 * take text rather than a pid, and a failure in either one passes up through readCpuTime as an
 * empty optional, which requireCpuTime turns into an exception.
 */
#include "cpu_time.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// Takes the leading number and ignores later fields: "123 456 7" gives 123, while "12kB", a
// negative, an overflow or blank text gives nothing.
std::optional<long long> number(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text.remove_prefix(first);
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || value < 0) return std::nullopt;
    if (end != text.data() + text.size() && *end != ' ' && *end != '\n') return std::nullopt;
    return value;
}

// A file that cannot be opened yields an empty string, which the parsers reject.
std::string contents(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::optional<long long> schedstatNanoseconds(std::string_view text) { return number(text); }

std::optional<long long> voluntarySwitches(std::string_view text) {
    constexpr std::string_view name = "voluntary_ctxt_switches:";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // Matching at the line start keeps "nonvoluntary_ctxt_switches:" from being taken for this
        // field.
        if (line.starts_with(name)) return number(line.substr(name.size()));
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<CpuTime> readCpuTime(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    const std::optional<long long> ns = schedstatNanoseconds(contents(base + "/schedstat"));
    const std::optional<long long> switches = voluntarySwitches(contents(base + "/status"));
    if (!ns || !switches) return std::nullopt;
    return CpuTime{*ns, *switches};
}

CpuShare shareBetween(const CpuTime& before, const CpuTime& after, double wallSeconds) {
    CpuShare s;
    s.seconds = wallSeconds;
    // Avoids dividing by zero; the rates stay 0.
    if (wallSeconds <= 0) return s;
    // For example, 500,000,000 ns more over 2 wall seconds is 0.5 / 2, a share of 0.25.
    s.share = static_cast<double>(after.nanoseconds - before.nanoseconds) / 1e9 / wallSeconds;
    s.wakeupsPerSecond =
        static_cast<double>(after.voluntarySwitches - before.voluntarySwitches) / wallSeconds;
    return s;
}

CpuTime requireCpuTime(pid_t pid, const std::string& whose) {
    const std::optional<CpuTime> t = readCpuTime(pid);
    if (!t)
        throw std::runtime_error("cannot read the CPU time (/proc/" + std::to_string(pid) +
                                 "/schedstat) of " + whose);
    return *t;
}

}  // namespace bench
