// The real program in a real pseudo-terminal, read back through a terminal
// emulator (libvterm) as cells with their attributes.
//
// A session runs the program the way an interactive shell would: a small
// "shell" process leads the session on the pseudo-terminal and starts the
// program in a process group of its own in the foreground, so that job
// control (Ctrl-Z, SIGCONT) behaves as it does for a user. The shell reports
// what becomes of the program (started, stopped, continued, ended) through a
// pipe. The test keeps the terminal's slave side open, so it can read the
// terminal's modes and write to the terminal as a shell would after the end.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/terminal_harness.h"
#include "support/utf8_text.h"

#ifndef MELQUARD_PROGRAM
#error "MELQUARD_PROGRAM must name the built program"
#endif
#ifndef MELQUARD_DEMO_DIR
#error "MELQUARD_DEMO_DIR must name the folder of the product's stand-in files"
#endif

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A number the kernel keeps for a process, from /proc/<pid>/<file>: the
// value after `label` (such as "VmHWM:" in status, "rchar:" in io); none
// when the process or the line is gone.
inline std::optional<long> procField(pid_t pid, const char* file, std::string_view label) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(label, 0) == 0) return std::stol(line.substr(label.size()));
    return std::nullopt;
}

// Generous: the suite may run on two busy cores, possibly under sanitizers.
inline constexpr double defaultDeadline = 20.0;

// ---------------------------------------------------------------------------
// Text helpers

using testing_support::utf8;

// The glyphs of code page 437 above 127, as Unicode.
inline char32_t cp437(std::uint8_t code) {
    static const char32_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    return code < 128 ? code : high[code - 128];
}

using harness::readFile;
using harness::writeFile;

// Bytes as C escapes, for failure messages.
inline std::string escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

// Local time of day in seconds, as the program's clock reads it.
inline double localSecondsNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

// ---------------------------------------------------------------------------
// The terminal's screen

using harness::Screen;
using harness::ScreenCell;
using harness::describe;

// How a cell looks, as far as a terminal can show it.
using Look = harness::Pen;

inline const Look plainLook{};
inline const Look brightLook{.bold = true};
inline const Look chosenLook{.reverse = true};
inline const Look cursorLook{.bold = true, .blink = true, .reverse = true};

// How the model's attribute byte is shown on a monochrome display.
inline Look lookOf(std::uint8_t attribute) {
    int fg = attribute & 7;
    int bg = (attribute >> 4) & 7;
    Look look;
    look.bold = (attribute & 0x08) != 0;
    look.blink = (attribute & 0x80) != 0;
    if (fg == 0 && bg == 7) look.reverse = true;
    if (fg == 1 && bg == 0) look.underline = true;
    return look;
}

// Whether a cell shows as wanted. Blanks are compared only by what they
// show (reverse video, underline, blinking reverse video).
inline bool showsAs(const ScreenCell& got, char32_t glyph, const Look& look) {
    if (got.glyph != glyph) return false;
    if (glyph != U' ') return got.pen == look;
    return got.pen.reverse == look.reverse && got.pen.underline == look.underline &&
           (!look.reverse || got.pen.blink == look.blink);
}

