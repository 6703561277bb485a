#include "console/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "console/console.h"

namespace Signals {

namespace {

Record& record = Console::global.signals;

// A signal found ignored (nohup, a background job's SIGINT) stays so; only
// the resize and continuing are wanted however they were found.
bool keepsIgnored(int signalNumber, const struct sigaction& found) {
    return found.sa_handler == SIG_IGN && signalNumber != SIGWINCH && signalNumber != SIGCONT;
}

// True for a signal that install() found ignored, in the moment before it
// puts SIG_IGN back: the kernel had already written what it found.
bool foundIgnored(int signalNumber) {
    return keepsIgnored(signalNumber, record.previous[signalNumber]);
}

std::vector<int> endingList() {
    std::vector<int> list = {SIGHUP,  SIGINT,  SIGTERM, SIGQUIT,   SIGALRM,
                             SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU,   SIGVTALRM,
                             SIGPROF, SIGXFSZ, SIGPOLL, SIGSTKFLT, SIGPWR};
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) list.push_back(s);
    return list;
}

void onSignal(int signalNumber) {
    if (foundIgnored(signalNumber)) return;
    const int savedErrno = errno;
    record.arrived[signalNumber] = 1;
    if (record.wakePipe[1] >= 0) {
        const char byte = static_cast<char>(signalNumber);
        [[maybe_unused]] const ssize_t ignored = ::write(record.wakePipe[1], &byte, 1);
    }
    // Set after the byte is in the pipe: a handler on another thread (SDL's)
    // whose flag act() cleared before its byte came would leave the byte to
    // wake every wait; this way act() at worst drains an empty pipe once.
    record.pending = 1;
    errno = savedErrno;
}

void onFault(int signalNumber) {
    if (record.display.putBackAtFault) record.display.putBackAtFault();
    for (std::size_t i = 0; i < std::size(faults); ++i)
        if (faults[i] == signalNumber) ::sigaction(signalNumber, &record.previousFault[i], nullptr);
    ::raise(signalNumber);
}

void drainWakePipe() {
    if (record.wakePipe[0] < 0) return;
    char buffer[64];
    while (::read(record.wakePipe[0], buffer, sizeof buffer) > 0) {
    }
}

// Takes the note of a signal: true when it had arrived.
bool take(int signalNumber) {
    if (!record.arrived[signalNumber]) return false;
    record.arrived[signalNumber] = 0;
    return true;
}

void forgetArrivals() {
    for (int s : noted()) record.arrived[s] = 0;
    record.pending = 0;
}

}  // namespace

const std::vector<int>& ending() {
    static const std::vector<int> list = endingList();
    return list;
}

const std::vector<int>& noted() {
    static const std::vector<int> list = [] {
        std::vector<int> all = ending();
        for (int s : {SIGTSTP, SIGCONT, SIGWINCH}) all.push_back(s);
        return all;
    }();
    return list;
}

bool open(Display display) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    close();
    record.wakePipe[0] = pipe[0];
    record.wakePipe[1] = pipe[1];
    forgetArrivals();
    record.display = std::move(display);
    return true;
}

void install() {
    if (record.installed) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // One call a signal puts the handler in and gives what it replaced; a
    // signal found ignored gets that back at once, and the handler drops it
    // in between (the process has one thread when the handlers go in).
    for (int s : noted()) {
        ::sigaction(s, &action, &record.previous[s]);
        if (keepsIgnored(s, record.previous[s])) ::sigaction(s, &record.previous[s], nullptr);
    }
    struct sigaction fault {};
    fault.sa_handler = onFault;
    sigemptyset(&fault.sa_mask);
    fault.sa_flags = SA_NODEFER;
    for (std::size_t i = 0; i < std::size(faults); ++i)
        ::sigaction(faults[i], &fault, &record.previousFault[i]);
    record.installed = true;
}

void remove() {
    if (record.installed) {
        for (int s : noted()) ::sigaction(s, &record.previous[s], nullptr);
        for (std::size_t i = 0; i < std::size(faults); ++i)
            ::sigaction(faults[i], &record.previousFault[i], nullptr);
        record.installed = false;
    }
    for (int s : ending())
        if (record.arrived[s]) ::_exit(128 + s);
}

void close() {
    remove();
    for (int& fd : record.wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    forgetArrivals();
    record.display = Display{};
}

int descriptor() { return record.wakePipe[0]; }

bool act() {
    // Cleared before the pipe is drained: a signal in between leaves it set,
    // and the next call drains again, so no byte stays to wake every wait.
    if (!record.pending) return false;
    record.pending = 0;
    drainWakePipe();
    for (int s : ending())
        if (record.arrived[s]) end(s);
    if (take(SIGTSTP)) {
        // Put back, and with that SIGTSTP has its usual effect: the stop.
        if (record.display.putBack) record.display.putBack();
        remove();
        ::raise(SIGTSTP);
        // Continued.
        record.arrived[SIGCONT] = 0;
        install();
        if (record.display.takeBack) record.display.takeBack();
    }
    if (take(SIGCONT) && record.display.continued) record.display.continued();
    if (take(SIGWINCH) && record.display.resized) record.display.resized();
    return true;
}

void end(int signalNumber) {
    if (record.display.putBack) record.display.putBack();
    remove();
    // _exit: nothing half done is flushed or finished on the way out.
    ::_exit(128 + signalNumber);
}

}  // namespace Signals
