// One run of a program in a pseudo-terminal, seen through a terminal
// emulator: every byte it writes is counted and drawn, keys go in as a
// terminal would send them, and waits end on what the screen shows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screen.h"
#include "virtual_terminal.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

double millisecondsBetween(Clock::time_point from, Clock::time_point to);

class ProgramSession {
public:
    // Starts `program` (a path relative to `directory` or absolute) with
    // `directory` as its current directory, on a terminal of the given size.
    ProgramSession(const std::string& directory, const std::string& program, int rows = 25,
                   int columns = 80);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    pid_t pid() const { return pid_; }
    // Just before the fork.
    Clock::time_point started() const { return started_; }
    // Bytes the program has written to its terminal so far.
    long bytesReceived() const { return static_cast<long>(transcript_.size()); }
    // Every byte the program has written to its terminal, in order.
    const std::string& transcript() const { return transcript_; }
    Screen screen() const { return terminal_.screen(); }
    bool ended() const { return ended_; }

    // Reads whatever arrives within `timeout`. False once the terminal has
    // been closed by the program's side (it ended).
    bool pump(Milliseconds timeout);

    // Reads until `done` holds for the screen; the time of the read that
    // made it hold, or nothing when `timeout` passed or the program ended
    // first. `done` is also tried before anything is read.
    std::optional<Clock::time_point> waitFor(const std::function<bool(const Screen&)>& done,
                                             Milliseconds timeout);
    // Reads until nothing has arrived for `quiet`. False on `timeout`.
    bool waitQuiet(Milliseconds quiet, Milliseconds timeout);
    // Reads for `period`, whatever arrives.
    void drainFor(Milliseconds period);

    // Sends the key; the time just before the bytes were written.
    Clock::time_point press(const Key& key);

    // Ends the program (SIGKILL) and reaps it.
    void kill();

private:
    void sendReplies();

    int master_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    bool reaped_ = false;
    std::string transcript_;
    Clock::time_point started_;
    VirtualTerminal terminal_;
};

}  // namespace bench
