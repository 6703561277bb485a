#include "terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/appearance.h"
#include "console/clock_set_watch.h"
#include "console/console.h"
#include "console/key_decoder.h"
#include "console/signals.h"
#include "runtime/clock.h"
#include "terminal/frame_writer.h"

namespace Terminal {

namespace {

// How long the last bytes get to reach a terminal that takes no output
// before the program goes on (or ends) without them.
constexpr int lastBytesWaitMs = 200;

// The terminal layer's process-wide state, in one place; close() is its
// one reset.
struct Global {
    bool opened = false;
    // The descriptors as given, and the ones read and written: descriptors
    // of the program's own on the same terminal where it can open them.
    int givenInput = -1;
    int givenOutput = -1;
    int input = -1;
    int output = -1;
    bool ownDescriptor = false;
    // When no descriptor of its own could be had, the given ones are made
    // non-blocking while the terminal is taken: their flags as found.
    int givenInputFlags = -1;
    int givenOutputFlags = -1;
    termios found{};
    // Raw mode is in force.
    bool raw = false;
    // The running modes (auto-wrap off, cursor hidden) have been written
    // and not yet put back.
    bool outputModes = false;
    FrameWriter::Screen screen;
    // Bytes of frames the terminal has not taken yet, in order. The record
    // of the screen already counts them as shown, so no further frame is
    // composed until they are gone: the next one then shows the model as it
    // stands, one frame for every change made meanwhile.
    std::string unsent;
    // The model's revision when the last frame was composed; -1 after the
    // record of the screen changed, so that the next frame is composed.
    long long shownRevision = -1;
    // Bytes known to wait in the terminal's queue: what the last look at it
    // counted, less what has been read since. Bytes only leave the queue by
    // being read, so while this is above 0 they are there without asking.
    int inputQueued = 0;
    KeyDecoder::State decoder;
    // When the decoder last learnt how much time has passed.
    long long decoderClockMs = 0;
    // Becomes readable when the host's clock is set (-1 when unavailable).
    int clockSetWatch = -1;
    // Since the last put-back, lines have been written after the screen:
    // the cursor stands below it, at the start of the row after them.
    bool linesAfterScreen = false;
};
Global global;

void putBack(bool belowScreen);

// What a fault puts back: attributes, auto-wrap, the cursor.
constexpr char faultReset[] = "\x1b[0m\x1b[?2026l\x1b[?7h\x1b[?25h";

// Appends the decimal digits of a small positive number; safe in a handler.
char* appendNumber(char* at, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 12);
    while (n > 0) *at++ = digits[--n];
    return at;
}

void putBackGivenFlags() {
    if (global.givenInputFlags >= 0) ::fcntl(global.givenInput, F_SETFL, global.givenInputFlags);
    if (global.givenOutputFlags >= 0) ::fcntl(global.givenOutput, F_SETFL, global.givenOutputFlags);
    global.givenInputFlags = global.givenOutputFlags = -1;
}

// A fault in the program, in its signal's handler: the terminal put back
// with calls that are safe there. The modes first; the output cannot
// block, and what the terminal does not take at once is lost.
void putBackAtFault() {
    if (global.raw) ::tcsetattr(global.input, TCSANOW, &global.found);
    if (global.outputModes) {
        // The shell goes on where the program's cursor stands, as at any end.
        char bytes[sizeof faultReset + 32];
        char* at = bytes;
        for (const char c : faultReset)
            if (c) *at++ = c;
        int row = Console::state.row;
        int column = Console::state.column;
        if (column > Console::columnCount) {
            column = 1;
            ++row;
        }
        const int rows = global.screen.rows > 0 ? global.screen.rows : 1;
        if (row > rows) row = rows;
        if (row > Console::rowCount) row = Console::rowCount;
        if (FrameWriter::tooSmall(global.screen)) {
            row = rows;
            column = 1;
        }
        *at++ = '\x1b';
        *at++ = '[';
        at = appendNumber(at, row);
        *at++ = ';';
        at = appendNumber(at, column);
        *at++ = 'H';
        [[maybe_unused]] const ssize_t ignored =
            ::write(global.output, bytes, static_cast<std::size_t>(at - bytes));
    }
    putBackGivenFlags();
}

// The host's monotonic clock, as the runtime reads it.
constexpr auto nowMs = Runtime::monotonicMs;

bool namesUtf8(const char* text) {
    if (!text) return false;
    return strcasestr(text, "UTF-8") != nullptr || strcasestr(text, "UTF8") != nullptr;
}

// The codeset of the user's locale. When that locale is not installed, the
// locale variables still say what the terminal speaks.
bool localeIsUtf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    bool utf8;
    if (std::setlocale(LC_CTYPE, "")) {
        utf8 = namesUtf8(nl_langinfo(CODESET));
    } else {
        const char* name = nullptr;
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value && *value) {
                name = value;
                break;
            }
        }
        utf8 = namesUtf8(name);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

