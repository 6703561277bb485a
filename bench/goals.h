// The goals the table's rows are held to, in one place: the benchmark and
// the tests of its instruments use the same.
#pragma once

namespace bench::goals {

// Bytes: at most this many times the independent optimum's.
constexpr double bytesOverOptimum = 1.02;
// Start to the complete screen: at most this many times less's on the same
// pseudo-terminal, medians of starts paired and interleaved in one run.
constexpr double startupOverLess = 1.3;
// The same with each program's own files (its file, the shared libraries
// the other does not map) dropped from the page cache before each start.
constexpr double coldStartupOverLess = 1.3;
// Key to the complete frame, 99th percentile: at most this many times
// less's, measured in the same way and the same run.
constexpr double latencyOverLess = 1.5;
// The same with every core kept busy, the median: at most this many times
// less's. No core sleeps then, so the figure is a key's own work.
constexpr double busyKeyMedianOverLess = 1.2;

// The window, beside its peer: a least SDL program of the benchmark's own,
// sharing no code with the program, that shows the same pictures, in the
// same run. Its start to the first complete frame (medians, with a session
// bus and without), and the 99th percentile of a key to its frame shown, at
// most this many times the peer's.
constexpr double windowStartOverPeer = 1.2;
constexpr double windowKeyOverPeer = 1.5;
// Waiting on the settings screen, whose cursor's option blinks: wake-ups
// and CPU at most this many times the peer's, which draws the same frames.
constexpr double blinkWakeupsOverPeer = 1.1;
constexpr double blinkCpuOverPeer = 1.3;
// Waiting with nothing to draw (the notice, a hidden window): at most one
// wake-up in ten seconds, and a hundredth of a per cent of a core.
constexpr double stillWakeupsPerSecond = 0.1;
constexpr double stillCpuShare = 0.0001;
// The terminal's start: at most this many times that of the same program
// built without the window.
constexpr double withWindowOverWithout = 1.1;

inline bool windowStartMet(double programMs, double peerMs) {
    return programMs <= peerMs * windowStartOverPeer;
}

inline bool bytesMet(long bytes, long optimum) {
    return static_cast<double>(bytes) <= optimum * bytesOverOptimum;
}

}  // namespace bench::goals
