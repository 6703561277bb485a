// The real program where users, terminals and file systems misbehave:
// signals and hang-ups, suspend and resume, resizing, no terminal at all,
// keyboard input that is no key, and files that are not what they should be.
#include <gtest/gtest.h>

#include <random>

#include "e2e/expected_screens.h"
#include "e2e/terminal_session.h"

namespace e2e {
namespace {

// Starts the program in a fresh ProductDirectory, disturbs it and compares its screen, exit
// outcome and files with expected values. A Session drives it on a terminal the test controls,
// while runWithoutTerminal forks it by hand with pipes in place of one. Tests that go through a
// table build a new directory and run for each row, except the resize test, which takes one
// session through its steps. Input goes out after reachSettings or reaches has seen the right
// screen, since a key or signal sent earlier would hit an unknown state. A failed assertion in
// SetUp keeps the test body from running.
class Robustness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ProductDirectory::demoFilesPresent())
            << "demo/ lacks the product's stand-in files";
    }
};

// Waits for the settings screen with `values` and the cursor on the given
// option.
::testing::AssertionResult reaches(Session& session, const Values& values, int cursorSetting,
                                   int cursorValue, double seconds = defaultDeadline) {
    // Settings count from 0 and options from 1. So {2, 2, 1, 1, 1} with cursor 1, 2 means the
    // second setting, on its second option.
    Picture want = settingsPicture(values, cursorSetting, cursorValue);
    // The picture is compared again as the screen changes, because a half-painted screen is an
    // ordinary state on the way. The test goes on when the whole picture fits or the time is up.
    if (session.waitForScreen([&](const Screen& s) { return bool(matches(s, want)); }, seconds))
        return ::testing::AssertionSuccess();
    // The outcome comes first in the message, since a program that has already ended explains a
    // wrong screen better than the list of differences does.
    return ::testing::AssertionFailure() << describe(session.outcome()) << "\n"
                                         << matches(session.screen(), want).message();
}

// ---------------------------------------------------------------------------
// Signals and hang-up

struct SignalCase {
    const char* name;
    std::function<void(Session&)> send;
    // The text that describe() must give for the session's outcome, made by exitStatus or killedBy
    // below.
    std::string outcome;
    // False when the case hangs the terminal up. The checks of the last screen and of the restored
    // modes are then left out, as there is no terminal to look at.
    bool terminalRemains;
    bool hangUpIgnored = false;
    // Extra NAME=value entries for the program's environment, handed on through LaunchOptions.
    std::vector<std::string> environment = {};
};

// Must keep the wording of describe(), because the two texts are compared whole. For SIGTERM,
// which is 15 on Linux, it gives "exit status 143".
std::string exitStatus(int status) { return "exit status " + std::to_string(status); }
// Goes through describe() itself, so the wording cannot drift apart. The Outcome says: not exited,
// no exit status (-1), ended by the signal sig.
std::string killedBy(int sig) { return describe(std::optional<Outcome>(Outcome{false, -1, sig})); }

TEST_F(Robustness, SignalsAndHangUpPutTheTerminalBackAndEndWith128PlusTheSignal) {
    const std::vector<SignalCase> cases = {
        {"Ctrl-C typed", [](Session& s) { s.type("\x03"); }, exitStatus(128 + SIGINT), true},
        {"SIGINT", [](Session& s) { s.signal(SIGINT); }, exitStatus(128 + SIGINT), true},
        {"SIGTERM", [](Session& s) { s.signal(SIGTERM); }, exitStatus(128 + SIGTERM), true},
        {"SIGHUP", [](Session& s) { s.signal(SIGHUP); }, exitStatus(128 + SIGHUP), true},
        {"Ctrl-\\ typed", [](Session& s) { s.type("\x1c"); }, exitStatus(128 + SIGQUIT), true},
        // Every other signal that would end the process ends it the same way.
        {"SIGXFSZ", [](Session& s) { s.signal(SIGXFSZ); }, exitStatus(128 + SIGXFSZ), true},
        {"SIGPOLL", [](Session& s) { s.signal(SIGPOLL); }, exitStatus(128 + SIGPOLL), true},
        {"SIGRTMIN", [](Session& s) { s.signal(SIGRTMIN); }, exitStatus(128 + SIGRTMIN), true},
        {"SIGRTMAX", [](Session& s) { s.signal(SIGRTMAX); }, exitStatus(128 + SIGRTMAX), true},
        {"terminal closed", [](Session& s) { s.hangUp(); }, exitStatus(128 + SIGHUP), false},
        {"terminal closed under nohup", [](Session& s) { s.hangUp(); }, exitStatus(128 + SIGHUP),
         false, true},
        // A fault ends the program as the fault would, with the terminal put
        // back. (A sanitized build would report the fault itself instead.)
        {"SIGSEGV",
         [](Session& s) { s.signal(SIGSEGV); },
         killedBy(SIGSEGV),
         true,
         false,
         {"ASAN_OPTIONS=handle_segv=0"}},
    };
    for (const SignalCase& c : cases) {
        ProductDirectory dir;
        // Values other than the defaults, so that the screen shows they came from the file.
        dir.write("parm.dat", "12122\r\n");
        LaunchOptions options;
        options.hangUpIgnored = c.hangUpIgnored;
        options.environment = c.environment;
        Session session(dir, options);
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name;
        session.type("i");
        // The file already holds 2 for the second setting, so "i" changes no value and just moves
        // the cursor. Seeing it there proves that the program has started up and is taking keys
        // before the signal goes out.
        ASSERT_TRUE(reaches(session, {1, 2, 1, 2, 2}, 1, 2)) << "case=" << c.name;
        c.send(session);
        // The outcome is settled once the program has ended, so this wait has to come before the
        // comparison.
        ASSERT_TRUE(session.waitForExit())
            << "case=" << c.name << " " << describe(session.outcome());
        EXPECT_EQ(describe(session.outcome()), c.outcome) << "case=" << c.name;
        EXPECT_EQ(dir.read("parm.dat"), "12122\r\n") << "case=" << c.name;
        // AUTOFIG.DAT is written when the settings are accepted. No Space was typed here, so it
        // must not exist.
        EXPECT_FALSE(dir.exists("AUTOFIG.DAT")) << "case=" << c.name;
        if (c.terminalRemains) {
            // What the program showed last stays on the terminal.
            EXPECT_TRUE(matches(session.screen(), settingsPicture({1, 2, 1, 2, 2}, 1, 2)))
                << "case=" << c.name;
            expectTerminalPutBack(session, c.name);
        }
    }
}