// Compares one run of cells with a text and a look, blanks by what they show.
inline ::testing::AssertionResult showsAt(const Screen& s, int row, int column,
                                          std::u32string_view text, const Look& look) {
    for (size_t i = 0; i < text.size(); ++i) {
        int col = column + static_cast<int>(i);
        if (row < 1 || row > s.rows() || col < 1 || col > s.columns())
            return ::testing::AssertionFailure()
                   << "position " << row << "," << col << " off screen";
        const ScreenCell& cell = s.at(row, col);
        if (cell.glyph != text[i])
            return ::testing::AssertionFailure()
                   << "row " << row << " col " << col << ": '" << utf8(cell.glyph)
                   << "' instead of '" << utf8(text[i]) << "'\n"
                   << s.dump();
        if (!showsAs(cell, text[i], look))
            return ::testing::AssertionFailure()
                   << "row " << row << " col " << col << " ('" << utf8(cell.glyph)
                   << "'): " << describe(cell.pen) << " instead of " << describe(look);
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// A fresh product directory: the program beside the product's other files.

class ProductDirectory : public harness::ProductDirectory {
public:
    ProductDirectory() : harness::ProductDirectory(MELQUARD_PROGRAM, MELQUARD_DEMO_DIR) {}

    // The stand-in files of the product that the program checks for.
    static bool demoFilesPresent() {
        for (const char* name : {"zorimbel.com", "kaventir.bat", "tovas.com"})
            if (!fs::exists(fs::path(MELQUARD_DEMO_DIR) / name)) return false;
        return true;
    }
};

// ---------------------------------------------------------------------------
// How the program ended.

struct Outcome {
    bool exited = false;
    int code = -1;   // when exited
    int signal = 0;  // when killed by a signal
};

inline std::string describe(const std::optional<Outcome>& o) {
    if (!o) return "still running";
    if (o->exited) return "exit status " + std::to_string(o->code);
    return std::string("killed by signal ") + std::to_string(o->signal) + " (" +
           ::strsignal(o->signal) + ")";
}

struct LaunchOptions {
    int rows = 25;
    int columns = 80;
    std::vector<std::string> arguments;
    // Standard input from /dev/null, or standard output to a file: the
    // program is to use the controlling terminal instead.
    bool inputRedirected = false;
    bool outputRedirected = false;
    // Run as an unprivileged user, so that file permissions bind even when
    // the tests run as root.
    bool unprivileged = false;
    // The name of the program file inside the product directory.
    std::string programName = "melquard.exe";
    // Another program to start in the product directory, by its absolute
    // path (a command that starts melquard.exe itself), instead.
    std::string command;
    // Started as under nohup: a hang-up sends no signal that could end it,
    // so it must notice the end of its input by itself.
    bool hangUpIgnored = false;
    // Further environment variables; sanitizer options are added to those
    // the test itself runs with.
    std::vector<std::string> environment;
};

// The user the tests switch to when they need file permissions to bind.
inline constexpr uid_t nobodyId = 65534;

// ---------------------------------------------------------------------------
// The session.

class Session {
public:
    // What the shell reports through its pipe.
    enum Report : int { started = 1, exited = 2, killed = 3, stopped = 4, continued = 5 };

    Session(const ProductDirectory& product, LaunchOptions options = {})
        : pty_(options.rows, options.columns), initialModes_(pty_.modes()) {
        // Everything the children need is prepared before the fork.
        std::string dir = product.path().string();
        std::string program = options.command.empty()
                                  ? (product.path() / options.programName).string()
                                  : options.command;
        std::vector<std::string> argv{options.command.empty() ? "./" + options.programName
                                                              : options.command};
        for (auto& a : options.arguments) argv.push_back(a);
        std::vector<std::string> envp = childEnvironment(options.environment);
        std::vector<char*> argvPointers, envPointers;
        for (auto& a : argv) argvPointers.push_back(a.data());
        argvPointers.push_back(nullptr);
        for (auto& e : envp) envPointers.push_back(e.data());
        envPointers.push_back(nullptr);
        std::string outputFile = (product.path() / "standard-output.txt").string();

        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        shell_ = ::fork();
        if (shell_ < 0) throw std::runtime_error("fork failed");
        if (shell_ == 0) {
            ::close(pipeFds[0]);
            ::close(pty_.master());
            runShell(pty_.slave(), pipeFds[1], dir.c_str(), program.c_str(), argvPointers.data(),
                     envPointers.data(), options, outputFile.c_str());
        }
        ::close(pipeFds[1]);
        reports_ = pipeFds[0];
        ::fcntl(reports_, F_SETFL, ::fcntl(reports_, F_GETFL) | O_NONBLOCK);
        waitFor([this] { return pid_ > 0 || shellGone_; }, 10);
        if (pid_ <= 0) throw std::runtime_error("the program could not be started");
    }

    ~Session() {
        if (pid_ > 0 && !outcome_) {
            ::kill(pid_, SIGKILL);
            waitFor([this] { return outcome_.has_value() || shellGone_; }, 10);
        }
        if (shell_ > 0) {
            int status;
            auto deadline = Clock::now() + std::chrono::seconds(10);
            while (::waitpid(shell_, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    ::kill(shell_, SIGKILL);
                    ::waitpid(shell_, &status, 0);
                    break;
                }
                ::poll(nullptr, 0, 10);
            }
        }
        if (reports_ >= 0) ::close(reports_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pid_t pid() const { return pid_; }

    // Types bytes as the terminal sends them, reading output meanwhile so
    // that neither side blocks the other.
    void type(std::string_view bytes) {
        pty_.type(
            bytes,
            [this] {
                readReports();
                return outcome_.has_value();
            },
            static_cast<int>(defaultDeadline * 1000));
    }

    // Reads output until `condition` holds or the deadline passes.
    bool waitFor(const std::function<bool()>& condition, double seconds = defaultDeadline) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pump(static_cast<int>(std::min<long long>(left.count(), 100)));
        }
        return true;
    }
    bool waitForScreen(const std::function<bool(const Screen&)>& condition,
                       double seconds = defaultDeadline) {
        return waitFor([&] { return condition(screen()); }, seconds);
    }

    // Waits for `condition`, pressing Enter once when the notice shows,
    // which it does in about one start in five.
    bool passNotice(const std::function<bool(const Screen&)>& condition,
                    double seconds = defaultDeadline) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            bool reached = waitFor(
                [&] {
                    Screen s = screen();
                    return condition(s) || outcome_.has_value() ||
                           (!noticePassed_ && showsNotice(s));
                },
                std::max(left, 0.0));
            Screen s = screen();
            if (condition(s)) return true;
            if (!reached || outcome_) return false;
            noticePassed_ = true;
            type("\r");
        }
    }
    static bool showsNotice(const Screen& s) {
        return s.rows() >= 3 && s.rowContains(3, "N O T I C E");
    }

    // The settings screen, ready for keys: the accept prompt and the cursor
    // painted on an option.
    static bool showsSettings(const Screen& s) {
        return s.rows() >= 24 && s.rowContains(24, "<< Tap Space Bar To Accept >>") &&
               s.rowContains(22, "Self-");
    }
    bool reachSettings(double seconds = defaultDeadline) {
        return passNotice(showsSettings, seconds);
    }

    // Waits until everything written to the terminal so far has been read:
    // the shell's side writes a marker behind it and the test reads up to it.
    void drain() {
        std::string marker = "\x1b]777;e2e-" + std::to_string(++markers_) + "\x07";
        if (::write(pty_.slave(), marker.data(), marker.size()) < 0) return;
        waitFor([&] { return raw().find(marker) != std::string::npos; }, 10);
    }

    bool waitForExit(double seconds = defaultDeadline) {
        bool ended = waitFor([this] { return outcome_.has_value() || shellGone_; }, seconds);
        if (ended) drain();
        return ended && outcome_.has_value();
    }
    const std::optional<Outcome>& outcome() const { return outcome_; }
    bool isStopped() const { return stopped_; }

    void signal(int sig) const { ::kill(pid_, sig); }

    // The terminal closes: the program's end of input.
    void hangUp() { pty_.closeMaster(); }
    // The far side's flow control, as a terminal emulator or a link that
    // stops and starts the program's output (XOFF, XON).
    void stopOutput() { ::tcflow(pty_.slave(), TCOOFF); }
    void resumeOutput() { ::tcflow(pty_.slave(), TCOON); }

    // Terminals differ in what they keep of their content when resized
    // (some reflow it, some clear it): the emulator here keeps nothing, so
    // only a program that redraws its whole screen shows it whole again.
    void resize(int rows, int columns) {
        pty_.resize(rows, columns);
        pty_.terminal().feed("\x1b[H\x1b[2J");
    }

    Screen screen() const { return pty_.screen(); }
    // The lines scrolled off the top (oldest first), then the screen: what a
    // user could scroll back to. Each row as wide as the screen.
    Screen withHistory() const { return pty_.terminal().withHistory(); }

    // The terminal's modes as the program left them (or set them).
    termios modes() const { return pty_.modes(); }
    const termios& initialModes() const { return initialModes_; }
    bool inRawMode() const {
        termios t = modes();
        return (t.c_lflag & (ICANON | ECHO)) == 0;
    }
    bool cursorVisible() const { return pty_.terminal().cursorVisible(); }
    int bells() const { return pty_.terminal().bells(); }
    // Everything the terminal received, as bytes.
    const std::string& raw() const { return pty_.transcript(); }
    harness::CursorPosition cursor() const { return pty_.terminal().cursor(); }
    // The pen the terminal would draw the next character with.
    Look pen() const { return pty_.terminal().pen(); }

    // Writes to the terminal as a shell would once the program has ended.
    void shellWrites(std::string_view bytes) {
        if (::write(pty_.slave(), bytes.data(), bytes.size()) < 0) return;
        drain();
    }

    // Reads what is there (waiting up to timeoutMs for something).
    void pump(int timeoutMs) {
        pollfd fds[2] = {{pty_.master(), POLLIN, 0}, {reports_, POLLIN, 0}};
        int n = ::poll(fds, 2, timeoutMs);
        if (n <= 0) return;
        if (fds[0].revents & POLLIN) pty_.readAvailable();
        if (fds[1].revents & (POLLIN | POLLHUP)) readReports();
    }

private:
    static std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
        std::vector<std::string> env{"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "HOME=/tmp"};
        for (const char* name : {"PATH", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        if (!std::getenv("PATH")) env.push_back("PATH=/usr/bin:/bin");
        for (const std::string& e : extra) {
            const std::string name = e.substr(0, e.find('=') + 1);
            auto same = std::find_if(env.begin(), env.end(),
                                     [&](const std::string& x) { return x.rfind(name, 0) == 0; });
            if (same == env.end()) {
                env.push_back(e);
            } else if (name.find("SAN_OPTIONS=") != std::string::npos) {
                *same += ":" + e.substr(name.size());
            } else {
                *same = e;
            }
        }
        return env;
    }

    // The session leader on the terminal. Runs in the forked child.
    [[noreturn]] static void runShell(int slave, int reportFd, const char* dir, const char* program,
                                      char* const* argv, char* const* envp,
                                      const LaunchOptions& options, const char* outputFile) {
        if (::login_tty(slave) != 0) ::_exit(120);
        for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU})
            ::signal(s, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);

        pid_t child = ::fork();
        if (child < 0) ::_exit(121);
        if (child == 0) {
            ::setpgid(0, 0);
            ::tcsetpgrp(0, ::getpid());
            for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
            if (options.hangUpIgnored) ::signal(SIGHUP, SIG_IGN);
            // A test may end the program with a fault signal: no core files.
            rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (::chdir(dir) != 0) ::_exit(122);
            if (options.inputRedirected) {
                int fd = ::open("/dev/null", O_RDONLY);
                ::dup2(fd, 0);
                ::close(fd);
            }
            if (options.outputRedirected) {
                int fd = ::open(outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(fd, 1);
                ::close(fd);
            }
            if (options.unprivileged && ::geteuid() == 0) {
                ::setgroups(0, nullptr);
                if (::setgid(nobodyId) != 0 || ::setuid(nobodyId) != 0) ::_exit(123);
            }
            ::execve(program, argv, envp);
            ::_exit(127);
        }
        ::setpgid(child, child);
        auto report = [&](int kind, int value) {
            int message[2] = {kind, value};
            if (::write(reportFd, message, sizeof message) < 0) ::_exit(124);
        };
        report(started, child);
        for (;;) {
            int status = 0;
            pid_t got = ::waitpid(child, &status, WUNTRACED | WCONTINUED);
            if (got < 0) {
                if (errno == EINTR) continue;
                ::_exit(125);
            }
            if (WIFSTOPPED(status)) {
                report(stopped, WSTOPSIG(status));
            } else if (WIFCONTINUED(status)) {
                report(continued, 0);
            } else if (WIFEXITED(status)) {
                report(exited, WEXITSTATUS(status));
                ::_exit(0);
            } else if (WIFSIGNALED(status)) {
                report(killed, WTERMSIG(status));
                ::_exit(0);
            }
        }
    }

    void readReports() {
        for (;;) {
            int message[2];
            ssize_t got = ::read(reports_, message, sizeof message);
            if (got == 0) {
                shellGone_ = true;
                return;
            }
            if (got != sizeof message) return;
            switch (message[0]) {
                case started: pid_ = message[1]; break;
                case exited: outcome_ = Outcome{true, message[1], 0}; break;
                case killed: outcome_ = Outcome{false, -1, message[1]}; break;
                case stopped: stopped_ = true; break;
                case continued: stopped_ = false; break;
            }
        }
    }

    harness::PseudoTerminal pty_;
    int reports_ = -1;
    pid_t shell_ = -1, pid_ = -1;
    termios initialModes_{};
    std::optional<Outcome> outcome_;
    bool shellGone_ = false;
    bool stopped_ = false;
    bool noticePassed_ = false;
    int markers_ = 0;
};

// The keys as a terminal sends them.
namespace keys {
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view escape = "\x1b";
inline constexpr std::string_view space = " ";
}  // namespace keys

// The terminal is as the program found it: modes, cursor, pen, auto-wrap.
inline void expectTerminalPutBack(Session& session, const std::string& name) {
    termios now = session.modes();
    const termios& before = session.initialModes();
    EXPECT_EQ(now.c_lflag, before.c_lflag) << "case=" << name << ": local modes not put back";
    EXPECT_EQ(now.c_iflag, before.c_iflag) << "case=" << name << ": input modes not put back";
    EXPECT_EQ(now.c_oflag, before.c_oflag) << "case=" << name << ": output modes not put back";
    EXPECT_EQ(0, std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc))
        << "case=" << name << ": control characters not put back";
    EXPECT_TRUE(session.cursorVisible()) << "case=" << name << ": cursor left hidden";
    EXPECT_EQ(session.pen(), plainLook) << "case=" << name << ": attributes not reset";
    // A long line written by the shell wraps again.
    Screen before2 = session.screen();
    session.shellWrites("\x1b[5;1H" +
                        std::string(static_cast<size_t>(before2.columns() + 10), 'w'));
    Screen after = session.screen();
    EXPECT_EQ(after.text(6, 1, 10), "wwwwwwwwww") << "case=" << name << ": auto-wrap left off";
}

}  // namespace e2e
