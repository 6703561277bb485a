// The displays a test starts for the program's window, owned by the test:
// an X server (Xvfb) on a display number it picks, a Wayland compositor
// (sway, headless) in a runtime directory of its own, and a client of the X
// server that types keys as a keyboard does (XTEST) and reads the window
// back. Each server is a child that ends with its object, by its pid,
// whatever the test's outcome (a failed ASSERT, an exception), and with the
// test's process when that is killed (a timeout).
//
// Include it last: Xlib's macros (None, Bool, True) would clash with
// headers that come after it.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace display_servers {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child process of the test's own. `inChild` runs in it after the fork
// and execs (or _exits); the kernel sends the child SIGKILL if the test's
// process dies first. The object ends it (SIGTERM, then SIGKILL after a
// while) and reaps it.
class OwnedProcess {
public:
    OwnedProcess() = default;
    explicit OwnedProcess(const std::function<void()>& inChild) {
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ != 0) return;
        // Set after any change of user in inChild would be cleared by it:
        // inChild sets it again through dieWithParent() where it changes.
        dieWithParent(parent);
        inChild();
        ::_exit(127);
    }
    OwnedProcess(OwnedProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    OwnedProcess& operator=(OwnedProcess&& other) noexcept {
        if (this != &other) {
            end();
            pid_ = std::exchange(other.pid_, -1);
        }
        return *this;
    }
    ~OwnedProcess() { end(); }
    pid_t pid() const { return pid_; }
    explicit operator bool() const { return pid_ > 0; }

    // In the child: dies when the test's process `parent` does.
    static void dieWithParent(pid_t parent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
    }

    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // One the test stopped takes the signal once continued.
        ::kill(pid_, SIGCONT);
        for (const auto until = Clock::now() + 5s;; std::this_thread::sleep_for(5ms)) {
            const pid_t ended = ::waitpid(pid_, nullptr, WNOHANG);
            if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
            if (Clock::now() >= until) {
                ::kill(pid_, SIGKILL);
                while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
                }
                break;
            }
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

inline void quietStandardStreams() {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
}

// Xvfb on a display number it picks; name() is empty when it did not start.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        process_ = OwnedProcess([&] {
            ::close(fds[0]);
            quietStandardStreams();
            // Without a display number Xvfb takes a free one, and writes it
            // once it takes connections.
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
        });
        ::close(fds[1]);
        std::string number;
        pollfd in{fds[0], POLLIN, 0};
        char c;
        while (::poll(&in, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    const std::string& name() const { return name_; }
    pid_t pid() const { return process_.pid(); }

private:
    OwnedProcess process_;
    std::string name_;
};

// sway on its headless backend, without input devices but the virtual
// keyboard that wtype brings, in a runtime directory of its own. sway
// refuses to run as root: as root, it runs as nobody.
class WaylandServer {
public:
    WaylandServer() {
        std::string pattern = (fs::temp_directory_path() / "melquard-wayland-XXXXXX").string();
        runtime_ = ::mkdtemp(pattern.data());
        const bool root = ::getuid() == 0;
        if (root && ::chown(runtime_.c_str(), 65534, 65534) != 0) return;
        // The compositor's repeat delay, for SDL to repeat by, is long: a
        // key that repeats sooner does so by the window's own typematic.
        std::ofstream(runtime_ / "sway.conf") << "output HEADLESS-1 resolution 1920x1200\n"
                                                 "xwayland disable\n"
                                                 "input * repeat_delay 10000\n";
        const pid_t parent = ::getpid();
        process_ = OwnedProcess([&] {
            ::setsid();
            quietStandardStreams();
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(127);
            OwnedProcess::dieWithParent(parent);
            ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            ::setenv("HOME", runtime_.c_str(), 1);
            ::setenv("WLR_BACKENDS", "headless", 1);
            ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
            ::setenv("WLR_RENDERER", "pixman", 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::execlp("sway", "sway", "-c", (runtime_ / "sway.conf").c_str(),
                     static_cast<char*>(nullptr));
        });
        for (const auto end = Clock::now() + 20s; Clock::now() < end && name_.empty();
             std::this_thread::sleep_for(20ms))
            for (const auto& f : fs::directory_iterator(runtime_))
                if (const std::string n = f.path().filename();
                    n.rfind("wayland-", 0) == 0 && n.find('.') == n.npos)
                    name_ = n;
    }
    ~WaylandServer() {
        process_.end();
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }
    // The socket's name (WAYLAND_DISPLAY), empty when sway did not start.
    const std::string& name() const { return name_; }
    const fs::path& runtime() const { return runtime_; }
    // The environment of a client of this compositor, and no X display.
    std::vector<std::string> clientEnvironment() const {
        return {"DISPLAY=", "WAYLAND_DISPLAY=" + name_, "XDG_RUNTIME_DIR=" + runtime_.string()};
    }

private:
    fs::path runtime_;
    OwnedProcess process_;
    std::string name_;
};

// Xlib and XTEST, loaded as the program loads SDL's libraries (the tests
// are not linked with them): the calls the tests make as clients of the
// display. Null where libX11 cannot be loaded.
struct Xlib {
    decltype(&XOpenDisplay) open = nullptr;
    decltype(&XCloseDisplay) close = nullptr;
    decltype(&XInternAtom) atom = nullptr;
    decltype(&XSendEvent) send = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XGetWindowAttributes) attributes = nullptr;
    decltype(&XGetImage) image = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XSetInputFocus) setInputFocus = nullptr;
    decltype(&XStringToKeysym) stringToKeysym = nullptr;
    decltype(&XKeysymToKeycode) keysymToKeycode = nullptr;
    decltype(&XGetKeyboardMapping) keyboardMapping = nullptr;
    decltype(&XFree) free = nullptr;
    // XTEST has no -dev package installed with xdotool, only the library
    // (libxtst6).
    int (*fakeKey)(::Display*, unsigned keycode, Bool press, unsigned long delay) = nullptr;
};
inline const Xlib* xlib() {
    static const std::optional<Xlib> loaded = []() -> std::optional<Xlib> {
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
        void* xtest = ::dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11 || !xtest) return std::nullopt;
        Xlib x;
        const auto take = [](void* library, auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(library, name));
        };
        take(x11, x.open, "XOpenDisplay");
        take(x11, x.close, "XCloseDisplay");
        take(x11, x.atom, "XInternAtom");
        take(x11, x.send, "XSendEvent");
        take(x11, x.sync, "XSync");
        take(x11, x.attributes, "XGetWindowAttributes");
        take(x11, x.image, "XGetImage");
        take(x11, x.setErrorHandler, "XSetErrorHandler");
        take(x11, x.setInputFocus, "XSetInputFocus");
        take(x11, x.stringToKeysym, "XStringToKeysym");
        take(x11, x.keysymToKeycode, "XKeysymToKeycode");
        take(x11, x.keyboardMapping, "XGetKeyboardMapping");
        take(x11, x.free, "XFree");
        take(xtest, x.fakeKey, "XTestFakeKeyEvent");
        return x;
    }();
    return loaded ? &*loaded : nullptr;
}

