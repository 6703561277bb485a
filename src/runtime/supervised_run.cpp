#include "runtime/supervised_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/clock.h"

namespace Runtime {

namespace {

// How long the child has to end after SIGTERM before SIGKILL follows.
constexpr int killGraceMs = 500;
// The longest output line looked at; the rest of a longer one is dropped.
constexpr std::size_t longestLine = 1024;

// Signals whose default action is to end the process. SIGKILL cannot be
// held; stop, continue, SIGCHLD, SIGURG and SIGWINCH end nothing.
bool endsByDefault(int s) {
    switch (s) {
        case SIGKILL:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGCONT:
        case SIGCHLD:
        case SIGURG:
        case SIGWINCH: return false;
        default: return true;
    }
}

// The ending signals that are not ignored, and SIGCHLD, by which the
// child's end is learnt. The C library keeps the two signals below
// SIGRTMIN for itself.
sigset_t heldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s = 1; s < NSIG; ++s) {
        if ((s > 31 && s < SIGRTMIN) || !endsByDefault(s)) continue;
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, s);
    }
    sigaddset(&set, SIGCHLD);
    return set;
}

std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// In the child, up to the start: only calls that are safe after a fork.
[[noreturn]] void becomeChild(const std::string& path, char* const* argv, char* const* envp,
                              const sigset_t& mask, pid_t parent, int input, int output,
                              int status) {
    // Dies with the parent, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // No core file of the child's lands in the current directory, which
    // holds the user's files.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execve(path.c_str(), argv, envp);
    const int error = errno;
    while (::write(status, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Takes the complete lines of `pending` and keeps the last one that begins
// with `prefix`, without it.
void scanLines(std::string& pending, std::string_view prefix, std::string& report) {
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(pending.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, prefix.size()) == prefix)
            report = std::string(line.substr(prefix.size()));
    }
    pending.erase(0, start);
    if (pending.size() > longestLine) pending.resize(longestLine);
}

// The errno of a failed execve that the status pipe `status` brings, or 0
// when the pipe closed at the child's execve; the pipe is closed.
int childStartError(int status) {
    int error = 0;
    ssize_t got;
    do {
        got = ::read(status, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(status);
    return got == sizeof error ? error : 0;
}

// What the wait beside a started child keeps track of.
struct Supervision {
    pid_t child;
    int signals;  // the held signals, as a signalfd
    int output;   // the read end of the child's output
    std::string_view reportPrefix;
    const std::vector<ChildWatch>& watches;
    ChildEnd& end;
    // Each watch's end, or -1 once it is over.
    std::vector<long long> watchUntil{};
    bool reaped = false;
    bool outputOpen = true;
    long long killAt = -1;
    std::string pending{};
};

// Sets the watches' entries of `fds`; returns the time the wait is to end
// at the latest, -1 for none.
long long armWatches(const Supervision& run, std::vector<pollfd>& fds) {
    long long wakeAt = run.killAt;
    for (std::size_t i = 0; i < run.watches.size(); ++i) {
        fds[2 + i] = {run.watchUntil[i] >= 0 ? run.watches[i].fd : -1, POLLIN, 0};
        if (run.watchUntil[i] >= 0 && (wakeAt < 0 || run.watchUntil[i] < wakeAt))
            wakeAt = run.watchUntil[i];
    }
    return wakeAt;
}

// The signals held back meanwhile: the first that would end this process
// is passed on to the child as SIGTERM, SIGKILL following after a grace.
void takeSignals(Supervision& run) {
    signalfd_siginfo info{};
    while (::read(run.signals, &info, sizeof info) == sizeof info) {
        const int s = static_cast<int>(info.ssi_signo);
        if (s == SIGCHLD || run.reaped) continue;
        if (run.end.received == 0) {
            run.end.received = s;
            ::kill(run.child, SIGTERM);
            run.killAt = monotonicMs() + killGraceMs;
        }
    }
}

// Reaps the child if it has ended, with its status.
void reapIfEnded(Supervision& run) {
    int wstatus = 0;
    if (::waitpid(run.child, &wstatus, WNOHANG) == run.child) {
        run.reaped = true;
        if (WIFEXITED(wstatus)) run.end.exitStatus = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) run.end.killedBy = WTERMSIG(wstatus);
    }
}

// Reads what the child wrote, looking for its report in each line.
void readOutput(Supervision& run) {
    char block[4096];
    const ssize_t n = ::read(run.output, block, sizeof block);
    if (n > 0) {
        run.pending.append(block, static_cast<std::size_t>(n));
        scanLines(run.pending, run.reportPrefix, run.end.report);
    } else if (n == 0 || errno != EINTR) {
        run.outputOpen = false;
    }
}

// Waits beside the child until it has ended and its output is read.
void supervise(Supervision& run) {
    std::vector<pollfd> fds(2 + run.watches.size());
    while (!run.reaped || run.outputOpen) {
        if (run.reaped) {
            // What the child wrote is all there; nothing more will come.
            pollfd rest{run.output, POLLIN, 0};
            if (::poll(&rest, 1, 0) <= 0) break;
        }
        fds[0] = {run.signals, POLLIN, 0};
        fds[1] = {run.outputOpen ? run.output : -1, POLLIN, 0};
        const long long wakeAt = armWatches(run, fds);
        int timeout = -1;
        if (wakeAt >= 0)
            timeout = static_cast<int>(wakeAt > monotonicMs() ? wakeAt - monotonicMs() : 0);
        const int ready = ::poll(fds.data(), fds.size(), run.reaped ? 0 : timeout);
        for (std::size_t i = 0; i < run.watches.size(); ++i) {
            if (ready > 0 && (fds[2 + i].revents & POLLIN) && !run.watches[i].ready(run.child))
                run.watchUntil[i] = -1;
            if (run.watchUntil[i] >= 0 && monotonicMs() >= run.watchUntil[i])
                run.watchUntil[i] = -1;
        }
        if (ready < 0 && errno != EINTR) break;
        if (run.killAt >= 0 && monotonicMs() >= run.killAt && !run.reaped) {
            ::kill(run.child, SIGKILL);
            run.killAt = -1;
        }
        takeSignals(run);
        if (!run.reaped) reapIfEnded(run);
        if (run.outputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) readOutput(run);
    }
}

}  // namespace

sigset_t holdEndingSignals() {
    // SIGCHLD ignored would have the child reaped unseen.
    struct sigaction child {};
    child.sa_handler = SIG_DFL;
    sigemptyset(&child.sa_mask);
    ::sigaction(SIGCHLD, &child, nullptr);
    const sigset_t held = heldSignals();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    return previous;
}

void releaseEndingSignals(const sigset_t& previous) {
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

ChildEnd runSupervised(const std::string& path, const std::vector<std::string>& argv,
                       const std::vector<std::string>& envp, std::string_view reportPrefix,
                       const sigset_t& childMask, const std::vector<ChildWatch>& watches,
                       const std::function<void(pid_t child)>& started) {
    ChildEnd end;
    // Everything the child needs is made before the fork.
    const std::vector<char*> args = pointers(argv);
    const std::vector<char*> env = pointers(envp);
    const pid_t parent = ::getpid();
    int output[2] = {-1, -1};
    int status[2] = {-1, -1};
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    sigset_t held;
    ::sigprocmask(SIG_BLOCK, nullptr, &held);
    const int signals = ::signalfd(-1, &held, SFD_CLOEXEC | SFD_NONBLOCK);
    pid_t child = -1;
    if (input >= 0 && signals >= 0 && ::pipe2(output, O_CLOEXEC) == 0 &&
        ::pipe2(status, O_CLOEXEC) == 0)
        child = ::fork();
    if (child == 0)
        becomeChild(path, args.data(), env.data(), childMask, parent, input, output[1], status[1]);
    const int forkError = errno;
    for (int fd : {input, output[1], status[1]})
        if (fd >= 0) ::close(fd);
    if (child < 0) {
        for (int fd : {signals, output[0], status[0]})
            if (fd >= 0) ::close(fd);
        end.startError = forkError != 0 ? forkError : EAGAIN;
        return end;
    }

    end.pid = child;
    // The start: the status pipe closes at the child's execve, or brings
    // the errno of one that failed. Signals are held, so nothing is lost
    // while this waits the moment it takes.
    end.startError = childStartError(status[0]);
    if (end.startError == 0 && started) started(child);

    Supervision run{child, signals, output[0], reportPrefix, watches, end};
    for (const ChildWatch& w : watches)
        run.watchUntil.push_back(w.fd >= 0 ? monotonicMs() + w.forMs : -1);
    supervise(run);
    // What the watches saw up to the child's end.
    for (std::size_t i = 0; i < watches.size(); ++i)
        if (pollfd last{watches[i].fd, POLLIN, 0};
            run.watchUntil[i] >= 0 && ::poll(&last, 1, 0) == 1)
            watches[i].ready(child);
    run.pending += '\n';
    scanLines(run.pending, reportPrefix, end.report);
    ::close(output[0]);
    ::close(signals);
    return end;
}

}  // namespace Runtime
