// The program started without a terminal, as from a desktop, on an X
// display of the test's own (Xvfb): its window appears, keys typed into it
// (XTEST, from the test) change the settings, Space saves them and starts the stand-in
// emulator, Esc, closing the window or a signal end it at once with nothing
// written, and the error trap's message stays for the user to read. Held
// keys repeat there and on a Wayland compositor of the test's own (sway,
// keys from wtype).
#ifndef MELQUARD_WINDOW
#include <gtest/gtest.h>
TEST(Window, IsBuilt) {
    GTEST_SKIP() << "the window is not built (libsdl2-dev, console-setup-linux)";
}
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "e2e/terminal_session.h"
#include "window/display_connection.h"
#include "window/sdl_library.h"

// Last: their macros (None, Bool, True) would clash with the headers above.
#include <SDL_syswm.h>

#include "support/display_servers.h"
#include "support/fake_display_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: the suite may run on two busy cores.
constexpr auto deadline = 20s;

bool onPath(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

long voluntarySwitches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

using display_servers::OwnedProcess;
using display_servers::WaylandServer;
using display_servers::XKeyboard;
using display_servers::Xlib;
using display_servers::xlib;
using display_servers::XServer;
using fake_display::Conduct;

// Whether sway shows a window of process `pid`.
bool swayShowsWindowOf(const WaylandServer& wayland, pid_t pid) {
    for (const auto& f : fs::directory_iterator(wayland.runtime())) {
        if (f.path().filename().string().rfind("sway-ipc.", 0) != 0) continue;
        std::string tree =
            output("swaymsg -r -s " + f.path().string() + " -t get_tree 2>/dev/null");
        std::erase(tree, ' ');
        return tree.find("\"pid\":" + std::to_string(pid) + ",") != std::string::npos;
    }
    return false;
}

// A display that the program's check finds but that closes every
// connection, as a server does whose queue is full; after `refusals`, when
// given, its socket leads to a real server's.
class RefusingDisplay {
public:
    RefusingDisplay(const std::string& realName, int refusals) {
        for (int n = 59500 + ::getpid() % 400; name_.empty() && n < 59999; ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(fs::symlink_status(path))) continue;
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(fd_, 8) != 0) {
                ::close(fd_);
                fd_ = -1;
                continue;
            }
            path_ = path;
            name_ = ":" + std::to_string(n);
        }
        const std::string real = "/tmp/.X11-unix/X" + realName.substr(1);
        refuser_ = std::thread([this, real, refusals] {
            for (int refused = 0; !stop_;) {
                pollfd in{fd_, POLLIN, 0};
                if (::poll(&in, 1, 20) != 1) continue;
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) ::close(c);
                if (++refused == refusals) {
                    fs::remove(path_);
                    fs::create_symlink(real, path_);
                }
            }
        });
    }
    ~RefusingDisplay() {
        stop_ = true;
        refuser_.join();
        if (fd_ >= 0) ::close(fd_);
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    std::string path_, name_;
    std::atomic<bool> stop_{false};
    std::thread refuser_;
};

