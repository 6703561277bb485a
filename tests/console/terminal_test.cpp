// The terminal layer over a real pseudo-terminal, read back through a real
// terminal emulator (libvterm): cells, attributes, cursor and termios as a
// user's terminal would have them.
#include "terminal/terminal.h"
#include "console/console_internal.h"
#include "ground/display.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/terminal_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/console.h"
#include "terminal/frame_writer_internals.h"

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

long cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}

class TerminalTest : public ::testing::Test {
protected:
    std::optional<harness::PseudoTerminal> pty;
    int master = -1;
    int slave = -1;
    // Everything the terminal layer wrote, as bytes, since the last clear.
    std::string output;
    termios original{};

    void SetUp() override {
        Console::reset();
        setenv("LC_ALL", "C.UTF-8", 1);
        pty.emplace(25, 80);
        master = pty->master();
        slave = pty->slave();
        original = pty->modes();
    }

    void TearDown() override {
        Terminal::close();
        pty.reset();
        unsetenv("LC_ALL");
    }

    // Reads what the terminal layer wrote so far into the emulator; returns it.
    std::string pump() {
        const std::string got = pty->readAvailable();
        output += got;
        return got;
    }
    // Waits up to `ms` for output that satisfies `done`.
    bool pumpUntil(const std::function<bool()>& done, int ms = 2000) {
        const auto start = Clock::now();
        while (msSince(start) < ms) {
            pump();
            if (done()) return true;
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, 20);
        }
        pump();
        return done();
    }

    void resize(int rows, int columns) { pty->resize(rows, columns); }
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Text already on the terminal before the program started.
    void showBefore(const std::string& bytes) { pty->terminal().feed(bytes); }

    harness::ScreenCell cellAt(int row, int column) { return pty->screen().at(row, column); }
    std::string text(int row, int first, int last) { return pty->screen().text(row, first, last); }
    harness::CursorPosition cursor() { return pty->terminal().cursor(); }
    bool cursorShown() const { return pty->terminal().cursorVisible(); }
    termios now() { return pty->modes(); }
    static bool sameModes(const termios& a, const termios& b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
               a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
    }

    // Runs `body` in a child process on the pseudo-terminal; returns its pid.
    pid_t child(const std::function<void()>& body) {
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            ::close(master);
            Console::reset();
            if (!Terminal::openOn(slave, slave)) _exit(90);
            body();
            _exit(91);
        }
        return pid;
    }
    // The child's exit status, or -1 when it did not exit normally in time.
    static int exitStatus(pid_t pid, int ms = 3000) {
        const auto start = Clock::now();
        int status = 0;
        while (msSince(start) < ms) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    static void drawAndWaitOnce() {
        Console::clear();
        Console::moveTo(3, 5);
        Console::write("waiting");
        Terminal::fetchKeys(50);
    }
    static void drawAndWait() {
        drawAndWaitOnce();
        for (;;) Terminal::fetchKeys(50);
    }
};

TEST_F(TerminalTest, OpenTakesRawModeAndRestorePutsEverythingBack) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    const termios raw = now();
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_TRUE(raw.c_lflag & ISIG) << "Ctrl-C and Ctrl-Z must still act";
    EXPECT_FALSE(raw.c_iflag & ICRNL) << "Enter must arrive as CR";
    EXPECT_EQ(pump(), "\x1b[?7l\x1b[?25l");
    EXPECT_FALSE(cursorShown());
    // Output never waits, on a descriptor of its own: the one it was given
    // (shared with the shell) stays as it was.
    EXPECT_FALSE(fcntl(slave, F_GETFL) & O_NONBLOCK);

    Console::clear();
    Console::moveTo(7, 12);
    Terminal::present();
    Terminal::restore();
    pump();
    EXPECT_TRUE(sameModes(now(), original));
    EXPECT_TRUE(cursorShown());
    EXPECT_EQ(cursor().row, 6);
    EXPECT_EQ(cursor().col, 11);
    const std::string putBack = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[7;12H";
    ASSERT_GE(output.size(), putBack.size());
    EXPECT_EQ(output.substr(output.size() - putBack.size()), putBack);
    // Again: nothing more to put back.
    Terminal::present();
    Terminal::restore();
    EXPECT_EQ(pump(), "");
}