TEST_F(Robustness, SignalAfterTheFilesAreWrittenKeepsThemWhole) {
    ProductDirectory dir;
    Session session(dir);
    ASSERT_TRUE(session.reachSettings());
    session.type("b");
    // Waiting for the new value before Space makes sure that what is accepted is {2, 1, 1, 1, 2},
    // the values checked in the file at the end.
    ASSERT_TRUE(reaches(session, {2, 1, 1, 1, 2}, 4, 2));
    session.type(keys::space);
    // The self-boot message stands for three seconds, after both files.
    ASSERT_TRUE(
        session.waitForScreen([](const Screen& s) { return s.rowContains(24, "insert disk"); }));
    session.signal(SIGTERM);
    ASSERT_TRUE(session.waitForExit());
    EXPECT_EQ(describe(session.outcome()), "exit status " + std::to_string(128 + SIGTERM));
    // parm.dat is compared byte for byte, while AUTOFIG.DAT has to parse as a whole. A file cut
    // short by the signal would fail one of the two checks.
    EXPECT_EQ(dir.read("parm.dat"), parmBytes({2, 1, 1, 1, 2}));
    Autofig autofig;
    EXPECT_TRUE(parseAutofig(dir.read("AUTOFIG.DAT"), autofig));
    expectTerminalPutBack(session, "SIGTERM during the self-boot wait");
}

// ---------------------------------------------------------------------------
// Suspend and resume

TEST_F(Robustness, SuspendPutsTheTerminalBackAndResumeRedrawsTheWholeScreen) {
    ProductDirectory dir;
    Session session(dir);
    ASSERT_TRUE(session.reachSettings());
    session.type("i");
    ASSERT_TRUE(reaches(session, {2, 2, 1, 1, 1}, 1, 2));

    session.type("\x1a");  // Ctrl-Z
    // Stopping is not instant: the byte has to pass through the terminal, and the program has to
    // put the modes back before it stops. Looking at the modes sooner could catch them halfway.
    ASSERT_TRUE(session.waitFor([&] { return session.isStopped(); }))
        << "the program did not stop: " << describe(session.outcome());
    // Takes in what the program wrote just before it stopped, so that the cursor and pen checks
    // below judge its last output.
    session.drain();
    // The local flags hold echo, line editing and signal keys, the input flags things like the
    // change of carriage return to newline. A shell that got the terminal back with these altered
    // would be hard to use.
    termios stoppedModes = session.modes();
    EXPECT_EQ(stoppedModes.c_lflag, session.initialModes().c_lflag) << "raw mode while stopped";
    EXPECT_EQ(stoppedModes.c_iflag, session.initialModes().c_iflag);
    EXPECT_TRUE(session.cursorVisible()) << "cursor hidden while stopped";
    EXPECT_EQ(session.pen(), plainLook) << "attributes left set while stopped";

    // The shell writes over the screen meanwhile; `fg` continues the job.
    session.shellWrites("\x1b[0m\x1b[2J\x1b[H[1]+  Stopped   ./melquard.exe\r\n$ fg\r\n");
    // The test plays the shell's part here. The text above has cleared the screen, so a program
    // that repainted just the cells it believes changed would leave gaps, and the full comparison
    // below would fail.
    session.signal(SIGCONT);
    ASSERT_TRUE(reaches(session, {2, 2, 1, 1, 1}, 1, 2)) << "the screen was not redrawn whole";
    EXPECT_TRUE(session.inRawMode()) << "raw mode not taken again";
    EXPECT_FALSE(session.cursorVisible());

    // The program goes on where it stood.
    session.type(keys::down);
    // Down moves to the third setting and lands on its chosen option, 1. The values stay as they
    // were, which shows that the state outlived the stop.
    ASSERT_TRUE(reaches(session, {2, 2, 1, 1, 1}, 2, 1));
    session.type(keys::space);
    ASSERT_TRUE(session.waitForScreen([](const Screen& s) { return s.contains("Press Enter"); }));
    EXPECT_EQ(dir.read("parm.dat"), parmBytes({2, 2, 1, 1, 1}));
}