// Each test's own X server, its keyboard, and the compositor of a test
// that needs one: all ended with the fixture, whatever the outcome.
class WindowRun : public ::testing::Test {
protected:
    std::optional<XServer> display;
    std::optional<XKeyboard> keyboard;
    std::optional<WaylandServer> compositor;
    fs::path product;
    pid_t pid = -1;

    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool is not installed (./test.sh installs them)";
        display.emplace();
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        keyboard.emplace(display->name());
        ASSERT_TRUE(*keyboard) << "no connection to Xvfb, or no libXtst.so.6 (libxtst6)";
        std::string pattern = (fs::temp_directory_path() / "melquard-window-XXXXXX").string();
        product = ::mkdtemp(pattern.data());
        for (const auto& f : fs::directory_iterator(MELQUARD_DEMO_DIR))
            fs::copy(f.path(), product / f.path().filename(), fs::copy_options::copy_symlinks);
        fs::copy_file(MELQUARD_PROGRAM, product / "melquard.exe");
    }
    void TearDown() override {
        if (session) {
            session.reset();
            pid = -1;
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (!product.empty()) fs::remove_all(product);
        keyboard.reset();
        compositor.reset();
        display.reset();
    }

    // The program as a desktop starts it: a session of its own (no
    // controlling terminal), standard input from /dev/null, its output into
    // files; on a bare X server: no session bus. The environment it gets
    // goes to given-environment (NUL after each entry).
    void start(const std::vector<std::string>& environment = {}) {
        const pid_t test = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            OwnedProcess::dieWithParent(test);
            ::setsid();
            if (::chdir(product.c_str()) != 0) ::_exit(127);
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            ::setenv("DISPLAY", display->name().c_str(), 1);
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("KAVENTIR_DISPLAY");
            ::unsetenv("SDL_VIDEODRIVER");
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::unsetenv("XDG_RUNTIME_DIR");
            for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
            {
                std::ofstream given("given-environment", std::ios::binary);
                for (char** e = environ; *e; ++e) given << *e << '\0';
            }
            ::execl("./melquard.exe", "./melquard.exe", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    std::string xdotool(const std::string& arguments) {
        return output("DISPLAY=" + display->name() + " xdotool " + arguments + " 2>/dev/null");
    }

    // The program's window, once it is there and mapped; empty when it never
    // shows (or the program ended first).
    std::string window() {
        for (const auto end = Clock::now() + deadline; Clock::now() < end;
             std::this_thread::sleep_for(20ms)) {
            std::string id =
                xdotool("search --onlyvisible --pid " + std::to_string(pid) + " --name KAVENTIR");
            if (const std::size_t n = id.find('\n'); n != std::string::npos) return id.substr(0, n);
            if (!session && exitStatus(0ms)) return {};
            if (session && session->outcome()) return {};
        }
        return {};
    }

    // The program in a terminal of the test's own, with a display at hand.
    std::unique_ptr<e2e::ProductDirectory> terminalProduct;
    std::unique_ptr<e2e::Session> session;
    void startInTerminal(std::vector<std::string> environment) {
        environment.push_back("DISPLAY=" + display->name());
        terminalProduct = std::make_unique<e2e::ProductDirectory>();
        e2e::LaunchOptions options;
        options.environment = environment;
        session = std::make_unique<e2e::Session>(*terminalProduct, options);
        pid = session->pid();
    }

    // Each key pressed and released by the test's own client: a program
    // that ends on a press leaves nothing held for the next case.
    void keys(const std::string& id, const std::string& names) {
        EXPECT_TRUE(keyboard->type(std::stoul(id), names)) << "no such key among " << names;
    }

    // The exit status (128 + n for a signal), once the program has ended
    // within `wait`.
    std::optional<int> exitStatus(std::chrono::milliseconds wait = deadline) {
        for (const auto end = Clock::now() + wait;; std::this_thread::sleep_for(10ms)) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= end) return std::nullopt;
        }
    }

    bool written(const char* name) { return fs::exists(product / name); }

    // What a window manager sends when the user closes the window.
    void closeWindow(const std::string& id) {
        const Xlib* x = xlib();
        ASSERT_NE(x, nullptr);
        ::Display* d = x->open(display->name().c_str());
        ASSERT_NE(d, nullptr);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = std::stoul(id);
        e.xclient.message_type = x->atom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(x->atom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        x->send(d, e.xclient.window, False, NoEventMask, &e);
        x->close(d);
    }

    // The window's pixels as the display shows them, row by row; empty
    // when they cannot be read (the window gone or unmapped).
    struct Picture {
        int width = 0, height = 0;
        std::vector<unsigned long> pixels;
        bool operator==(const Picture&) const = default;
    };
    Picture picture(const std::string& id) {
        Picture shown;
        const Xlib* x = xlib();
        ::Display* d = x ? x->open(display->name().c_str()) : nullptr;
        if (!d) return shown;
        XWindowAttributes a{};
        XImage* read = nullptr;
        if (x->attributes(d, std::stoul(id), &a) && a.width > 0 && a.height > 0)
            read = x->image(d, std::stoul(id), 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (read) {
            shown.width = a.width;
            shown.height = a.height;
            shown.pixels.reserve(static_cast<std::size_t>(a.width) * a.height);
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    shown.pixels.push_back(XGetPixel(read, x, y) & 0xFFFFFF);
            XDestroyImage(read);
        }
        x->close(d);
        return shown;
    }

    // Where the window shows something: in its top fifth (rows 1 to 5 of
    // the screen), and below its top third (rows 9 and on).
    struct Lit {
        bool top = false, below = false;
    };
    Lit lit(const std::string& id) {
        Lit found;
        const Picture shown = picture(id);
        for (int y = 0; y < shown.height; y += 2)
            for (int x = 0; x < shown.width; x += 2) {
                const unsigned long p = shown.pixels[static_cast<std::size_t>(y) * shown.width + x];
                if (std::max({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}) < 0x40) continue;
                if (y < shown.height / 5) found.top = true;
                if (y > shown.height / 3) found.below = true;
            }
        return found;
    }

    // The different pictures the window shows over a little more than a
    // blink's cycle (640 ms): one, or one for each blink phase.
    std::vector<Picture> pictures(const std::string& id) {
        std::vector<Picture> seen;
        for (const auto end = Clock::now() + 900ms; Clock::now() < end;
             std::this_thread::sleep_for(30ms)) {
            Picture now = picture(id);
            if (!now.pixels.empty() && std::find(seen.begin(), seen.end(), now) == seen.end())
                seen.push_back(std::move(now));
        }
        return seen;
    }
    // Waits until the window shows a picture of `wanted` (or, when `among`
    // is false, none of them).
    bool waitShowing(const std::string& id, const std::vector<Picture>& wanted, bool among) {
        for (const auto end = Clock::now() + deadline; Clock::now() < end;
             std::this_thread::sleep_for(20ms)) {
            const Picture now = picture(id);
            if (!now.pixels.empty() &&
                (std::find(wanted.begin(), wanted.end(), now) != wanted.end()) == among)
                return true;
        }
        return false;
    }

    // Waits until the window shows the error trap's message on its cleared
    // screen, passing the notice when the draw shows it first.
    bool showsTheMessage(const std::string& id) {
        bool passed = false;
        for (const auto end = Clock::now() + deadline; Clock::now() < end;
             std::this_thread::sleep_for(50ms)) {
            const Lit now = lit(id);
            if (now.top && !now.below) return true;
            if (now.below && !passed) {
                keys(id, throughTheNotice);
                passed = true;
            }
        }
        return false;
    }

    // Enter first: it passes the notice when that shows, and on the
    // settings screen it only moves the cursor; the hot keys then act from
    // anywhere.
    static constexpr const char* throughTheNotice = "Return";

    // A way to end a run whose window is `id`, and the status it ends with.
    struct Ending {
        const char* name;
        std::function<void(const std::string& id)> end;
        int expected;
    };
    std::function<void(const std::string&)> pressing(const std::string& key) {
        return [this, key](const std::string& id) {
            keys(id, std::string(throughTheNotice) + " " + key);
        };
    }
    std::function<void(const std::string&)> closing() {
        return [this](const std::string& id) { closeWindow(id); };
    }
    std::function<void(const std::string&)> signalling(int s) {
        return [this, s](const std::string&) { ::kill(pid, s); };
    }
};

TEST_F(WindowRun, KeysChangeTheSettingsAndSpaceSavesThemAndStartsTheEmulator) {
    // The demo's stand-in, after a look from inside the hand-over: the
    // emulator is running, so a window still there now is one it inherited.
    fs::rename(product / "zorimbel.com", product / "stand-in.com");
    std::ofstream(product / "zorimbel.com", std::ios::trunc)
        << "#!/bin/sh\n# KAVENTIR-ZORIMBEL-5.0\n"
           "i=0\n"
           "while xdotool search --name KAVENTIR >/dev/null 2>&1 && [ $i -lt 20 ]; do\n"
           "    sleep 0.1; i=$((i + 1))\n"
           "done\n"
           "xdotool search --name KAVENTIR > windows-in-the-emulator 2>/dev/null\n"
           "exec ./stand-in.com \"$@\"\n";
    fs::permissions(product / "zorimbel.com", fs::perms::owner_all, fs::perm_options::add);
    start();
    const std::string id = window();
    ASSERT_FALSE(id.empty()) << "no window; stderr: " << readFile(product / "stderr.txt");
    keys(id, std::string(throughTheNotice) + " g shift+i A 4 space");
    const std::optional<int> status = exitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(readFile(product / "parm.dat"), "32221\r\n");
    EXPECT_TRUE(written("AUTOFIG.DAT"));
    // The stand-in replaced the program (no terminal: its output went to the
    // file it inherited) and found no one to press Enter.
    EXPECT_NE(readFile(product / "stdout.txt").find("Stand-in emulator: "), std::string::npos)
        << readFile(product / "stdout.txt");
    ASSERT_TRUE(written("windows-in-the-emulator")) << readFile(product / "stdout.txt");
    EXPECT_EQ(readFile(product / "windows-in-the-emulator"), "")
        << "the window outlived the hand-over";
}

TEST_F(WindowRun, EscClosingTheWindowAndSignalsEndItWithNothingWritten) {
    const Ending cases[] = {
        {"Esc", pressing("Escape"), 0},
        {"closing the window (a hang-up)", closing(), 129},
        {"SIGTERM", signalling(SIGTERM), 128 + SIGTERM},
        {"SIGHUP", signalling(SIGHUP), 128 + SIGHUP},
        {"SIGINT (Ctrl-C in the terminal it was started from)", signalling(SIGINT), 128 + SIGINT},
    };
    for (const Ending& c : cases) {
        start();
        const std::string id = window();
        ASSERT_FALSE(id.empty()) << "case=" << c.name << ": no window";
        c.end(id);
        // At once: nothing of the program's own is left to read, so the
        // last screen is not held (that would take 5 seconds).
        EXPECT_EQ(exitStatus(3s), c.expected) << "case=" << c.name;
        EXPECT_FALSE(written("parm.dat")) << "case=" << c.name;
        EXPECT_FALSE(written("AUTOFIG.DAT")) << "case=" << c.name;
    }
}

TEST_F(WindowRun, TheTrapsMessageStaysInTheWindowUntilAKeyTheCloseOrFiveSeconds) {
    struct Case {
        const char* name;
        std::function<void(const std::string& id)> end;  // none: the 5 seconds
    } cases[] = {
        {"a key", [this](const std::string& id) { keys(id, "x"); }},
        {"closing the window, which only ends the wait", closing()},
        {"nothing", nullptr},
    };
    // A companion file missing: "KAVENTIR is missing some files!" on a
    // cleared screen, then the end with status 0.
    fs::remove(product / "kaventir.bat");
    for (const Case& c : cases) {
        start();
        const std::string id = window();
        ASSERT_FALSE(id.empty()) << "case=" << c.name << ": no window";
        ASSERT_TRUE(showsTheMessage(id)) << "case=" << c.name;
        const auto shown = Clock::now();
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(exitStatus(0ms).has_value())
            << "case=" << c.name << ": the window went before the message could be read";
        if (c.end) c.end(id);
        EXPECT_EQ(exitStatus(c.end ? 3s : 10s), 0) << "case=" << c.name;
        if (!c.end) {
            EXPECT_GE(Clock::now() - shown, 4500ms) << "case=" << c.name;
        }
        EXPECT_FALSE(written("parm.dat")) << "case=" << c.name;
    }
}

TEST_F(WindowRun, HeldKeysRepeatOnXAndOnWayland) {
    // Enter (through the notice, or down a row), Down held for 1.5 s: with
    // its repeats the cursor reaches the last row, whose second option
    // Right then chooses; without them it would stop on row 2 or 3.
    const std::string expected = "21112\r\n";
    start();
    std::string id = window();
    ASSERT_FALSE(id.empty()) << "X: no window";
    keys(id, throughTheNotice);
    keyboard->press(std::stoul(id), "Down");
    std::this_thread::sleep_for(1500ms);
    keyboard->release();
    keys(id, "Right space");
    ASSERT_TRUE(exitStatus().has_value()) << "X";
    EXPECT_EQ(readFile(product / "parm.dat"), expected) << "X";

    if (!onPath("sway") || !onPath("wtype") || !onPath("swaymsg"))
        GTEST_SKIP() << "sway or wtype is not installed (./test.sh installs them)";
    fs::remove(product / "parm.dat");
    const WaylandServer& wayland = compositor.emplace();
    ASSERT_FALSE(wayland.name().empty()) << "sway did not start";
    start(wayland.clientEnvironment());
    bool shown = false;
    for (const auto end = Clock::now() + deadline; !shown && Clock::now() < end;
         std::this_thread::sleep_for(50ms))
        shown = swayShowsWindowOf(wayland, pid);
    ASSERT_TRUE(shown) << "Wayland: no window; stderr: " << readFile(product / "stderr.txt");
    // One keyboard for all the keys: wtype's virtual keyboard comes and goes
    // with it, and the window needs a moment to take it.
    output(
        "XDG_RUNTIME_DIR=" + wayland.runtime().string() + " WAYLAND_DISPLAY=" + wayland.name() +
        " wtype -s 500 -k Return -s 300 -P Down -s 1500 -p Down -s 300 -k Right -s 300 -k space 2>&1");
    ASSERT_TRUE(exitStatus().has_value()) << "Wayland";
    EXPECT_EQ(readFile(product / "parm.dat"), expected) << "Wayland";
}

// Processes whose environment holds `entry`: a run's program and whatever
// it started, which inherit it, wherever they went (a daemon leaves the
// session).
std::vector<pid_t> processesWith(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& p : fs::directory_iterator("/proc")) {
        const std::string name = p.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environment = readFile(p.path() / "environ");
        std::istringstream entries(environment);
        for (std::string e; std::getline(entries, e, '\0');)
            if (e == entry) found.push_back(std::stoi(name));
    }
    return found;
}

std::vector<std::string> entriesOf(const std::string& nulSeparated) {
    std::vector<std::string> entries;
    std::istringstream in(nulSeparated);
    for (std::string e; std::getline(in, e, '\0');)
        if (e.rfind("KAVENTIR_CLOCK_OFFSET=", 0) != 0) entries.push_back(e);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// On a display without a session bus (a bare X server, ssh -X), SDL's
// D-Bus support would start one (dbus-launch, dbus-daemon) that outlives
// the program. However the run ends, nothing it started is left; the
// emulator gets the program's environment as it came, and the clock's
// offset.
TEST_F(WindowRun, ARunWithoutASessionBusLeavesNoProcessAndHandsOnItsEnvironment) {
    const Ending cases[] = {
        {"Esc", pressing("Escape"), 0},
        {"closing the window", closing(), 129},
        {"SIGTERM", signalling(SIGTERM), 128 + SIGTERM},
        {"Space: the emulator", pressing("space"), 0},
    };
    // An emulator that records the environment it was given.
    std::ofstream(product / "zorimbel.com", std::ios::trunc)
        << "#!/bin/sh\n# KAVENTIR-ZORIMBEL-5.0\ncat /proc/$$/environ > received-environment\n";
    int run = 0;
    for (const Ending& c : cases) {
        const std::string mark =
            "MELQUARD_TEST_RUN=" + std::to_string(::getpid()) + "-" + std::to_string(++run);
        start({mark});
        const std::string id = window();
        ASSERT_FALSE(id.empty()) << "case=" << c.name << ": no window";
        c.end(id);
        EXPECT_EQ(exitStatus(5s), c.expected) << "case=" << c.name;
        // What the run started, it started with its window: look a moment
        // after the end, and end what is found (it is this test's).
        std::this_thread::sleep_for(300ms);
        std::string left;
        for (const pid_t p : processesWith(mark)) {
            std::string name = readFile("/proc/" + std::to_string(p) + "/comm");
            if (!name.empty()) name.pop_back();
            left += " " + std::to_string(p) + " (" + name + ")";
            ::kill(p, SIGKILL);
        }
        EXPECT_EQ(left, "") << "case=" << c.name << ": left running";
    }
    ASSERT_TRUE(written("received-environment")) << readFile(product / "stdout.txt");
    EXPECT_EQ(entriesOf(readFile(product / "received-environment")),
              entriesOf(readFile(product / "given-environment")));
    EXPECT_NE(readFile(product / "received-environment").find("KAVENTIR_CLOCK_OFFSET="),
              std::string::npos);
}

// The processes connected to the bus at `address`.
std::vector<pid_t> busClients(const std::string& address) {
    const std::string send = "dbus-send --bus=" + address +
                             " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                             "org.freedesktop.DBus.";
    std::vector<pid_t> pids;
    std::istringstream names(output(send + "ListNames 2>/dev/null"));
    for (std::string word; names >> word;) {
        if (word.rfind("\":", 0) != 0) continue;
        std::istringstream reply(
            output(send + "GetConnectionUnixProcessID string:" + word + " 2>/dev/null"));
        for (std::string w; reply >> w;)
            if (w == "uint32" && reply >> w) pids.push_back(std::stoi(w));
    }
    return pids;
}

// Where there is a session bus, named or at the user's runtime directory,
// SDL uses it as it would.
TEST_F(WindowRun, ASessionBusThatIsThereIsUsed) {
    if (!onPath("dbus-daemon") || !onPath("dbus-send")) GTEST_SKIP() << "no dbus-daemon, dbus-send";
    const fs::path runtime = product / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string address = "unix:path=" + (runtime / "bus").string();
    const OwnedProcess bus([&] {
        display_servers::quietStandardStreams();
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork",
                 ("--address=" + address).c_str(), static_cast<char*>(nullptr));
    });
    for (const auto end = Clock::now() + deadline;
         !fs::exists(runtime / "bus") && Clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    struct Case {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"named", {"DBUS_SESSION_BUS_ADDRESS=" + address}},
        {"the user's bus", {"XDG_RUNTIME_DIR=" + runtime.string()}},
    };
    for (const Case& c : cases) {
        start(c.environment);
        const std::string id = window();
        ASSERT_FALSE(id.empty()) << "case=" << c.name << ": no window";
        const std::vector<pid_t> clients = busClients(address);
        EXPECT_NE(std::find(clients.begin(), clients.end(), pid), clients.end())
            << "case=" << c.name;
        keys(id, std::string(throughTheNotice) + " Escape");
        EXPECT_EQ(exitStatus(), 0) << "case=" << c.name;
    }
}

TEST_F(WindowRun, WaitingWakesOnlyForTheBlinkAndAHiddenWindowNotAtAll) {
    start();
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    keys(id, throughTheNotice);
    std::this_thread::sleep_for(500ms);
    // The settings screen's cursor blinks: a frame at each phase turn,
    // 320 ms apart, and nothing else; each frame waits once more, for the X
    // server to have taken the picture.
    const auto perSecond = [this] {
        const long before = voluntarySwitches(pid);
        std::this_thread::sleep_for(2s);
        return (voluntarySwitches(pid) - before) / 2.0;
    };
    EXPECT_LE(perSecond(), 2 * 1000.0 / 320 + 1) << "while the cursor blinks";
    xdotool("windowunmap --sync " + id);
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(perSecond(), 0.5) << "while the window is hidden";
    xdotool("windowmap --sync " + id);
    keys(id, "Escape");
    EXPECT_EQ(exitStatus(), 0);
}

// Whatever SDL does, an ending signal ends the program within a second:
// here SDL waits in a request of the blink's frame on an X server that
// the test has stopped (as it once waited in a full-screen change without
// a window manager), and never returns to the program's own wait.
TEST_F(WindowRun, AnEndingSignalEndsTheProgramWhileSdlWaitsOnTheServer) {
    start();
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    keys(id, throughTheNotice);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(::kill(display->pid(), SIGSTOP), 0);
    // A blink turn or two: a frame, and SDL's wait for the server.
    std::this_thread::sleep_for(800ms);
    ::kill(pid, SIGTERM);
    const auto sent = Clock::now();
    const std::optional<int> status = exitStatus(3s);
    const auto took = Clock::now() - sent;
    ::kill(display->pid(), SIGCONT);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_LT(took, 1500ms);
}

// Each key's frame shows its own cells in both blink phases: a screen seen
// before and left shows again as it was, and nothing of the screen between.
TEST_F(WindowRun, EveryFrameShowsItsOwnCellsInBothBlinkPhases) {
    start();
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    keys(id, std::string(throughTheNotice) + " Right");
    std::this_thread::sleep_for(500ms);
    const std::vector<Picture> right = pictures(id);
    ASSERT_EQ(right.size(), 2u) << "the cursor's option blinks: two pictures";
    keys(id, "Left");
    ASSERT_TRUE(waitShowing(id, right, false)) << "Left changed nothing in the window";
    std::this_thread::sleep_for(300ms);
    const std::vector<Picture> left = pictures(id);
    ASSERT_EQ(left.size(), 2u);
    for (const Picture& p : left)
        EXPECT_EQ(std::find(right.begin(), right.end(), p), right.end())
            << "a phase of the screen before Left";
    keys(id, "Right");
    ASSERT_TRUE(waitShowing(id, right, true)) << "Right again did not bring back its screen";
    std::this_thread::sleep_for(300ms);
    // The phases in either order: which one shows first depends on when
    // the looking starts.
    const std::vector<Picture> again = pictures(id);
    EXPECT_TRUE(again.size() == right.size() &&
                std::is_permutation(again.begin(), again.end(), right.begin()))
        << "both phases of the screen after Right, as they were";
    keys(id, "Escape");
    EXPECT_EQ(exitStatus(), 0);
}

// Xlib's flush before a wait also reads what has come in: an event read so
// is in the program, not on the connection, and a wait on the descriptor
// would sleep past it (a key seen only at the next blink turn, or, on the
// notice, at the next event of any kind).
TEST_F(WindowRun, AnEventTheFlushTakesInIsNotLeftForTheNextWake) {
    // SDL in this process, on the test's display; the other tests' programs
    // find the environment as it was.
    struct Environment {
        std::vector<std::pair<std::string, std::optional<std::string>>> before;
        void set(const char* name, const std::string& value) {
            const char* was = std::getenv(name);
            before.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            ::setenv(name, value.c_str(), 1);
        }
        ~Environment() {
            for (const auto& [name, value] : before)
                value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    } environment;
    environment.set("DISPLAY", display->name());
    environment.set("SDL_VIDEODRIVER", "x11");
    static Sdl::Library sdl;
    std::string why;
    ASSERT_TRUE(Sdl::load(sdl, why)) << why;
    ASSERT_EQ(sdl.SDL_Init(SDL_INIT_VIDEO), 0) << sdl.SDL_GetError();
    SDL_Window* shown = sdl.SDL_CreateWindow("flush", 0, 0, 100, 100, 0);
    ASSERT_NE(shown, nullptr) << sdl.SDL_GetError();
    const DisplayConnection::Connection connection = DisplayConnection::of(sdl, shown);
    ASSERT_GE(connection.fd, 0);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(sdl.SDL_GetWindowWMInfo(shown, &info));
    const auto pumpAll = [&] {
        for (const auto end = Clock::now() + 300ms; Clock::now() < end;
             std::this_thread::sleep_for(20ms)) {
            SDL_Event event;
            while (sdl.SDL_PollEvent(&event)) {
            }
        }
    };
    pumpAll();
    EXPECT_FALSE(DisplayConnection::flush(connection)) << "nothing has come";

    // Another client sends the window an event, as the server sends a key.
    const Xlib* x = xlib();
    ASSERT_NE(x, nullptr);
    ::Display* other = x->open(display->name().c_str());
    ASSERT_NE(other, nullptr);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = info.info.x11.window;
    e.xclient.format = 32;
    x->send(other, info.info.x11.window, False, NoEventMask, &e);
    x->sync(other, False);
    pollfd in{connection.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&in, 1, 5000), 1) << "the event did not come";
    EXPECT_TRUE(DisplayConnection::flush(connection)) << "the event the flush read in";
    x->close(other);
    sdl.SDL_DestroyWindow(shown);
    sdl.SDL_Quit();
}

// A display that the check finds but that does not answer SDL at first:
// SDL would go on to its offscreen driver, and the program would wait in a
// window nobody sees. The window opens once the display answers, within a
// second; where it never does, the program says so and ends with 1.
TEST_F(WindowRun, ADisplayThatAnswersLateGetsTheWindowAndOneThatNeverDoesTheMessage) {
    {
        // The check's first two connections: it tries again within its
        // second, as for a server at its limit of clients.
        RefusingDisplay late(display->name(), 2);
        ASSERT_FALSE(late.name().empty());
        start({"DISPLAY=" + late.name()});
        const std::string id = window();
        ASSERT_FALSE(id.empty()) << "answering late: no window; stderr: "
                                 << readFile(product / "stderr.txt");
        keys(id, std::string(throughTheNotice) + " Escape");
        EXPECT_EQ(exitStatus(), 0) << "answering late";
    }
    RefusingDisplay never(display->name(), 0);
    start({"DISPLAY=" + never.name(), "KAVENTIR_DISPLAY=window"});
    EXPECT_EQ(exitStatus(5s), 1) << "never answering";
    EXPECT_EQ(readFile(product / "stderr.txt"),
              "melquard.exe: cannot open a window: DISPLAY=" + never.name() +
                  ": the X server at /tmp/.X11-unix/X" + never.name().substr(1) +
                  " closed every connection unanswered\n");
}

// Sockets where no display server listens, and an X server that has hung:
// SDL would crash in the first (Wayland) or wait for ever in the second.
// The window is refused within the check's second, for the check's reason.
TEST_F(WindowRun, ASocketWithoutADisplayServerGivesTheMessageWithinASecond) {
    const std::string wayland = (product / "wayland-0").string();
    const std::string xSocket = "/tmp/.X11-unix/X" + display->name().substr(1);
    const std::string notWayland = "what listens at " + wayland + " is no Wayland compositor\n";
    struct Case {
        const char* name;
        std::optional<Conduct> conduct;  // none: the socket is the test's Xvfb's
        bool x;
        std::string why;
    } cases[] = {
        {"Wayland: a socket that closes at once", Conduct::closes, false, notWayland},
        {"Wayland: an X server's socket", std::nullopt, false,
         "what listens at " + xSocket + " is no Wayland compositor\n"},
        {"Wayland: garbage", Conduct::garbage, false, notWayland},
        {"Wayland: a compositor that never answers", Conduct::silent, false,
         "the Wayland compositor at " + wayland + " did not answer within a second\n"},
        {"X: a server that never answers", Conduct::silent, true, ""},
    };
    for (const Case& c : cases) {
        std::optional<fake_display::Server> server;
        std::vector<std::string> environment = {"KAVENTIR_DISPLAY=window"};
        std::string expected = "melquard.exe: cannot open a window: ";
        if (c.x) {
            int n = 59000 + ::getpid() % 400;
            for (; n < 59999; ++n) {
                server.emplace(
                    fake_display::UnixSocket{"/tmp/.X11-unix/X" + std::to_string(n), true},
                    *c.conduct);
                if (*server) break;
            }
            environment.push_back("DISPLAY=:" + std::to_string(n));
            expected += "DISPLAY=:" + std::to_string(n) + ": the X server at /tmp/.X11-unix/X" +
                        std::to_string(n) + " did not answer within a second\n";
        } else {
            if (c.conduct) server.emplace(fake_display::UnixSocket{wayland}, *c.conduct);
            environment.push_back("DISPLAY=");
            environment.push_back("WAYLAND_DISPLAY=" + (c.conduct ? wayland : xSocket));
            expected += "WAYLAND_DISPLAY=" + (c.conduct ? wayland : xSocket) + ": " + c.why;
        }
        ASSERT_TRUE(!server || *server) << "case=" << c.name;
        const auto started = Clock::now();
        start(environment);
        EXPECT_EQ(exitStatus(5s), 1) << "case=" << c.name;
        EXPECT_LT(Clock::now() - started, 2s) << "case=" << c.name;
        EXPECT_EQ(readFile(product / "stderr.txt"), expected) << "case=" << c.name;
    }
}

TEST_F(WindowRun, LinesAfterTheLastScreenStayInTheWindowUntilAKey) {
    // A DOS program and no DOSBox on the PATH: the start fails with lines
    // that a terminal would show below the screen.
    {
        std::ofstream(product / "zorimbel.com", std::ios::binary | std::ios::trunc)
            << "KAVENTIR-ZORIMBEL-5.0\r\n";
    }
    fs::permissions(product / "zorimbel.com", fs::perms::owner_all);
    start({"PATH=/nonexistent"});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    keys(id, std::string(throughTheNotice) + " space");
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(exitStatus(0ms).has_value()) << "the window went before the lines could be read";
    EXPECT_EQ(readFile(product / "stdout.txt"), "")
        << "the lines went to the window, not the output";
    keys(id, "Return");
    EXPECT_EQ(exitStatus(), 255);
}

TEST_F(WindowRun, ATerminalRunLoadsNoSdlEvenWithADisplayAtHand) {
    startInTerminal({});
    ASSERT_TRUE(session->reachSettings()) << e2e::describe(session->outcome());
    const std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("SDL"), std::string::npos);
    EXPECT_EQ(maps.find("libX11"), std::string::npos);
    EXPECT_EQ(xdotool("search --pid " + std::to_string(pid) + " --name KAVENTIR"), "");
}