TEST_F(TerminalTest, PresentDrawsTheModelAndLeavesWhatItNeverWrote) {
    showBefore("$ melquard.exe\r\nold line two");
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    Console::moveTo(2, 1);
    Console::write("NEW");
    Console::moveTo(5, 1);
    Console::setColor(0, 7);
    Console::write("rev");
    Console::setColor(24, 7);
    Console::write("sel");
    Console::setColor(1, 0);
    Console::write("und");
    Console::setColor(18, 0);
    Console::write("\xC9\xCD\xBB");
    Terminal::present();
    pump();
    EXPECT_EQ(text(1, 1, 14), "$ melquard.exe");
    EXPECT_EQ(text(2, 1, 12), "NEW line two");
    EXPECT_EQ(text(5, 1, 12), "revselund\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
    struct Expect {
        int column;
        bool bold, underline, blink, reverse;
    };
    for (Expect e : {Expect{1, false, false, false, true}, Expect{4, true, false, true, true},
                     Expect{7, false, true, false, false}, Expect{10, false, false, true, false}}) {
        const harness::Pen a = cellAt(5, e.column).pen;
        EXPECT_EQ(a.bold, e.bold) << "column=" << e.column;
        EXPECT_EQ(a.underline, e.underline) << "column=" << e.column;
        EXPECT_EQ(a.blink, e.blink) << "column=" << e.column;
        EXPECT_EQ(a.reverse, e.reverse) << "column=" << e.column;
    }
    // Drawn already: the same frame again writes nothing at all.
    Terminal::present();
    EXPECT_EQ(pump(), "");
    Console::beep();
    Terminal::present();
    EXPECT_EQ(pump(), "\a");
    EXPECT_EQ(pty->terminal().bells(), 1);
}

// In raw mode output processing is off and a line feed only moves down; once
// the terminal is put back, it goes to column 1 as well, and frames drawn
// then must not count on it.
TEST_F(TerminalTest, LineFeedsKeepTheColumnOnlyWhileOutputProcessingIsOff) {
    ASSERT_TRUE(original.c_oflag & OPOST) << "the pty starts in its usual modes";
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    Console::moveTo(5, 10);
    Console::write("a");
    Terminal::present();
    Console::moveTo(6, 11);
    Console::write("b");
    Terminal::present();
    pump();
    EXPECT_NE(output.find("\nb"), std::string::npos) << "no line feed in raw mode";
    Terminal::restore();
    for (const int row : {7, 8}) {
        Console::moveTo(row, row + 5);
        Console::write("c");
        Terminal::present();
    }
    pump();
    EXPECT_EQ(text(6, 11, 11), "b");
    EXPECT_EQ(text(7, 12, 12), "c");
    EXPECT_EQ(text(8, 13, 13), "c");
}

TEST_F(TerminalTest, ClearBlanksTheScreenAndNothingBeyondIt) {
    for (int columns : {80, 132}) {
        Console::reset();
        resize(30, columns);
        pty->terminal().reset();
        for (int r = 1; r <= 30; ++r)
            showBefore("\x1b[" + std::to_string(r) + ";1H" +
                       std::string(static_cast<std::size_t>(columns), '#'));
        ASSERT_TRUE(Terminal::openOn(slave, slave));
        Console::clear();
        Console::moveTo(25, 80);
        Console::write("!");
        Terminal::present();
        pump();
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(text(r, 1, 80), std::string(r == 25 ? 79 : 80, ' ') + (r == 25 ? "!" : ""))
                << "columns=" << columns << " row=" << r;
        EXPECT_EQ(text(26, 1, columns), std::string(static_cast<std::size_t>(columns), '#'))
            << "columns=" << columns;
        if (columns > 80) {
            EXPECT_EQ(text(1, 81, columns),
                      std::string(static_cast<std::size_t>(columns - 80), '#'));
        }
        Terminal::close();
    }
}

TEST_F(TerminalTest, GlyphsFollowTheLocalesCodeset) {
    struct Case {
        const char* name;
        const char* locale;
        const char* expect;
    };
    const Case cases[] = {
        {"utf-8", "C.UTF-8", "\xE2\x95\x94\xE2\x95\x90"},
        {"plain C", "C", "+="},
        {"utf-8 locale not installed", "xx_YY.UTF-8", "\xE2\x95\x94\xE2\x95\x90"},
    };
    for (const Case& c : cases) {
        Console::reset();
        setenv("LC_ALL", c.locale, 1);
        ASSERT_TRUE(Terminal::openOn(slave, slave));
        Console::moveTo(1, 1);
        Console::write("\xC9\xCD");
        Terminal::present();
        pump();
        EXPECT_EQ(text(1, 1, 2), c.expect) << "locale=" << c.name;
        Terminal::close();
    }
}

TEST_F(TerminalTest, KeysArriveAsSoonAsTheirBytesDo) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    Display::shown.fetchKeys = Terminal::fetchKeys;
    type("\x1b[Ax\r\x1b[1;5C\x7f");
    // Returns with the keys, long before the wait is over.
    const auto start = Clock::now();
    Terminal::fetchKeys(2000);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_EQ(Console::pollKey(), Console::extendedKey(72));
    EXPECT_EQ(Console::pollKey(), "x");
    EXPECT_EQ(Console::pollKey(), "\r");
    EXPECT_EQ(Console::pollKey(), "\b");
    Terminal::fetchKeys(50);
    EXPECT_TRUE(Console::state.keys.empty());

    // A sequence whose bytes come in two reads, 20 ms apart.
    std::thread typist([this] {
        type("\x1b");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        type("[B");
    });
    std::string key;
    const auto begin = Clock::now();
    while (key.empty() && msSince(begin) < 1000) key = Console::pollKey();
    typist.join();
    EXPECT_EQ(key, Console::extendedKey(80));
    Terminal::fetchKeys(50);
    EXPECT_TRUE(Console::state.keys.empty());
}