// ---------------------------------------------------------------------------
// Resize

// The one centred line that asks for a larger terminal.
::testing::AssertionResult asksForLargerTerminal(const Screen& s) {
    // Row of the one line found so far. Rows count from 1, so 0 can stand for none.
    int found = 0;
    for (int r = 1; r <= s.rows(); ++r) {
        if (s.rowBlank(r)) continue;
        if (found) return ::testing::AssertionFailure() << "more than one line\n" << s.dump();
        found = r;
    }
    if (!found) return ::testing::AssertionFailure() << "blank screen";
    std::string line = s.text(found);
    // Looks for the two numbers alone and leaves the sign between them open, since that sign
    // depends on the locale.
    if (line.find("80") == std::string::npos || line.find("24") == std::string::npos)
        return ::testing::AssertionFailure() << "the line does not name 80 x 24: " << line;
    // The two scans below have no bound of their own. They stop because the line has just been
    // shown to contain digits, so a glyph other than a space exists.
    int first = 1, last = s.columns();
    while (s.at(found, first).glyph == U' ') ++first;
    while (s.at(found, last).glyph == U' ') --last;
    // An odd remainder cannot be split evenly, hence the tolerance of one. A 40-column line on 79
    // columns leaves 39, which gives margins of 19 and 20.
    int leftMargin = first - 1, rightMargin = s.columns() - last;
    if (std::abs(leftMargin - rightMargin) > 1)
        return ::testing::AssertionFailure() << "not centred across: " << s.dump();
    // With 23 rows the middle is (23 + 1) / 2 = 12, so rows 11 to 13 pass. With 20 rows integer
    // division gives 10, and rows 9 to 11 pass.
    if (std::abs(found - (s.rows() + 1) / 2) > 1)
        return ::testing::AssertionFailure() << "not centred down: row " << found << "\n"
                                             << s.dump();
    return ::testing::AssertionSuccess();
}

struct ResizeStep {
    const char* name;
    // Rows come before columns here, the reverse of the order in the case names: "shrink to 60 x
    // 20" is 20, 60.
    int rows;
    int columns;
    bool tooSmall;
};

TEST_F(Robustness, ResizeRedrawsTheWholeScreenAndBelow80x24AsksForMore) {
    // The order matters, as each step starts from the screen the one before it left. 79 x 24 and
    // 80 x 23 test the two limits one at a time, and as they follow each other the request must
    // also be centred anew. The steps that grow again show that the settings screen comes back
    // from the request.
    const std::vector<ResizeStep> steps = {
        {"shrink to 60 x 20", 20, 60, true},  {"back to 80 x 24", 24, 80, false},
        {"one column short", 24, 79, true},   {"one row short", 23, 80, true},
        {"grow to 120 x 40", 40, 120, false}, {"shrink to 100 x 30", 30, 100, false},
        {"shrink to 50 x 10", 10, 50, true},  {"back to 80 x 25", 25, 80, false},
    };
    ProductDirectory dir;
    Session session(dir);
    ASSERT_TRUE(session.reachSettings());
    session.type("i");
    ASSERT_TRUE(reaches(session, {2, 2, 1, 1, 1}, 1, 2));
    Picture want = settingsPicture({2, 2, 1, 1, 1}, 1, 2);
    for (const ResizeStep& step : steps) {
        session.resize(step.rows, step.columns);
        // The settings picture is compared over at most 25 rows. At 80 x 24 just the first 24 can
        // be seen, and at 120 x 40 the rows below 25 are left to the blank check further down.
        bool shown = session.waitForScreen([&](const Screen& s) {
            return step.tooSmall ? bool(asksForLargerTerminal(s))
                                 : bool(matches(s, want, std::min(step.rows, 25)));
        });
        // One copy serves the message and the blank checks, so they speak of the same moment.
        Screen s = session.screen();
        EXPECT_TRUE(shown) << "case=" << step.name << "\n"
                           << (step.tooSmall ? asksForLargerTerminal(s).message()
                                             : matches(s, want, std::min(step.rows, 25)).message());
        if (!step.tooSmall) {
            // Space beyond the 80 x 25 picture must hold no remains of an earlier size. At 120 x
            // 40 that means columns 81 to 120 of each row and the whole of rows 26 to 40.
            for (int r = 1; r <= s.rows(); ++r) {
                EXPECT_TRUE(s.rowBlank(r, 81) && (r <= 25 || s.rowBlank(r)))
                    << "case=" << step.name << " row " << r << "\n"
                    << s.dump();
            }
        }
        EXPECT_FALSE(session.outcome().has_value()) << "case=" << step.name;
    }
    // Nothing of the program's state was lost on the way.
    session.type(keys::right);
    ASSERT_TRUE(reaches(session, {2, 2, 1, 1, 1}, 1, 2))
        << "Right on the last column changes nothing";
    session.type(keys::space);
    ASSERT_TRUE(session.waitForScreen([](const Screen& s) { return s.contains("Press Enter"); }));
    EXPECT_EQ(dir.read("parm.dat"), parmBytes({2, 2, 1, 1, 1}));
}

