// The window's figures. The program starts as from a desktop (a session of
// its own, no terminal) with KAVENTIR_DISPLAY=window on an X display of the
// benchmark's own; its peer, a least SDL program of the benchmark's own
// that shows the same pictures in the same way (melquard_window_peer),
// runs beside it on another. Both are read from outside, through the
// pixels their displays show and the kernel's counts of their process.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cpu_time.h"
#include "x_display.h"

namespace bench {

struct WindowPartOptions {
    // A product directory of its own holding the program and its files.
    std::function<std::string()> freshDirectory;
    std::string peer;  // the peer's program
    int startPairs = 20;
    int keys = 300;  // of the program's, and as many of the peer's
    std::chrono::milliseconds waitPeriod{10000};
    // Between the polls of a window's pixels at its start (a poll takes a
    // few tens of microseconds of the display server's time, which the
    // program starting also needs).
    std::chrono::microseconds startPoll{500};
    std::chrono::microseconds keyPoll{0};
    bool startsOnly = false;  // the starts alone: no keys, no waits
};

// Start to the first complete frame, paired and interleaved.
struct WindowStarts {
    std::vector<double> program, peer;
    // Session bus daemons the program's starts and the peer's left behind
    // (which the benchmark ended).
    std::pair<int, int> busesLeft{0, 0};
};

// The cost of one wait, the program's and the peer's over the same time.
struct WindowWait {
    CpuShare program, peer;
};

struct WindowResults {
    std::string skipped;  // why the part did not run; empty when it did
    Region size;          // the window the program opened
    // Starts with the benchmark's own session bus, and with none.
    WindowStarts withBus, withoutBus;
    // Each program and each display kept to a CPU of its own.
    bool pinned = false;
    // A key to its frame shown, in turn.
    std::vector<double> programKeys, peerKeys;
    WindowWait notice, blinking, hidden;
    int noticesSkipped = 0;
};

WindowResults measureWindow(const WindowPartOptions& options);

}  // namespace bench