// The read calls this process has made so far.
long readCalls() {
    std::ifstream in("/proc/self/io");
    std::string label;
    long value = -1;
    while (in >> label >> value)
        if (label == "syscr:") return value;
    return -1;
}

// A key is read from the terminal and from nowhere else: the signals'
// pipe only once a signal came, whether a frame is owed or not, alone or
// in a burst.
TEST_F(TerminalTest, AKeyCostsTheReadsOfItsBytesAndNoOther) {
    ASSERT_GE(readCalls(), 0) << "no /proc/self/io";
    // What reading the count costs itself.
    const long first = readCalls();
    const long own = readCalls() - first;
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    struct Case {
        const char* name;
        std::string bytes;
        int keys;
        bool changesScreen;
    };
    std::string arrows;
    for (int i = 0; i < 10; ++i) arrows += "\x1b[C";
    const Case cases[] = {
        {"a letter", "x", 1, true},
        {"an arrow", "\x1b[C", 1, true},
        {"an arrow that changes nothing", "\x1b[C", 1, false},
        {"ten arrows in one write", arrows, 10, true},
    };
    for (const Case& c : cases) {
        type(c.bytes);
        int queued = 0;
        for (int i = 0; i < 200 && queued < static_cast<int>(c.bytes.size()); ++i) {
            ioctl(slave, FIONREAD, &queued);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(queued, static_cast<int>(c.bytes.size())) << "case=" << c.name;
        const long before = readCalls();
        for (int k = 0; k < c.keys; ++k) {
            if (c.changesScreen) {
                Console::moveTo(2, 1);
                Console::write(std::to_string(k) + c.name);
            }
            Terminal::fetchKeys(-1);
        }
        EXPECT_EQ(readCalls() - before - own, static_cast<long>(c.bytes.size()))
            << "case=" << c.name;
        EXPECT_EQ(Console::state.keys.size(), static_cast<std::size_t>(c.keys))
            << "case=" << c.name;
        Console::state.keys.clear();
        pump();
    }
}

TEST_F(TerminalTest, LoneEscIsDeliveredAfterItsTimeout) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    type("\x1b");
    const auto start = Clock::now();
    Terminal::fetchKeys(1000);
    const long took = msSince(start);
    ASSERT_EQ(Console::state.keys.size(), 1u);
    EXPECT_EQ(Console::state.keys.front(), "\x1b");
    EXPECT_GE(took, 45);
    EXPECT_LT(took, 900);
}