// ---------------------------------------------------------------------------
// No terminal, and redirected standard streams

struct Detached {
    // Built from the wait status by the same rules as a Session's outcome, so describe() words
    // both alike.
    Outcome outcome;
    std::string output, errors;
};

// Runs the program with no controlling terminal at all: a new session,
// input from /dev/null, output and errors into pipes.
Detached runWithoutTerminal(const ProductDirectory& dir,
                            const std::string& locale = "LANG=C.UTF-8") {
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    // The strings are made before fork, so the child has no need to allocate memory. Between fork
    // and exec it is limited to plain system calls, which stay usable even if another thread held
    // a lock at the time of the fork.
    std::string program = (dir / "melquard.exe").string();
    std::string path = dir.path().string();
    std::string localeVariable = locale;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        // Status 122 for a failed chdir and 127 for a failed exec differ from the status 1 the
        // tests expect, so a broken set-up cannot pass for the program's own refusal.
        if (::chdir(path.c_str()) != 0) ::_exit(122);
        char* argv[] = {const_cast<char*>("./melquard.exe"), nullptr};
        // This is the whole environment of the program. Nothing is inherited, so an LC_ALL set
        // where the tests run cannot override the locale under test.
        char* envp[] = {const_cast<char*>("TERM=xterm"), localeVariable.data(),
                        const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        ::execve(program.c_str(), argv, envp);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends had to be closed first. While it held them, the pipes would not
    // report end of file after the program had gone, and the loop below would run to its deadline.
    Detached result;
    // One limit of 20 seconds covers both the reading and the wait for the end.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    // Both pipes are watched together. Reading one to its end first could hang if the program
    // filled the other and blocked on it.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && Clock::now() < deadline) {
        // The short timeout brings the loop back to its deadline check ten times a second. An
        // interrupted poll is simply tried again.
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP has to count as well: when the writer closes a pipe that holds no data,
            // Linux reports the hang-up without POLLIN, and the read that returns 0 would not
            // happen.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so this takes the closed pipe out of the watch
                // and also keeps the clean-up below from closing it twice.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.output : result.errors).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    while (Clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0) ::poll(nullptr, 0, 10);
    // A result of 0 means that the child is still running. If the loop above has already collected
    // it, this call returns -1 and leaves status as it was. The child is then killed and
    // collected, so that no process outlives the test.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end without a terminal";
    }
    result.outcome = WIFEXITED(status) ? Outcome{true, WEXITSTATUS(status), 0}
                                       : Outcome{false, -1, WTERMSIG(status)};
    return result;
}

struct NoTerminalCase {
    const char* name;
    // Alters the fresh product directory before the program starts. The listing it is compared
    // with is taken after this step.
    std::function<void(const ProductDirectory&)> prepare;
    // One complete environment entry, name included, so a case can choose between LANG and LC_ALL.
    std::string locale = "LANG=C.UTF-8";
    // The sign between the numbers: a multiplication sign where the locale
    // can show one.
    std::string times = "\u00d7";
};

TEST_F(Robustness, WithoutAnyTerminalOneLineOnStandardErrorAndStatusOne) {
    // The first three rows show that the state of the directory makes no difference: the lack of a
    // terminal is reported even when a companion file is missing. The last row keeps the
    // multiplication sign although its locale is not installed, so the UTF-8 in the name is
    // enough.
    const std::vector<NoTerminalCase> cases = {
        {"product directory in order", [](const ProductDirectory&) {}},
        {"settings file present",
         [](const ProductDirectory& d) { d.write("parm.dat", "12122\r\n"); }},
        {"companion file missing", [](const ProductDirectory& d) { d.remove("tovas.com"); }},
        {"C locale", [](const ProductDirectory&) {}, "LANG=C", "x"},
        {"Latin-1 locale", [](const ProductDirectory&) {}, "LC_ALL=en_US.ISO-8859-1", "x"},
        {"UTF-8 locale not installed", [](const ProductDirectory&) {}, "LC_ALL=xx_YY.UTF-8"},
    };
    for (const NoTerminalCase& c : cases) {
        ProductDirectory dir;
        c.prepare(dir);
        auto listing = dir.listing();
        // Stays empty where the case has no settings file. The listing comparison then shows that
        // none was created.
        std::optional<std::string> parm;
        if (dir.exists("parm.dat")) parm = dir.read("parm.dat");
        Detached run = runWithoutTerminal(dir, c.locale);
        EXPECT_EQ(describe(run.outcome), "exit status 1") << "case=" << c.name;
        // Compared whole, so a second line or a stray escape sequence on standard error fails the
        // case.
        EXPECT_EQ(run.errors, "melquard.exe: needs a terminal (80 " + c.times + " 24 or larger)\n")
            << "case=" << c.name;
        EXPECT_EQ(escaped(run.output), "") << "case=" << c.name;
        EXPECT_EQ(dir.listing(), listing) << "case=" << c.name;
        if (parm) {
            EXPECT_EQ(dir.read("parm.dat"), *parm) << "case=" << c.name;
        }
    }
}