void readSize() {
    winsize size{};
    if ((::ioctl(global.output, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) &&
        (::ioctl(global.input, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)) {
        // A terminal that does not tell its size: assume the smallest one
        // that fits, so that nothing is written beyond it.
        size.ws_row = FrameWriter::minimumRows;
        size.ws_col = FrameWriter::minimumColumns;
    }
    global.screen.rows = size.ws_row;
    global.screen.columns = size.ws_col;
}

// No echo, no line editing, every byte as typed; ISIG stays so that Ctrl-C
// and Ctrl-Z act as in any terminal program.
void enterRawMode() {
    termios raw = global.found;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | INPCK);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    // Output as written: the frame writer's line feeds only move down.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW: keys typed before the start stay to be read.
    ::tcsetattr(global.input, TCSANOW, &raw);
    global.raw = true;
    // Whoever had the terminal meanwhile (the shell while the program was
    // stopped) may have read what was counted.
    global.inputQueued = 0;
    global.screen.bareLineFeeds = true;
}

// While the program waits on the clock, typed keys are left for whoever
// reads next: after the hand-over, the emulator. They are taken in the modes
// found at start, only without echo, so that they reach it as its terminal
// would have delivered them (Enter as a line end, not a bare CR).
void enterWaitingModes() {
    termios waiting = global.found;
    waiting.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    waiting.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(global.input, TCSANOW, &waiting);
    global.screen.bareLineFeeds = true;
}

// A descriptor of the program's own on the terminal behind `fd`, in
// non-blocking mode: a private open file description, so that the mode
// reaches no other process that shares `fd` (the shell). -1 when the
// terminal cannot be opened by its name (no permission, say).
int openOwnDescriptor(int fd) {
    char name[256];
    if (::ttyname_r(fd, name, sizeof name) != 0) return -1;
    const int own = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (own < 0) return -1;
    struct stat given {
    }, opened{};
    if (::fstat(fd, &given) != 0 || ::fstat(own, &opened) != 0 || given.st_rdev != opened.st_rdev) {
        ::close(own);
        return -1;
    }
    return own;
}

bool sameTerminal(int a, int b) {
    struct stat first {
    }, second{};
    return a == b ||
           (::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev);
}

// Terminal output never waits: where the program reads and writes the
// given descriptors themselves, they are non-blocking while the terminal
// is taken, and get their flags back when it is put back.
void makeGivenNonBlocking() {
    if (global.input == global.givenInput && global.givenInputFlags < 0) {
        global.givenInputFlags = ::fcntl(global.givenInput, F_GETFL);
        if (global.givenInputFlags >= 0)
            ::fcntl(global.givenInput, F_SETFL, global.givenInputFlags | O_NONBLOCK);
    }
    if (global.output == global.givenOutput && global.givenOutput != global.givenInput &&
        global.givenOutputFlags < 0) {
        global.givenOutputFlags = ::fcntl(global.givenOutput, F_GETFL);
        if (global.givenOutputFlags >= 0)
            ::fcntl(global.givenOutput, F_SETFL, global.givenOutputFlags | O_NONBLOCK);
    }
}

// Hands the terminal as much of the unsent bytes as it takes, without
// waiting. False when it can no longer be written to: it has hung up.
bool sendWhatFits() {
    std::size_t done = 0;
    bool writable = true;
    while (done < global.unsent.size()) {
        const ssize_t n =
            ::write(global.output, global.unsent.data() + done, global.unsent.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            writable = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
    }
    global.unsent.erase(0, done);
    return writable;
}

void send(std::string bytes) {
    global.unsent += bytes;
    if (!sendWhatFits()) Signals::end(SIGHUP);
}

// The record of the screen no longer matches the last frame's revision.
void recordChanged() { global.shownRevision = -1; }

// The last bytes get a bounded chance to reach the terminal; what it has
// not taken by then is dropped, and the record of the screen forgotten.
void sendLastBytes() {
    const long long deadline = nowMs() + lastBytesWaitMs;
    while (sendWhatFits() && !global.unsent.empty()) {
        const long long now = nowMs();
        if (now >= deadline) break;
        pollfd out{global.output, POLLOUT, 0};
        ::poll(&out, 1, static_cast<int>(deadline - now));
    }
    if (!global.unsent.empty()) {
        global.unsent.clear();
        FrameWriter::forget(global.screen);
        recordChanged();
    }
}

// Raw mode and the running modes again, and the whole screen drawn anew by
// the next frame: whatever happened meanwhile may have changed any cell.
void takeBack() {
    Signals::install();
    makeGivenNonBlocking();
    enterRawMode();
    global.outputModes = true;
    readSize();
    FrameWriter::forget(global.screen);
    recordChanged();
    // Once: a stalled terminal that has not taken the running modes yet
    // needs them no more than once, however often it is taken back (a storm
    // of SIGCONT would otherwise grow the queue without end).
    const std::string modes = FrameWriter::acquire(global.screen);
    if (!global.unsent.ends_with(modes)) global.unsent += modes;
    if (!sendWhatFits()) Signals::end(SIGHUP);
}

// What the terminal does when a signal asks.
Signals::Display signalDisplay() {
    Signals::Display display;
    display.putBack = [] { putBack(true); };
    display.takeBack = takeBack;
    // Stopped by something other than Ctrl-Z: the shell may have put its
    // own modes in place meanwhile.
    display.continued = [] {
        if (global.raw) takeBack();
    };
    display.resized = [] {
        readSize();
        FrameWriter::forget(global.screen);
        recordChanged();
    };
    display.putBackAtFault = putBackAtFault;
    return display;
}

void queue(std::vector<std::string>& keys) {
    for (std::string& k : keys) Console::typeKey(std::move(k));
    keys.clear();
}

// The poll entry for output: watched only while bytes wait for room.
pollfd outputEntry() { return {global.unsent.empty() ? -1 : global.output, POLLOUT, 0}; }

bool hungUp(const pollfd& entry) { return entry.revents & (POLLHUP | POLLERR | POLLNVAL); }

}  // namespace

std::string missingMessage() {
    return std::string("melquard.exe: needs a terminal (80 ") +
           (localeIsUtf8() ? "\xC3\x97" : "x") + " 24 or larger)\n";
}

bool open() {
    if (global.opened) return true;
    if (openOn(STDIN_FILENO, STDOUT_FILENO)) return true;
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    if (!openOn(fd, fd)) {
        ::close(fd);
        return false;
    }
    global.ownDescriptor = true;
    return true;
}

bool openOn(int inputFd, int outputFd) {
    if (global.opened) close();
    termios found{};
    // tcgetattr fails on what is no terminal: it is the input's isatty.
    if (::tcgetattr(inputFd, &found) != 0 || (outputFd != inputFd && !::isatty(outputFd)))
        return false;
    if (!Signals::open(signalDisplay())) return false;
    global.givenInput = inputFd;
    global.givenOutput = outputFd;
    const int own = openOwnDescriptor(outputFd);
    global.output = own >= 0 ? own : outputFd;
    global.input = own >= 0 && sameTerminal(inputFd, outputFd) ? own : inputFd;
    global.givenInputFlags = global.givenOutputFlags = -1;
    global.clockSetWatch = ClockSetWatch::open();
    global.found = found;
    global.screen = FrameWriter::Screen{};
    global.screen.utf8 = localeIsUtf8();
    global.screen.palette = Palette::fromEnvironment(std::getenv);
    global.screen.backgroundErase = Palette::backgroundErase(std::getenv);
    // Bells rung before there was a terminal to ring are not owed to it.
    global.screen.beepsSounded = Console::state.beeps;
    global.unsent.clear();
    recordChanged();
    readSize();
    global.decoder = KeyDecoder::State{};
    global.decoderClockMs = nowMs();
    global.opened = true;
    Signals::install();
    makeGivenNonBlocking();
    enterRawMode();
    global.outputModes = true;
    global.unsent = FrameWriter::acquire(global.screen);
    // A terminal that takes nothing yet is no reason to fail the start.
    sendWhatFits();
    return true;
}

void present() {
    if (!global.opened) return;
    Signals::act();
    if (!sendWhatFits()) Signals::end(SIGHUP);
    if (!global.unsent.empty()) return;
    const auto revision = static_cast<long long>(Console::state.revision);
    if (global.shownRevision == revision) return;
    global.shownRevision = revision;
    std::string bytes;
    if (global.outputModes) {
        bytes = FrameWriter::frame(Console::state, global.screen);
    } else {
        // After the terminal was put back: the running modes again, but only
        // when there is something to draw.
        FrameWriter::Screen trial = global.screen;
        bytes = FrameWriter::acquire(trial);
        const std::string body = FrameWriter::frame(Console::state, trial);
        if (body.empty()) return;
        bytes += body;
        global.screen = trial;
        global.outputModes = true;
        Signals::install();
        makeGivenNonBlocking();
    }
    if (!bytes.empty()) send(std::move(bytes));
}

void actOnSignals() {
    if (global.opened) Signals::act();
}

namespace {

// Input already waiting in raw mode: only counted, never read. The
// terminal is asked only when no earlier count still vouches for it.
bool inputWaiting() {
    if (!global.raw) return false;
    if (global.inputQueued > 0) return true;
    int waiting = 0;
    if (::ioctl(global.input, FIONREAD, &waiting) != 0) waiting = 0;
    global.inputQueued = waiting;
    return waiting > 0;
}

// A frame is owed: the model changed since the last one, or bytes of one
// wait for room.
bool frameOwed() {
    return !global.unsent.empty() ||
           global.shownRevision != static_cast<long long>(Console::state.revision);
}

// The one rule for drawing: a frame owed is drawn before every wait. Only
// input still to be read by the wait that follows puts it off, so that a
// burst of keys (a paste, a key held down over a slow link) makes one frame
// of the screen as it ends up, and a burst that changes nothing makes none.
// Whether input waits is asked only when a frame is owed.
void drawBeforeWaiting(bool readsInput) {
    if (!(readsInput && frameOwed() && inputWaiting())) present();
}

// The poll's timeout in ms until `deadline` (none when negative) or the
// decoder's next decision, whichever comes first; -1 for neither.
int msToWait(long long deadline, long long now) {
    long long timeout = deadline < 0 ? -1 : std::max(0LL, deadline - now);
    const int decision = KeyDecoder::msUntilDecision(global.decoder);
    if (decision >= 0) {
        const long long due = std::max(0LL, decision - (now - global.decoderClockMs));
        timeout = timeout < 0 ? due : std::min(timeout, due);
    }
    return static_cast<int>(std::min<long long>(timeout, INT32_MAX));
}

// What a wait for keys ended with.
struct Wake {
    bool failed = false;     // the poll itself failed
    bool input = false;      // bytes to read, or the end of input
    bool signalled = false;  // a signal was acted on
};

// Waits for input, a signal or room for held-back output, drawing what is
// owed first; acts on the signals and on a terminal that has gone.
Wake waitForInput(long long deadline) {
    drawBeforeWaiting(true);
    Wake wake;
    if (global.raw && global.inputQueued > 0) {
        // Bytes known to be there (the rest of a burst): read on, with the
        // signals acted on as in any wait.
        wake.signalled = Signals::act();
        wake.input = true;
        return wake;
    }
    pollfd fds[3] = {{global.input, POLLIN, 0}, {Signals::descriptor(), POLLIN, 0}, outputEntry()};
    const int ready = ::poll(fds, 3, msToWait(deadline, nowMs()));
    if (ready < 0 && errno != EINTR) {
        wake.failed = true;
        return wake;
    }
    wake.signalled = Signals::act();
    if (ready <= 0) return wake;
    if (hungUp(fds[2]) || (fds[0].revents & POLLNVAL)) Signals::end(SIGHUP);
    wake.input = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return wake;
}

// Bytes are read one at a time, and reading stops as soon as a key is
// complete: what follows stays in the terminal's queue for whoever reads
// next (after Space, the emulator, in its own modes). On while bytes are
// there (the descriptor does not block).
void readUntilKey(long long now, std::vector<std::string>& keys) {
    while (keys.empty()) {
        char byte = 0;
        const ssize_t n = ::read(global.input, &byte, 1);
        if (n <= 0) {
            global.inputQueued = 0;
            // The end of input: the terminal has gone.
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) Signals::end(SIGHUP);
            return;
        }
        if (global.inputQueued > 0) --global.inputQueued;
        KeyDecoder::feed(global.decoder, std::string_view(&byte, 1), keys);
        global.decoderClockMs = now;
    }
}

// The decoder learns the silence since the last byte, which may decide
// what it holds (a lone Esc, a sequence cut off).
void passSilence(long long now, std::vector<std::string>& keys) {
    // Clamped: after weeks stopped (Ctrl-Z) the silence would overflow.
    const long long silentMs = std::min<long long>(now - global.decoderClockMs, 24LL * 3600 * 1000);
    KeyDecoder::elapse(global.decoder, static_cast<int>(silentMs), keys);
    global.decoderClockMs = now;
}

}  // namespace