// A poll with an empty queue sleeps until a key comes, and a wait on the
// clock sleeps to its end: no wake-ups at intervals, no core kept busy.
TEST_F(TerminalTest, WaitingSleepsUntilSomethingHappens) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    Display::shown.fetchKeys = Terminal::fetchKeys;
    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        type("k");
    });
    const long cpuBefore = cpuMs();
    const auto start = Clock::now();
    int polls = 0;
    std::string key;
    while (key.empty()) {
        key = Console::pollKey();
        ++polls;
    }
    typist.join();
    EXPECT_EQ(key, "k");
    EXPECT_EQ(polls, 1) << "the poll returned before the key came";
    const long keyAfter = msSince(start);
    EXPECT_GE(keyAfter, 250);
    const int slept = Terminal::sleep(200);
    EXPECT_GE(slept, 200);
    EXPECT_LT(slept, 400);
    // The typist started its 300 ms before `start` was read, so the key's
    // moment is what the sleep's end is measured from. The program counts
    // whole milliseconds, so its 200 may be 199 and a fraction.
    EXPECT_GE(msSince(start), keyAfter + 199);
    EXPECT_LT(cpuMs() - cpuBefore, 50);
}

// A signal acted on ends a wait without a limit, and a sleep, early: the
// caller then looks again.
TEST_F(TerminalTest, ASignalEndsAWaitEarly) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    struct Case {
        const char* name;
        std::function<void()> wait;
    };
    const Case cases[] = {
        {"waiting for keys", [] { Terminal::fetchKeys(-1); }},
        {"sleeping", [] { EXPECT_LT(Terminal::sleep(5000), 1000); }},
    };
    for (const Case& c : cases) {
        std::thread resizer([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(getpid(), SIGWINCH);
        });
        const auto start = Clock::now();
        c.wait();
        resizer.join();
        EXPECT_LT(msSince(start), 1000) << "case=" << c.name;
        EXPECT_TRUE(Console::state.keys.empty()) << "case=" << c.name;
    }
}

TEST_F(TerminalTest, SleepLeavesTypedKeysForTheNextReader) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    type("q");
    const auto start = Clock::now();
    Terminal::sleep(60);
    EXPECT_GE(msSince(start), 55);
    EXPECT_TRUE(Console::state.keys.empty());
    Terminal::fetchKeys(0);
    ASSERT_EQ(Console::state.keys.size(), 1u);
    EXPECT_EQ(Console::state.keys.front(), "q");
}

// Keys typed while the program waits on the clock are the next program's:
// they arrive as its terminal delivers them, Enter as a line end, and are
// not echoed over the screen.
TEST_F(TerminalTest, KeysTypedDuringASleepArriveInTheModesFoundAtStart) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    ASSERT_TRUE(original.c_iflag & ICRNL) << "the pty starts in its usual modes";
    pump();
    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        type("ab\r");
    });
    Terminal::sleep(200);
    typist.join();
    EXPECT_FALSE(now().c_lflag & ICANON) << "raw mode again after the sleep";
    Terminal::restore();
    pump();
    EXPECT_EQ(output.find("ab"), std::string::npos) << "typed keys were echoed";
    char got[16] = {};
    pollfd p{slave, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 500), 1);
    const ssize_t n = read(slave, got, sizeof got);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "ab\n");
}