// Errors of requests on a window that has gone (the program ended on the
// key before): the test goes on; Xlib's own handler would end it.
inline int ignoreXError(::Display*, XErrorEvent*) { return 0; }

// A connection of the test's own to an X display, that types into a
// window as its keyboard would: each key pressed and then released by
// this process, so a program that ends on a key's press leaves nothing held
// on the display for the next one.
class XKeyboard {
public:
    explicit XKeyboard(const std::string& display) : x_(xlib()) {
        if (!x_) return;
        display_ = x_->open(display.c_str());
        if (display_) x_->setErrorHandler(ignoreXError);
    }
    ~XKeyboard() {
        if (!display_) return;
        for (const unsigned code : held_) x_->fakeKey(display_, code, False, 0);
        x_->sync(display_, False);
        x_->close(display_);
    }
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;
    explicit operator bool() const { return display_ != nullptr; }

    // Keys by their X names, as xdotool takes them ("Return shift+i A 4"),
    // `delay` apart; false when one has no key on the keyboard.
    bool type(unsigned long window, const std::string& names,
              std::chrono::milliseconds delay = 30ms) {
        std::istringstream words(names);
        for (std::string name; words >> name;) {
            // Press and release go to the server in one piece: a test held
            // up between them (a busy machine) makes no auto-repeat.
            if (!pressWithoutSync(window, name)) return false;
            release();
            std::this_thread::sleep_for(delay);
        }
        return true;
    }
    // Presses a key (with its modifiers) and holds it until release() or
    // the object's end.
    bool press(unsigned long window, const std::string& name) {
        if (!pressWithoutSync(window, name)) return false;
        x_->sync(display_, False);
        return true;
    }
    // Lets go of every key held, in the reverse order of their presses.
    void release() {
        if (!display_) return;
        for (auto c = held_.rbegin(); c != held_.rend(); ++c) x_->fakeKey(display_, *c, False, 0);
        held_.clear();
        x_->sync(display_, False);
    }

private:
    bool pressWithoutSync(unsigned long window, const std::string& name) {
        if (!display_) return false;
        std::vector<unsigned> codes;
        std::string rest = name;
        for (std::size_t plus; (plus = rest.find('+')) != std::string::npos && plus > 0;) {
            const std::string modifier = rest.substr(0, plus);
            rest = rest.substr(plus + 1);
            const KeySym sym = modifier == "shift"  ? XK_Shift_L
                               : modifier == "ctrl" ? XK_Control_L
                               : modifier == "alt"  ? XK_Alt_L
                                                    : NoSymbol;
            if (sym == NoSymbol) return false;
            codes.push_back(x_->keysymToKeycode(display_, sym));
        }
        const KeySym sym = x_->stringToKeysym(rest.c_str());
        const unsigned code = sym == NoSymbol ? 0 : x_->keysymToKeycode(display_, sym);
        if (code == 0) return false;
        // A capital letter (or what shares a key with another symbol first
        // on it) needs Shift.
        int perCode = 0;
        KeySym* map = x_->keyboardMapping(display_, static_cast<KeyCode>(code), 1, &perCode);
        if (map && perCode > 0 && map[0] != sym)
            codes.push_back(x_->keysymToKeycode(display_, XK_Shift_L));
        if (map) x_->free(map);
        codes.push_back(code);
        // The key goes where the focus is: on the window, as a click gives
        // it.
        x_->setInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
        for (const unsigned c : codes) {
            x_->fakeKey(display_, c, True, 0);
            held_.push_back(c);
        }
        return true;
    }

    const Xlib* x_ = nullptr;
    ::Display* display_ = nullptr;
    std::vector<unsigned> held_;
};

}  // namespace display_servers
