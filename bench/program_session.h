// One run of a program in a pseudo-terminal of the terminal harness: every
// byte it writes is counted and drawn, keys go in as a terminal would send
// them, and waits end on what the screen shows, with the time it did.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"

namespace bench {

using Milliseconds = std::chrono::milliseconds;

double millisecondsBetween(Clock::time_point from, Clock::time_point to);

// The file a command name finds on PATH; empty where none.
std::string onPath(const std::string& command);

struct ProgramStart {
    std::string directory;          // its current directory
    std::vector<std::string> argv;  // argv[0] is the program (relative to `directory` or absolute)
    std::string terminalName = "xterm-256color";
    std::vector<std::string> environment;  // further NAME=value
    int rows = 25;
    int columns = 80;
};

class ProgramSession {
public:
    // Starts the program as the leader of a session on a new pseudo-terminal.
    explicit ProgramSession(const ProgramStart& start);
    // The same, for a program without arguments.
    ProgramSession(const std::string& directory, const std::string& program, int rows = 25,
                   int columns = 80);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    pid_t pid() const { return pid_; }
    // Just before the fork.
    Clock::time_point started() const { return started_; }
    // Bytes the program has written to its terminal so far.
    long bytesReceived() const { return static_cast<long>(pty_.transcript().size()); }
    // Every byte the program has written to its terminal, in order.
    const std::string& transcript() const { return pty_.transcript(); }
    Screen screen() const { return pty_.screen(); }
    bool ended() const { return pty_.ended(); }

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
    Clock::time_point press(const Key& key) { return pty_.press(key); }
    // The bytes the terminal sends for the key, and bytes sent as typed in
    // one write (a paste, a burst of keys).
    std::string keyBytes(const Key& key) { return pty_.terminal().keyBytes(key); }
    void type(std::string_view bytes) { pty_.type(bytes); }
    // What has arrived, but no more than `limit` bytes: the share of a slow
    // link. The rest stays in the pseudo-terminal.
    std::string readAtMost(std::size_t limit) { return pty_.readAtMost(limit); }
    int master() const { return pty_.master(); }

    // Ends the program (SIGKILL) and reaps it.
    void kill();

private:
    harness::PseudoTerminal pty_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    Clock::time_point started_;
};

}  // namespace bench