TEST_F(TerminalTest, ManyKeysAtOnceComeInOrderWithoutStrayLetters) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    Display::shown.fetchKeys = Terminal::fetchKeys;
    std::string bytes;
    std::vector<std::string> expect;
    for (int i = 0; i < 400; ++i) {
        bytes += "\x1b[1;5C";  // Ctrl+Right: dropped, never a C
        bytes += std::string("\xc3\xa9\0", 3);
        bytes += static_cast<char>('a' + i % 26);
        expect.push_back(std::string(1, static_cast<char>('a' + i % 26)));
    }
    type(bytes);
    std::vector<std::string> got;
    const auto start = Clock::now();
    while (got.size() < expect.size() && msSince(start) < 2000) {
        std::string k = Console::pollKey();
        if (!k.empty()) got.push_back(k);
    }
    EXPECT_EQ(got, expect);
}

// A burst of keys in one write (a paste, a key held down over a slow link)
// is taken whole before anything is drawn: one frame of the screen as it
// ends up, none when it ends where it began. The key that ends the screen
// (Space on the settings screen, q here) is read, what follows it is not.
TEST_F(TerminalTest, ABurstOfKeysMakesOneFrameOfTheScreenAsItEndsUp) {
    const std::string right = "\x1b[C", left = "\x1b[D";
    std::string thereAndBack, endsRight = right;
    for (int i = 0; i < 25; ++i) thereAndBack += right + right + left + left;
    for (int i = 0; i < 49; ++i) endsRight += right + left;
    struct Case {
        const char* name;
        std::string burst;
        std::string sameAs;  // the keys the burst comes to
    };
    const Case cases[] = {
        {"100 keys that end where they began", thereAndBack, ""},
        {"99 keys that end one option to the right", endsRight, right},
    };
    // Options in a row, the chosen one reversed, drawn after every key;
    // the bytes written from the keys on and what stayed in the queue.
    auto run = [this](const std::string& keys) {
        Console::reset();
        pty.emplace(25, 80);
        master = pty->master();
        slave = pty->slave();
        output.clear();
        EXPECT_TRUE(Terminal::openOn(slave, slave));
        Display::shown.fetchKeys = Terminal::fetchKeys;
        int chosen = 0;
        auto draw = [&chosen] {
            for (int option = 0; option < 4; ++option) {
                Console::moveTo(3, 5 + 12 * option);
                Console::setColor(option == chosen ? 0 : 7, option == chosen ? 7 : 0);
                Console::write("option " + std::to_string(option));
            }
        };
        Console::clear();
        draw();
        Terminal::present();
        pump();
        output.clear();
        type(keys + "qabc");
        for (std::string key = Console::pollKey(); key != "q"; key = Console::pollKey()) {
            if (key == Console::extendedKey(77)) chosen = std::min(chosen + 1, 3);
            if (key == Console::extendedKey(75)) chosen = std::max(chosen - 1, 0);
            draw();
        }
        Terminal::present();  // as the next screen does
        pumpUntil([] { return false; }, 100);
        int queued = -1;
        ioctl(slave, FIONREAD, &queued);
        Terminal::close();
        return std::pair{output, queued};
    };
    for (const Case& c : cases) {
        const auto [burst, queued] = run(c.burst);
        const auto [net, netQueued] = run(c.sameAs);
        EXPECT_EQ(burst, net) << "case=" << c.name;
        EXPECT_EQ(burst.empty(), c.sameAs.empty()) << "case=" << c.name;
        EXPECT_EQ(queued, 3) << "case=" << c.name << ": the keys after q stay queued";
    }
}