struct RedirectCase {
    const char* name;
    bool input;
    bool output;
};

TEST_F(Robustness, RedirectedStandardStreamsUseTheControllingTerminal) {
    const std::vector<RedirectCase> cases = {
        {"input from /dev/null", true, false},
        {"output to a file", false, true},
        {"both redirected", true, true},
    };
    for (const RedirectCase& c : cases) {
        ProductDirectory dir;
        LaunchOptions options;
        options.inputRedirected = c.input;
        options.outputRedirected = c.output;
        Session session(dir, options);
        ASSERT_TRUE(session.reachSettings())
            << "case=" << c.name << " " << describe(session.outcome()) << "\n"
            << session.screen().dump();
        EXPECT_TRUE(matches(session.screen(), settingsPicture(defaults))) << "case=" << c.name;
        // A key that takes effect shows that input comes from the terminal, even where standard
        // input is /dev/null.
        session.type("a");
        ASSERT_TRUE(reaches(session, {2, 1, 1, 2, 1}, 3, 2)) << "case=" << c.name;
        // Esc leaves without accepting, and that counts as a normal end with status 0.
        session.type(keys::escape);
        ASSERT_TRUE(session.waitForExit()) << "case=" << c.name;
        EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << c.name;
        expectTerminalPutBack(session, c.name);
        // The file exists just in the cases that redirect output. It must stay empty, because the
        // screen belongs on the controlling terminal.
        if (c.output) {
            EXPECT_EQ(escaped(dir.read("standard-output.txt")), "")
                << "case=" << c.name << ": the screen went to the redirected output";
        }
    }
}

// ---------------------------------------------------------------------------
// Keyboard input that is no key, or too much at once

struct KeyCase {
    const char* name;
    // A std::string and not a C string, as the bytes may include NUL.
    std::string bytes;
    // The processing modes the input may leave: a key sent with modifiers
    // may act as the key itself.
    std::vector<int> processingModes;
};

// Each case starts from the defaults {2, 1, 1, 1, 1}, sends its bytes and then "I", which sets the
// second setting to 2 and puts the cursor there. Any stray hot key would show as a changed value.
// Where the cursor stood before does not matter, so Up and Down need no second result, while Right
// may turn the first setting from 2 to 3.
TEST_F(Robustness, BadKeyboardInputMakesNoStrayKeysAndKeepsTheOrder) {
    // Two literals need care when edited. The NUL case passes its length, 9, because the
    // constructor would otherwise stop at the first NUL. The Alt case splits its literals because
    // a \x escape swallows the hex digits that follow it: "\x1bc" would be read as one number and
    // not as Escape and c.
    const std::vector<KeyCase> cases = {
        {"unknown CSI sequences",
         std::string(
             "\x1b[99~\x1b[1;5P\x1b[?1;2c\x1b[<0;10;5M\x1b[200~\x1b[201~\x1b[12;34;56;78;90z"),
         {2}},
        {"function and editing keys",
         std::string(
             "\x1bOP\x1bOQ\x1b[15~\x1b[24~\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[1~\x1b[4~"),
         {2}},
        // Ctrl or Alt with an arrow acts as the arrow or not at all; its
        // final letter (C, A, B) must never act as a hot key.
        {"Ctrl and Alt with Right", std::string("\x1b[1;5C\x1b[1;3C"), {2, 3}},
        {"Ctrl and Alt with Up", std::string("\x1b[1;5A\x1b[1;3A"), {2}},
        {"Ctrl and Alt with Down", std::string("\x1b[1;5B\x1b[1;3B"), {2}},
        {"Shift with Right", std::string("\x1b[1;2C"), {2, 3}},
        {"modified editing and function keys",
         std::string("\x1b[3;5~\x1b[15;2~\x1b[24;5~\x1b[1;5H"),
         {2}},
        // clang-format off
        {"Alt with hot keys", std::string("\x1b" "c\x1b" "i\x1b" "B\x1b" "4\x1b" "G"), {2}},
        // clang-format on
        {"NUL bytes", std::string("\0\0K\0H\0P\0Q", 9), {2}},
        {"invalid and foreign UTF-8",
         std::string(
             "\xff\xfe\xc3\x28\xa0\xa1\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9\xed\xa0\x80\xc0\xaf"),
         {2}},
        {"pasted text without hot keys",
         std::string("xyzqwertyuphjklvwxyz.,;:!?-_=+[]{}()/|<>'\"~`"),
         {2}},
        {"control characters", std::string("\t\x08\x7f\x01\x02\x05\x06\x07\x0b\x0c\x0e\x10"), {2}},
        {"overlong escape sequence", "\x1b[" + std::string(5000, '1') + "C", {2, 3}},
    };
    for (const KeyCase& c : cases) {
        ProductDirectory dir;
        Session session(dir);
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name;
        session.type(c.bytes);
        // A key typed behind the input shows when the input has been taken.
        session.type("I");
        // Either permitted first setting will do, but the other four values and the cursor are
        // fixed.
        bool settled = session.waitForScreen([&](const Screen& s) {
            for (int mode : c.processingModes)
                if (matches(s, settingsPicture({mode, 2, 1, 1, 1}, 1, 2))) return true;
            return false;
        });
        EXPECT_TRUE(settled) << "case=" << c.name << " " << describe(session.outcome()) << "\n"
                             << matches(session.screen(),
                                        settingsPicture({c.processingModes[0], 2, 1, 1, 1}, 1, 2))
                                    .message();
        EXPECT_FALSE(session.outcome().has_value()) << "case=" << c.name;
        EXPECT_FALSE(dir.exists("parm.dat")) << "case=" << c.name << ": accepted by a stray Space";
    }
}

