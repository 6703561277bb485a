#include "program_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace bench {

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

namespace {

// The environment of the started program: ours, with the terminal named
// and a UTF-8 locale, and no size override that would hide the pty's size.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        const bool dropped = v.starts_with("TERM=") || v.starts_with("LINES=") ||
                             v.starts_with("COLUMNS=") || v.starts_with("LANG=") ||
                             v.starts_with("LC_");
        if (!dropped) env.emplace_back(v);
    }
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("LANG=C.UTF-8");
    return env;
}

}  // namespace

ProgramSession::ProgramSession(const std::string& directory, const std::string& program, int rows,
                               int columns)
    : terminal_(rows, columns) {
    std::vector<std::string> env = childEnvironment();
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};

    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    started_ = Clock::now();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
        if (chdir(directory.c_str()) != 0) {
            std::perror("chdir");
            _exit(127);
        }
        execve(program.c_str(), argv, envp.data());
        std::perror("execve");
        _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

ProgramSession::~ProgramSession() {
    kill();
    if (master_ >= 0) close(master_);
}

void ProgramSession::sendReplies() {
    std::string replies = terminal_.takeReplies();
    std::size_t done = 0;
    while (done < replies.size()) {
        ssize_t n = write(master_, replies.data() + done, replies.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 10);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

bool ProgramSession::pump(Milliseconds timeout) {
    if (ended_) return false;
    pollfd p{master_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) return true;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            transcript_.append(buffer, static_cast<std::size_t>(n));
            terminal_.feed(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        ended_ = true;  // EIO or end of file: no writer is left on the other side
        break;
    }
    sendReplies();
    return !ended_;
}

std::optional<Clock::time_point> ProgramSession::waitFor(
    const std::function<bool(const Screen&)>& done, Milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    if (done(terminal_.screen())) return Clock::now();
    while (!ended_) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return std::nullopt;
        const long left = std::chrono::duration_cast<Milliseconds>(deadline - now).count() + 1;
        const long before = bytesReceived();
        pump(Milliseconds(left));
        if (bytesReceived() == before) continue;
        const Clock::time_point arrived = Clock::now();
        if (done(terminal_.screen())) return arrived;
    }
    return std::nullopt;
}

bool ProgramSession::waitQuiet(Milliseconds quiet, Milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    Clock::time_point lastArrival = Clock::now();
    while (!ended_) {
        const Clock::time_point now = Clock::now();
        if (now - lastArrival >= quiet) return true;
        if (now >= deadline) return false;
        const long before = bytesReceived();
        pump(std::chrono::duration_cast<Milliseconds>(quiet - (now - lastArrival)) + Milliseconds(1));
        if (bytesReceived() != before) lastArrival = Clock::now();
    }
    return true;
}

void ProgramSession::drainFor(Milliseconds period) {
    const Clock::time_point deadline = Clock::now() + period;
    while (!ended_) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return;
        pump(std::chrono::duration_cast<Milliseconds>(deadline - now) + Milliseconds(1));
    }
}

Clock::time_point ProgramSession::press(const Key& key) {
    sendReplies();
    const std::string bytes = terminal_.keyBytes(key);
    const Clock::time_point sent = Clock::now();
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    }
    return sent;
}

void ProgramSession::kill() {
    if (pid_ <= 0 || reaped_) return;
    // The program is a session leader on its pty; whatever it started in
    // its place or beside it goes with it.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

}  // namespace bench