TEST_F(TerminalTest, ResizeRedrawsWholeAndAsksForRoomBelowEightyByTwentyFour) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    Console::clear();
    Console::moveTo(1, 1);
    Console::write("first row");
    Console::moveTo(25, 1);
    Console::write("last row");
    Terminal::present();
    pump();
    const Console::State before = Console::state;

    resize(20, 70);
    raise(SIGWINCH);
    Terminal::present();
    pump();
    const std::string request = FrameWriter::tooSmallText(true, 70);
    const int width = static_cast<int>(request.size()) - 1;
    const int column = (70 - width) / 2 + 1;
    EXPECT_EQ(text(10, column, column + width - 1), request);
    EXPECT_EQ(text(1, 1, 9), std::string(9, ' '));
    // Keys typed while nothing of the screen shows would act unseen.
    type("4\x1b[B");
    Terminal::fetchKeys(100);
    EXPECT_TRUE(Console::state.keys.empty());

    resize(24, 80);
    raise(SIGWINCH);
    Terminal::present();
    pump();
    EXPECT_EQ(text(1, 1, 9), "first row");
    EXPECT_EQ(text(10, 1, 80), std::string(80, ' '));
    type("4");
    Terminal::fetchKeys(1000);
    ASSERT_EQ(Console::state.keys.size(), 1u);
    EXPECT_EQ(Console::state.keys.front(), "4");
    Console::state.keys.clear();
    EXPECT_EQ(text(24, 1, 8), std::string(8, ' ')) << "row 25 of the model is not on 24 rows";

    resize(25, 80);
    raise(SIGWINCH);
    Terminal::present();
    pump();
    EXPECT_EQ(text(25, 1, 8), "last row");
    // None of it touched the model.
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            ASSERT_EQ(Console::state.cells[r - 1][c - 1], before.cells[r - 1][c - 1]);
    EXPECT_EQ(Console::state.row, before.row);
    EXPECT_EQ(Console::state.column, before.column);
}

TEST_F(TerminalTest, EndingSignalsPutTheTerminalBackAndExitWithTheirNumber) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE}) {
        output.clear();
        const pid_t pid = child(drawAndWait);
        ASSERT_TRUE(pumpUntil([this] { return output.find("waiting") != std::string::npos; }))
            << "signal=" << signalNumber;
        kill(pid, signalNumber);
        EXPECT_EQ(exitStatus(pid), 128 + signalNumber) << "signal=" << signalNumber;
        pump();
        EXPECT_TRUE(sameModes(now(), original)) << "signal=" << signalNumber;
        EXPECT_NE(output.find("\x1b[0m\x1b[?7h\x1b[?25h"), std::string::npos)
            << "signal=" << signalNumber;
        EXPECT_TRUE(cursorShown()) << "signal=" << signalNumber;
    }
}

// Asked between two steps that a signal's end must not part (the two files
// of the acceptance), the terminal acts on a signal at once.
TEST_F(TerminalTest, ASignalIsActedOnWhenAsked) {
    const pid_t pid = child([] {
        drawAndWaitOnce();
        raise(SIGTERM);
        Terminal::actOnSignals();
        _exit(92);
    });
    EXPECT_EQ(exitStatus(pid), 128 + SIGTERM);
}

// A signal that comes while the terminal is being put back (the last bytes
// waiting for a terminal that takes none) still ends the program: it is not
// lost with its handler, whether the end or a hand-over was to follow.
TEST_F(TerminalTest, ASignalWhileTheTerminalIsPutBackStillEndsTheProgram) {
    const pid_t pid = child([this] {
        drawAndWaitOnce();
        tcflow(slave, TCOOFF);
        Console::clear();
        Terminal::present();
        itimerval soon{};
        soon.it_value.tv_usec = 50 * 1000;
        setitimer(ITIMER_REAL, &soon, nullptr);
        Terminal::restore();
        _exit(92);
    });
    EXPECT_EQ(exitStatus(pid), 128 + SIGALRM);
    tcflow(slave, TCOON);
}