void fetchKeys(int waitMs) {
    if (!global.opened) return;
    if (!global.raw) {
        Signals::install();
        makeGivenNonBlocking();
        enterRawMode();
    }
    const long long deadline = waitMs >= 0 ? nowMs() + waitMs : -1;
    std::vector<std::string> keys;
    for (;;) {
        const Wake wake = waitForInput(deadline);
        if (wake.failed) return;
        const long long now = nowMs();
        if (wake.input) readUntilKey(now, keys);
        else passSilence(now, keys);
        // While the terminal is too small to show the screen, keys would act
        // unseen: they are read and dropped.
        if (FrameWriter::tooSmall(global.screen)) keys.clear();
        if (!keys.empty()) {
            queue(keys);
            return;
        }
        if (deadline >= 0 ? now >= deadline : wake.signalled) return;
    }
}

int sleep(int ms) {
    const long long start = nowMs();
    if (!global.opened) {
        ::poll(nullptr, 0, std::max(ms, 0));
        return static_cast<int>(nowMs() - start);
    }
    ClockSetWatch::arm(global.clockSetWatch);
    const long long deadline = start + std::max(ms, 0);
    bool woken = false;
    for (;;) {
        // Again after every wake-up: a suspend and continue took raw mode back.
        if (global.raw) enterWaitingModes();
        drawBeforeWaiting(false);
        const long long now = nowMs();
        if (now >= deadline || woken) break;
        // The terminal is watched only for a hang-up: typed bytes stay
        // for the next reader.
        pollfd fds[4] = {{global.input, 0, 0},
                         {Signals::descriptor(), POLLIN, 0},
                         outputEntry(),
                         {global.clockSetWatch, POLLIN, 0}};
        const int ready = ::poll(fds, 4, static_cast<int>(deadline - now));
        woken = Signals::act();
        if (ready > 0 && (hungUp(fds[0]) || hungUp(fds[2]))) Signals::end(SIGHUP);
        if (ready > 0 && (fds[3].revents & POLLIN)) {
            // The clock was set: the caller reads it again.
            ClockSetWatch::arm(global.clockSetWatch);
            woken = true;
        }
    }
    if (global.raw) enterRawMode();
    return static_cast<int>(nowMs() - start);
}