struct OrderCase {
    const char* name;
    std::string keys;
    Values values;
    int cursorSetting;
    int cursorValue;
    // The long inputs get 60 seconds in place of the usual deadline, as thousands of keys have to
    // be worked through.
    double seconds;
};

TEST_F(Robustness, KeysArrivingTogetherAreTakenInOrder) {
    std::string thousands;
    for (int i = 0; i < 3000; ++i) thousands += "gn";
    std::string arrows;
    // Down and Up cancel out, so after 1000 pairs the cursor is back on the first setting, and
    // Right turns it from 2 to 3. One lost or swapped arrow could leave the cursor elsewhere, and
    // Right would then miss that setting.
    for (int i = 0; i < 1000; ++i) arrows += std::string(keys::down) + std::string(keys::up);
    const std::vector<OrderCase> cases = {
        {"pasted hot keys", "cgnIOb4M", {2, 1, 1, 1, 2}, 2, 1, defaultDeadline},
        {"6001 hot keys at once", thousands + "I", {2, 2, 1, 1, 1}, 1, 2, 60},
        {"2000 arrows at once", arrows + std::string(keys::right), {3, 1, 1, 1, 1}, 0, 3, 60},
    };
    for (const OrderCase& c : cases) {
        ProductDirectory dir;
        Session session(dir);
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name;
        session.type(c.keys);
        EXPECT_TRUE(reaches(session, c.values, c.cursorSetting, c.cursorValue, c.seconds))
            << "case=" << c.name;
        // Space accepts what is set at that moment, so it is held back until the earlier keys have
        // shown their result.
        session.type(keys::space);
        ASSERT_TRUE(session.waitForScreen([](const Screen& s) {
            return s.contains("Press Enter");
        })) << "case="
            << c.name;
        EXPECT_EQ(dir.read("parm.dat"), parmBytes(c.values)) << "case=" << c.name;
    }
}

// ---------------------------------------------------------------------------
// Bad files

// Where the general report lands, written at (row, column) under the
// console's rule that a piece which would run past column 80 starts on the
// next row.
struct Placed {
    // Rows and columns count from 1, as on the Screen.
    int row;
    int column;
    std::u32string text;
};
// Traced for error 252 and step 32220 from row 16, column 44: "Error = " fills 44 to 51, the error
// number 52 to 56 and the text after it 57 to 77. The step number with its blanks is 7 long and
// would end in column 84, so it moves to row 17, columns 1 to 7, and the last piece follows in 8
// to 31.
std::vector<Placed> placeReport(int row, int column, int error, int step) {
    // The blanks on both sides belong to the number's piece and count towards its width, so 252
    // takes five columns. The digits are ASCII and can be widened one by one.
    auto number = [](int value) {
        std::string digits = std::to_string(value);
        return U" " + std::u32string(digits.begin(), digits.end()) + U" ";
    };
    std::vector<std::u32string> pieces = {U"Error = ", number(error), U"    On source line # ",
                                          number(step), U"     Contact Quillmarsh."};
    std::vector<Placed> placed;
    for (auto& piece : pieces) {
        int n = static_cast<int>(piece.size());
        // column + n - 1 is the last column the piece would fill, so ending exactly in column 80
        // still fits. A piece that already starts in column 1 stays there, since a new row would
        // give it no more room.
        if (column > 1 && column + n - 1 > 80) {
            ++row;
            column = 1;
        }
        placed.push_back({row, column, piece});
        column += n;
    }
    return placed;
}

::testing::AssertionResult showsReport(const Screen& s, int row, int column, int error, int step,
                                       const Look& look) {
    // Stops at the first piece that is wrong and adds the whole screen, which shows where the text
    // went instead.
    for (const Placed& p : placeReport(row, column, error, step))
        if (auto r = showsAt(s, p.row, p.column, p.text, look); !r) return r << "\n" << s.dump();
    return ::testing::AssertionSuccess();
}

struct FileCase {
    const char* name;
    std::function<void(const ProductDirectory&)> prepare;
    // Runs the program without special rights. Root may read and write files whatever their
    // permission bits say, so the cases built on those bits would otherwise not fail as intended.
    bool unprivileged;
    // What the settings screen opens with (nullopt: it does not open).
    std::optional<Values> shown;
    // Then the test presses Space (true) or Esc (false).
    bool accept;
    // And checks the end.
    std::function<void(Session&, const ProductDirectory&, const std::string&)> check;
};