// Output the terminal does not take waits in order, and no frame is
// composed meanwhile: once output flows, one more frame shows the model as
// it then stands.
TEST_F(TerminalTest, FramesComeToOneWhileTheTerminalTakesNoOutput) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    pump();
    tcflow(slave, TCOOFF);
    const auto start = Clock::now();
    for (int i = 0; i < 40; ++i) {
        Console::clear();
        Console::moveTo(1 + i % 25, 1);
        Console::write("frame " + std::to_string(10 + i) + ".");
        Terminal::present();
    }
    Terminal::fetchKeys(20);
    Terminal::sleep(20);
    EXPECT_LT(msSince(start), 1000) << "output waited for the terminal";
    EXPECT_EQ(pump(), "");
    tcflow(slave, TCOON);
    const int lastRow = 1 + 39 % 25;
    for (int i = 0; i < 50 && text(lastRow, 1, 9) != "frame 49."; ++i) {
        Terminal::fetchKeys(10);
        pump();
    }
    EXPECT_EQ(text(lastRow, 1, 9), "frame 49.");
    for (int i = 11; i < 49; ++i)
        EXPECT_EQ(output.find("frame " + std::to_string(i) + "."), std::string::npos)
            << "frame " << i << " was sent";
    // The last bytes go out when the terminal takes them; when it does not,
    // the modes come back all the same, at once.
    tcflow(slave, TCOOFF);
    Console::clear();
    Terminal::present();
    const auto restoring = Clock::now();
    Terminal::restore();
    EXPECT_LT(msSince(restoring), 500);
    EXPECT_TRUE(sameModes(now(), original));
    tcflow(slave, TCOON);
}

// Signals that take the terminal back (SIGCONT after a stop from
// elsewhere) or redraw it (SIGWINCH) queue nothing twice for a terminal
// that takes no output: a storm of them leaves one set of modes and one
// frame to send.
TEST_F(TerminalTest, AStalledTerminalsQueueStaysBoundedWhateverTheSignals) {
    ASSERT_TRUE(Terminal::openOn(slave, slave));
    pump();
    output.clear();
    tcflow(slave, TCOOFF);
    Console::clear();
    Console::moveTo(3, 5);
    Console::write("stalled");
    Terminal::present();
    for (int i = 0; i < 2000; ++i) {
        raise(i % 4 == 3 ? SIGWINCH : SIGCONT);
        Terminal::actOnSignals();
        Terminal::present();
    }
    EXPECT_EQ(pump(), "");
    tcflow(slave, TCOON);
    for (int i = 0; i < 50 && text(3, 5, 11) != "stalled"; ++i) {
        Terminal::fetchKeys(10);
        pump();
    }
    EXPECT_EQ(text(3, 5, 11), "stalled");
    Terminal::fetchKeys(10);
    pump();
    const std::string modes = "\x1b[?7l\x1b[?25l";
    int queued = 0;
    for (std::size_t at = output.find(modes); at != std::string::npos;
         at = output.find(modes, at + 1))
        ++queued;
    EXPECT_EQ(queued, 1) << "the running modes, sent after the storm";
    // The frame before the stall and the one after it, no more.
    EXPECT_LT(output.size(), 2 * 2000u) << "bytes sent after the storm";
}

// A fault in the program cannot wait for the next wait: the terminal is put
// back on the spot and the signal then ends the process as it would have.
TEST_F(TerminalTest, AFaultSignalPutsTheTerminalBackAndStillEndsTheProcess) {
    // Signals that sanitizers leave alone, so that the test holds in every build.
    for (int signalNumber : {SIGABRT, SIGILL}) {
        output.clear();
        const pid_t pid = child([signalNumber] {
            drawAndWaitOnce();
            raise(signalNumber);
        });
        ASSERT_TRUE(pumpUntil([this] { return output.find("waiting") != std::string::npos; }))
            << "signal=" << signalNumber;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid) << "signal=" << signalNumber;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
            << "signal=" << signalNumber;
        pump();
        EXPECT_TRUE(sameModes(now(), original)) << "signal=" << signalNumber;
        EXPECT_NE(output.find("\x1b[0m"), std::string::npos) << "signal=" << signalNumber;
        EXPECT_TRUE(cursorShown()) << "signal=" << signalNumber;
        // Where the program's cursor stood, after "waiting" at row 3, column 5.
        EXPECT_EQ(cursor().row, 2) << "signal=" << signalNumber;
        EXPECT_EQ(cursor().col, 11) << "signal=" << signalNumber;
    }
}

