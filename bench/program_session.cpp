/*
 * Runs a program on a pseudo-terminal and reads its output until the screen meets a condition, the
 * output falls silent or a time limit passes. The constructor builds the environment and
 * arguments, forks, and leaves the slave side to the child. From then on the waits read through
 * pump, and two of them compare bytesReceived around it to learn whether anything came. The
 * destructor calls kill, so the program does not outlive its session object.
 */
#include "program_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace bench {

// Keeps fractions: 1500 microseconds give 1.5. The result is negative when `to` is the earlier
// time.
double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

namespace {

// The environment of the started program: ours, with the terminal named,
// a UTF-8 locale, no size override that would hide the pty's size, and no
// choice of colours (the optimum and ncurses are priced without them).
std::vector<std::string> childEnvironment(const ProgramStart& start) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        // Every LC_ variable goes too, because LC_ALL or a single category would override the LANG
        // set below.
        const bool dropped = v.starts_with("TERM=") || v.starts_with("LINES=") ||
                             v.starts_with("COLUMNS=") || v.starts_with("LANG=") ||
                             v.starts_with("LC_") || v.starts_with("KAVENTIR_MONITOR=") ||
                             v.starts_with("COLORTERM=") || v.starts_with("NO_COLOR=");
        if (!dropped) env.emplace_back(v);
    }
    env.push_back("TERM=" + start.terminalName);
    env.emplace_back("LANG=C.UTF-8");
    for (const std::string& e : start.environment) env.push_back(e);
    return env;
}

}  // namespace

ProgramSession::ProgramSession(const std::string& directory, const std::string& program, int rows,
                               int columns)
    : ProgramSession(ProgramStart{directory, {program}, "xterm-256color", {}, rows, columns}) {}

ProgramSession::ProgramSession(const ProgramStart& start) : pty_(start.rows, start.columns) {
    std::vector<std::string> env = childEnvironment(start);
    std::vector<char*> envp;
    // The pointers lead into the strings of `env`, so it must be complete before this loop and
    // stay unchanged until the exec. The same holds for `args` and `argv`.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = start.argv;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // login_tty makes the slave the controlling terminal and standard streams of a new
        // session, so later error messages arrive in the transcript. A relative program path is
        // resolved after the chdir, hence against start.directory.
        if (login_tty(pty_.slave()) != 0 || chdir(start.directory.c_str()) != 0) {
            std::perror("login_tty or chdir");
            _exit(127);
        }
        // A program path without a slash is looked up on PATH.
        if (args[0].find('/') == std::string::npos) {
            // execvp takes no environment argument: it searches PATH in `environ` and passes that
            // on, so the prepared one is installed first.
            environ = envp.data();
            execvp(argv[0], argv.data());
        } else {
            execve(argv[0], argv.data(), envp.data());
        }
        std::perror("exec");
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    // Only the program holds the slave side now: its end closes the terminal.
    pty_.closeSlave();
}

ProgramSession::~ProgramSession() { kill(); }

bool ProgramSession::pump(Milliseconds timeout) {
    pty_.pump(static_cast<int>(timeout.count()));
    return !ended();
}

std::optional<Clock::time_point> ProgramSession::waitFor(
    const std::function<bool(const Screen&)>& done, Milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    if (done(screen())) return Clock::now();
    while (!ended()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return std::nullopt;
        // The cast cuts off fractions, so 0.4 ms left would become a timeout of 0 and the loop
        // would spin; the added millisecond prevents that.
        const long left = std::chrono::duration_cast<Milliseconds>(deadline - now).count() + 1;
        const long before = bytesReceived();
        pump(Milliseconds(left));
        // Without new bytes the screen is unchanged, so the condition is not tried again.
        if (bytesReceived() == before) continue;
        // Taken before the condition is tried, so that the cost of building and checking the
        // screen is not counted.
        const Clock::time_point arrived = Clock::now();
        if (done(screen())) return arrived;
    }
    return std::nullopt;
}

bool ProgramSession::waitQuiet(Milliseconds quiet, Milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    Clock::time_point lastArrival = Clock::now();
    while (!ended()) {
        const Clock::time_point now = Clock::now();
        // Silence is tested before the deadline, so a quiet period that is complete when both are
        // due counts as success. A program that ends also gives true, as nothing more can arrive.
        if (now - lastArrival >= quiet) return true;
        if (now >= deadline) return false;
        const long before = bytesReceived();
        pump(std::chrono::duration_cast<Milliseconds>(quiet - (now - lastArrival)) +
             Milliseconds(1));
        if (bytesReceived() != before) lastArrival = Clock::now();
    }
    return true;
}

void ProgramSession::drainFor(Milliseconds period) {
    const Clock::time_point deadline = Clock::now() + period;
    while (!ended()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return;
        pump(std::chrono::duration_cast<Milliseconds>(deadline - now) + Milliseconds(1));
    }
}

void ProgramSession::kill() {
    // Once reaped, the process number may belong to another process, so a second call must not
    // signal it.
    if (pid_ <= 0 || reaped_) return;
    // The program leads a session on its pty; whatever it started in its
    // place or beside it goes with it.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    // A signal can interrupt the wait; it is repeated so that the child is not left a zombie.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

std::string onPath(const std::string& command) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    // For "/bin:/usr/bin" (13 characters) the first item ends at 4 and the next starts at 5. The
    // last ends at 13, which sets `at` to 14 and stops the loop.
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string file = dirs.substr(at, end - at) + "/" + command;
        if (::access(file.c_str(), X_OK) == 0) return file;
        at = end + 1;
    }
    return "";
}

}  // namespace bench