void expectGeneralReport(Session& session, int error, int step, const Look& look,
                         const std::string& name) {
    // In a helper, a failed ASSERT returns from the helper alone. The check that called it goes on
    // to its own file comparisons.
    ASSERT_TRUE(session.waitForExit()) << "case=" << name;
    EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << name;
    // The report is written at the cursor, which the last repaint left
    // behind "Normal" on row 16.
    EXPECT_TRUE(showsReport(session.screen(), 16, 44, error, step, look)) << "case=" << name;
    expectTerminalPutBack(session, name);
}

TEST_F(Robustness, BadFilesAreHandledWithoutCrashOrHang) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(20261222);
    std::string noise(64 * 1024, '\0');
    for (char& ch : noise) ch = static_cast<char>(random() & 0xFF);
    // The five digits are followed by 50 << 20, or 52428800, filler bytes before the first line
    // ends. The second line would give other values if the program read past the first, so {3, 1,
    // 2, 1, 2} on the screen shows that it did not.
    std::string hugeLine = "31212" + std::string(50u << 20, 'x') + "\r\n99999\r\n";

    // The first two rows capture noise and hugeLine by reference, which works because both are
    // locals that outlive this table.
    const std::vector<FileCase> cases = {
        {"settings file of random bytes",
         [&](const ProductDirectory& d) { d.write("parm.dat", noise); }, false, std::nullopt, true,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             ASSERT_TRUE(session.waitForScreen([](const Screen& s) {
                 return s.contains("Press Enter");
             })) << "case="
                 << name;
             const std::string parm = d.read("parm.dat");
             // Random bytes allow no fixed values, so just the form is checked: seven bytes, of
             // which the first that is no digit is at index 5, the carriage return.
             bool fiveDigits = parm.size() == 7 && parm.substr(5) == "\r\n" &&
                               parm.find_first_not_of("0123456789") == 5;
             EXPECT_TRUE(fiveDigits) << "case=" << name << ": " << escaped(parm);
         }},
        {"settings file with a first line of 50 MB",
         [&](const ProductDirectory& d) { d.write("parm.dat", hugeLine); }, false,
         Values{3, 1, 2, 1, 2}, true,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             ASSERT_TRUE(session.waitForScreen([](const Screen& s) {
                 return s.contains("Press Enter");
             })) << "case="
                 << name;
             EXPECT_EQ(d.read("parm.dat"), parmBytes({3, 1, 2, 1, 2})) << "case=" << name;
         }},
        {"settings file that is a directory",
         [](const ProductDirectory& d) { fs::create_directory(d / "parm.dat"); }, false, defaults,
         true,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             // A settings file that cannot be read opens the screen with the defaults and no
             // complaint. The error comes after Space, when the program tries to write the file.
             expectGeneralReport(session, 252, 32220, cursorLook, name);
             EXPECT_TRUE(fs::is_directory(d / "parm.dat")) << "case=" << name;
             // parm.dat is written first, so when that fails AUTOFIG.DAT must not appear.
             EXPECT_FALSE(d.exists("AUTOFIG.DAT")) << "case=" << name;
         }},
        {"settings file that cannot be read",
         [](const ProductDirectory& d) {
             d.write("parm.dat", "12122\r\n");
             fs::permissions(d / "parm.dat", fs::perms::none);
         },
         true, defaults, true,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             expectGeneralReport(session, 252, 32220, cursorLook, name);
             // The test itself has to read the file now, and preparation took away even the
             // owner's right to do so.
             fs::permissions(d / "parm.dat", fs::perms::owner_read, fs::perm_options::add);
             EXPECT_EQ(d.read("parm.dat"), "12122\r\n") << "case=" << name;
             EXPECT_FALSE(d.exists("AUTOFIG.DAT")) << "case=" << name;
         }},
        {"settings file that cannot be written",
         [](const ProductDirectory& d) {
             d.write("parm.dat", "21111\r\n");
             // Readable but not writable, so the program can open its screen as usual and meets
             // the error when it saves.
             fs::permissions(d / "parm.dat", fs::perms(0444));
         },
         true, defaults, true,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             expectGeneralReport(session, 252, 32220, cursorLook, name);
             EXPECT_EQ(d.read("parm.dat"), "21111\r\n") << "case=" << name;
             EXPECT_FALSE(d.exists("AUTOFIG.DAT")) << "case=" << name;
         }},
        {"AUTOFIG.DAT that is a directory",
         [](const ProductDirectory& d) { fs::create_directory(d / "AUTOFIG.DAT"); }, false,
         defaults, true,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             // Here the first file succeeds and the second fails, so parm.dat is expected to hold
             // the accepted values. The step number and the look differ from the cases where
             // parm.dat itself could not be written.
             expectGeneralReport(session, 252, 29633, plainLook, name);
             EXPECT_EQ(d.read("parm.dat"), parmBytes(defaults)) << "case=" << name;
             EXPECT_TRUE(fs::is_directory(d / "AUTOFIG.DAT")) << "case=" << name;
         }},
        {"companion file that is a directory",
         [](const ProductDirectory& d) {
             d.remove("tovas.com");
             fs::create_directory(d / "tovas.com");
         },
         false, defaults, false,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             ASSERT_TRUE(session.waitForExit()) << "case=" << name;
             EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << name;
             // The settings screen opened, so a directory under the companion's name passes as
             // present. The case then leaves with Esc, which writes nothing.
             EXPECT_FALSE(d.exists("parm.dat")) << "case=" << name;
         }},
        {"emulator that is a directory",
         [](const ProductDirectory& d) {
             d.remove("zorimbel.com");
             fs::create_directory(d / "zorimbel.com");
         },
         false, std::nullopt, false,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             // Not the expected emulator: the program ends without a word.
             ASSERT_TRUE(session.waitForExit()) << "case=" << name;
             EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << name;
             EXPECT_FALSE(session.screen().contains("Initializing")) << "case=" << name;
             EXPECT_FALSE(session.screen().contains("<< Tap Space Bar")) << "case=" << name;
             EXPECT_FALSE(d.exists("parm.dat")) << "case=" << name;
             expectTerminalPutBack(session, name);
         }},
        {"emulator without execute permission",
         [](const ProductDirectory& d) { fs::permissions(d / "zorimbel.com", fs::perms(0644)); },
         false, defaults, true,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             // It may not be started: the program ends silently after the banner.
             ASSERT_TRUE(session.waitForExit()) << "case=" << name;
             EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << name;
             EXPECT_TRUE(matches(session.screen(), handOverPicture(defaults, 0, 2)))
                 << "case=" << name;
             // Both files are complete although the emulator did not start, so they are written
             // before the program tries to start it.
             EXPECT_EQ(d.read("parm.dat"), parmBytes(defaults)) << "case=" << name;
             Autofig autofig;
             EXPECT_TRUE(parseAutofig(d.read("AUTOFIG.DAT"), autofig)) << "case=" << name;
             expectTerminalPutBack(session, name);
         }},
        {"DOS program image as the emulator",
         [](const ProductDirectory& d) {
             std::string image = "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff";
             image += std::string(50, '\0') + "KAVENTIR-ZORIMBEL-5.0" + std::string(400, '\x90');
             d.write("zorimbel.com", image);
             // Execute permission is granted so that the start fails because of the file's format
             // and not, as in the case before, for want of permission.
             fs::permissions(d / "zorimbel.com", fs::perms(0755));
         },
         false, defaults, true,
         [](Session& session, const ProductDirectory& d, const std::string& name) {
             // Linux cannot run it: one line naming the cause and one saying
             // what would (no DOSBox here), status 255. They begin on row 25
             // and scroll the screen up, two rows, the banner with it.
             ASSERT_TRUE(session.waitForExit()) << "case=" << name;
             EXPECT_EQ(describe(session.outcome()), "exit status 255") << "case=" << name;
             Screen s = session.screen();
             int banner = s.lastRowWith(bannerText);
             EXPECT_EQ(banner, 22) << "case=" << name << "\n" << s.dump();
             // rfind with position 0 can match at the start of the text alone, so this tests how
             // the line begins.
             EXPECT_EQ(s.text(23).rfind("bad program format", 0), 0u) << "case=" << name << "\n"
                                                                      << s.dump();
             // The message is 18 characters long, so the row must be blank from column 19 on.
             EXPECT_TRUE(s.rowBlank(23, 19)) << "case=" << name << ": the line shares its row\n"
                                             << s.dump();
             EXPECT_TRUE(s.rowContains(24, "zorimbel.com is a DOS program"))
                 << "case=" << name << "\n"
                 << s.dump();
             EXPECT_TRUE(d.exists("AUTOFIG.DAT")) << "case=" << name;
             expectTerminalPutBack(session, name);
         }},
    };
    for (const FileCase& c : cases) {
        ProductDirectory dir;
        // The program runs as another user in these cases and must still be able to create files
        // here. Otherwise it would fail on the directory and not on the file under test.
        if (c.unprivileged) fs::permissions(dir.path(), fs::perms(0777));
        c.prepare(dir);
        LaunchOptions options;
        options.unprivileged = c.unprivileged;
        Session session(dir, options);
        if (c.shown) {
            // Sixty seconds leave time to get past the 50 MB line.
            ASSERT_TRUE(session.reachSettings(60))
                << "case=" << c.name << " " << describe(session.outcome()) << "\n"
                << session.screen().dump();
            EXPECT_TRUE(matches(session.screen(), settingsPicture(*c.shown))) << "case=" << c.name;
            session.type(c.accept ? keys::space : keys::escape);
        } else if (c.accept) {
            // No values are given but the case accepts, which is the file of random bytes: the
            // screen must open, whatever it shows.
            ASSERT_TRUE(session.reachSettings(60))
                << "case=" << c.name << " " << describe(session.outcome());
            session.type(keys::space);
        } else {
            // Neither values nor Space: the settings screen is not expected, so the test goes past
            // the opening notice and waits for the program to end.
            session.passNotice([&](const Screen&) { return session.outcome().has_value(); });
        }
        c.check(session, dir, c.name);
    }
}

}  // namespace
}  // namespace e2e