TEST_F(TerminalTest, SignalsActAsUsualOnceTheTerminalIsPutBack) {
    // Put back before the hand-over: nothing is left to restore, so Ctrl-C
    // simply ends the process.
    // The signal goes once the put-back has returned: its own bytes are
    // out before its handlers are gone.
    const pid_t released = child([this] {
        drawAndWaitOnce();
        Terminal::present();
        Terminal::restore();
        const std::string_view done = "put back";
        if (::write(slave, done.data(), done.size()) < 0) _exit(92);
        for (;;) pause();
    });
    ASSERT_TRUE(pumpUntil([this] { return output.find("put back") != std::string::npos; }));
    kill(released, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(released, &status, 0), released);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);

    // Started under nohup: the hang-up signal stays ignored.
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        signal(SIGHUP, SIG_IGN);
        if (!Terminal::openOn(slave, slave)) _exit(90);
        drawAndWait();
    }
    output.clear();
    ASSERT_TRUE(pumpUntil([this] { return output.find("waiting") != std::string::npos; }));
    kill(pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended by an ignored SIGHUP";
    kill(pid, SIGTERM);
    EXPECT_EQ(exitStatus(pid), 128 + SIGTERM);
}

TEST_F(TerminalTest, EndOfInputCountsAsHangUp) {
    struct Case {
        const char* name;
        void (*wait)();
    };
    const Case cases[] = {
        // clang-format off
        {"waiting for keys", [] { for (;;) Terminal::fetchKeys(50); }},
        {"sleeping", [] { for (;;) Terminal::sleep(1000); }},
        // clang-format on
    };
    for (const Case& c : cases) {
        int m = -1, s = -1;
        ASSERT_EQ(openpty(&m, &s, nullptr, nullptr, nullptr), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            ::close(m);
            if (!Terminal::openOn(s, s)) _exit(90);
            c.wait();
            _exit(91);
        }
        ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(m);  // the terminal goes away
        EXPECT_EQ(exitStatus(pid), 128 + SIGHUP) << "case=" << c.name;
    }
}

TEST_F(TerminalTest, SuspendPutsTheTerminalBackAndContinuingRedrawsTheScreen) {
    const pid_t pid = child(drawAndWait);
    ASSERT_TRUE(pumpUntil([this] { return text(3, 5, 11) == "waiting"; }));
    ASSERT_FALSE(now().c_lflag & ICANON);

    kill(pid, SIGTSTP);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    pump();
    EXPECT_TRUE(sameModes(now(), original));
    EXPECT_TRUE(cursorShown());

    // Meanwhile the shell writes over the screen.
    showBefore("\x1b[H\x1b[2J$ jobs\r\n[1]+ Stopped");
    kill(pid, SIGCONT);
    EXPECT_TRUE(pumpUntil([this] { return text(3, 5, 11) == "waiting"; }));
    EXPECT_EQ(text(1, 1, 6), std::string(6, ' '));
    EXPECT_FALSE(cursorShown());
    EXPECT_FALSE(now().c_lflag & ICANON);
    EXPECT_FALSE(now().c_lflag & ECHO);

    kill(pid, SIGTERM);
    EXPECT_EQ(exitStatus(pid), 128 + SIGTERM);
}

TEST_F(TerminalTest, RedirectedOutputFallsBackToTheControllingTerminal) {
    struct Case {
        const char* name;
        bool controllingTerminal;
        int expect;
    };
    for (const Case& c : {Case{"controlling terminal", true, 0}, Case{"none at all", false, 1}}) {
        output.clear();
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            if (c.controllingTerminal) ioctl(slave, TIOCSCTTY, 0);
            const int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            _exit(Terminal::open() ? 0 : 1);
        }
        EXPECT_EQ(exitStatus(pid), c.expect) << "case=" << c.name;
        pump();
        EXPECT_EQ(output.find("\x1b[?25l") != std::string::npos, c.controllingTerminal)
            << "case=" << c.name;
    }
}

}  // namespace