namespace {

bool modelRowBlank(int row) {
    for (const Console::Cell& cell : Console::state.cells[row - 1])
        if (!(Appearance::shownFor(cell) == Appearance::Shown{})) return false;
    return true;
}

// A monitor's colours stay on the terminal after the program only where it
// leaves something on the screen: a screen left empty (Esc) is erased in
// the terminal's own colours, so that no black block stands under the
// shell. Only cells the frames drew are erased; the record follows.
std::string eraseEmptyScreenInOwnColours() {
    FrameWriter::Screen& screen = global.screen;
    if (screen.palette.phosphor == Palette::Phosphor::none || FrameWriter::tooSmall(screen))
        return {};
    const int rows = std::min(screen.rows, Console::rowCount);
    for (int row = 1; row <= rows; ++row)
        if (!modelRowBlank(row)) return {};
    std::string bytes = "\x1b[0m";
    for (int row = 1; row <= rows; ++row) {
        FrameWriter::Shown* cells = screen.cells[row - 1];
        for (int column = 1; column <= Console::columnCount;) {
            const FrameWriter::Shown& cell = cells[column - 1];
            if (!cell.known || cell.look == FrameWriter::native) {
                ++column;
                continue;
            }
            int last = column;
            while (last < Console::columnCount && cells[last].known &&
                   cells[last].look != FrameWriter::native)
                ++last;
            bytes += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H\x1b[" +
                     std::to_string(last - column + 1) + "X";
            for (; column <= last; ++column) cells[column - 1] = {true, ' ', FrameWriter::native};
        }
    }
    screen.lookKnown = true;
    screen.look = FrameWriter::native;
    return bytes;
}

// The cursor to the start of a cleared row below the screen, where the
// shell or a line of the program's goes on. The first after a put-back goes
// to row 25, which the screen leaves blank, or to a fresh row below the
// ones the terminal shows (the screen scrolled up a row); a later one stays
// on the row where the line before left it.
std::string lineBelowScreen() {
    std::string bytes = "\r";
    if (!global.linesAfterScreen) {
        // The terminal's size as it is now: it may have changed since it
        // was put back.
        winsize size{};
        const int rows = ::ioctl(global.output, TIOCGWINSZ, &size) == 0 && size.ws_row > 0
                             ? size.ws_row
                             : std::max(global.screen.rows, 1);
        const int row = std::min(rows, Console::rowCount);
        bytes = "\x1b[0m\x1b[" + std::to_string(row) + ";1H";
        if (row < Console::rowCount || !modelRowBlank(row)) bytes += "\n";
        global.linesAfterScreen = true;
    }
    // Whatever a row below the screen may still show (a terminal resized
    // meanwhile keeps or reflows what it had) goes.
    return bytes + "\x1b[2K";
}

// Puts the terminal back; with `belowScreen` (an end by a signal, a stop)
// the cursor then stands on a line below the screen, where the shell
// writes next.
void putBack(bool belowScreen) {
    if (!global.opened) return;
    // The modes first, at once: they come back whatever the terminal does
    // with output.
    if (global.raw) {
        global.raw = false;
        ::tcsetattr(global.input, TCSANOW, &global.found);
        global.screen.bareLineFeeds = !(global.found.c_oflag & OPOST);
    }
    if (global.outputModes) {
        global.outputModes = false;
        global.unsent += eraseEmptyScreenInOwnColours();
        global.unsent += FrameWriter::release(Console::state, global.screen);
        // The cursor is inside the screen again.
        global.linesAfterScreen = false;
        if (belowScreen) global.unsent += lineBelowScreen();
    }
    sendLastBytes();
    putBackGivenFlags();
    // A signal that came meanwhile found its handler still in place: it
    // ends the program here.
    Signals::remove();
}

}  // namespace

void restore() { putBack(false); }

void startLineAfterScreen() {
    if (!global.opened) return;
    present();
    restore();
    global.unsent += lineBelowScreen();
    sendLastBytes();
}

void close() {
    if (!global.opened) return;
    restore();
    Signals::close();
    ClockSetWatch::close(global.clockSetWatch);
    if (global.output != global.givenOutput) ::close(global.output);
    if (global.input != global.givenInput && global.input != global.output) ::close(global.input);
    if (global.ownDescriptor) ::close(global.givenInput);
    global = Global{};
}

}  // namespace Terminal
