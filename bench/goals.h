// The goals the table's rows are held to, in one place: the benchmark and
// the tests of its instruments use the same.
#pragma once

namespace bench::goals {

// Bytes: at most this many times the independent optimum's.
constexpr double bytesOverOptimum = 1.02;
// Start to the complete screen: at most this many times less's on the same
// pseudo-terminal, medians of starts paired and interleaved in one run.
constexpr double startupOverLess = 1.3;
// Key to the complete frame, 99th percentile: at most this many times
// less's, measured in the same way and the same run.
constexpr double latencyOverLess = 1.5;

inline bool bytesMet(long bytes, long optimum) {
    return static_cast<double>(bytes) <= optimum * bytesOverOptimum;
}

}  // namespace bench::goals