TEST_F(WindowRun, TheDisplayIsChosenByTheTerminalAndKaventirDisplay) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        bool window;
    } cases[] = {
        {"a dumb terminal: the window", {"TERM=dumb"}, true},
        {"KAVENTIR_DISPLAY=window in a terminal", {"KAVENTIR_DISPLAY=window"}, true},
        {"KAVENTIR_DISPLAY=terminal in a dumb terminal",
         {"TERM=dumb", "KAVENTIR_DISPLAY=terminal"},
         false},
        {"another value is no request", {"KAVENTIR_DISPLAY=Window"}, false},
    };
    for (const Case& c : cases) {
        startInTerminal(c.environment);
        if (c.window) {
            const std::string id = window();
            ASSERT_FALSE(id.empty()) << "case=" << c.name << ": no window";
            keys(id, std::string(throughTheNotice) + " Escape");
        } else {
            ASSERT_TRUE(session->reachSettings()) << "case=" << c.name;
            session->type("\x1b");
        }
        ASSERT_TRUE(session->waitForExit()) << "case=" << c.name;
        EXPECT_TRUE(session->outcome()->exited && session->outcome()->code == 0)
            << "case=" << c.name;
        session.reset();
        pid = -1;
    }
}

TEST_F(WindowRun, WithoutATerminalOrAReachableDisplayOneLineAndStatusOne) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string line;
    } cases[] = {
        {"no display", {"DISPLAY="}, "melquard.exe: needs a terminal (80 \xC3\x97 24 or larger)\n"},
        {"a display nobody answers on",
         {"DISPLAY=:59999"},
         "melquard.exe: needs a terminal (80 \xC3\x97 24 or larger)\n"},
        {"the window asked for, no display",
         {"DISPLAY=:59999", "KAVENTIR_DISPLAY=window"},
         "melquard.exe: cannot open a window: DISPLAY=:59999: no X server at /tmp/.X11-unix/X59999\n"},
    };
    for (const Case& c : cases) {
        start(c.environment);
        EXPECT_EQ(exitStatus(), 1) << "case=" << c.name;
        EXPECT_EQ(readFile(product / "stderr.txt"), c.line) << "case=" << c.name;
        EXPECT_FALSE(written("parm.dat")) << "case=" << c.name;
    }
}

}  // namespace
#endif
