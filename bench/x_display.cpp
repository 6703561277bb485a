/*
 * Starts the helper processes of a benchmark run, Xvfb and dbus-daemon, and drives the X display
 * as a client. Both constructors fork, let the child report its display number or address through
 * a pipe, and throw if nothing arrives, so a finished object has a server that answered. The
 * client then connects by the display's name, finds a window through its map event and process id,
 * and passes that id to the calls that read, focus or hide it. Calls that wait for a window take
 * events off the one connection they share, so an event read by one is gone for the next.
 */
#include "x_display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "program_session.h"

// Last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench {

namespace {

// Errors of requests on a window that has gone (or is not mapped): the
// request's answer says so; Xlib's own handler would end the benchmark.
int ignoreError(::Display*, XErrorEvent*) { return 0; }

::Display* x(void* display) { return static_cast<::Display*>(display); }

// The keysym of a key the benchmark types, and whether it needs Shift.
std::pair<KeySym, bool> keysymOf(const Key& key) {
    switch (key.name) {
        case KeyName::right: return {XK_Right, false};
        case KeyName::left: return {XK_Left, false};
        case KeyName::up: return {XK_Up, false};
        case KeyName::down: return {XK_Down, false};
        case KeyName::enter: return {XK_Return, false};
        case KeyName::character: {
            const char c = static_cast<char>(key.character);
            const char name[2] = {c, '\0'};
            // Letters and digits are their own keysym names, so "A" gives XK_A with Shift and "7"
            // gives XK_7 without. Punctuation has spelled-out names ("minus" for '-'), so it finds
            // no symbol here and ends in the throw below.
            const KeySym sym = XStringToKeysym(name);
            if (sym != NoSymbol) return {sym, c >= 'A' && c <= 'Z'};
            break;
        }
        default: break;
    }
    throw std::invalid_argument("no X key for " + key.label());
}

}  // namespace

std::vector<int> cpusToPin(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
    // Counts down from the highest possible CPU: with 0 to 7 allowed and a count of 2 the result
    // is 7, 6.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && static_cast<int>(cpus.size()) < count; --cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    return cpus;
}

void pinTo(int cpu, pid_t pid) {
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(pid, sizeof one, &one);
}

void VirtualDisplay::pin(int cpu) const {
    if (cpu >= 0) return pinTo(cpu, pid_);
    // Free again: the CPUs the benchmark itself may use.
    cpu_set_t allowed;
    // Pid 0 reads the caller's own mask, so "free" means the CPUs the benchmark has at this
    // moment; if it is itself pinned by then, Xvfb gets the same narrow set.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        ::sched_setaffinity(pid_, sizeof allowed, &allowed);
}

SessionBus::SessionBus() {
    if (onPath("dbus-daemon").empty())
        throw Unavailable("dbus-daemon is not installed (Debian: dbus-daemon)");
    int address[2];
    if (::pipe(address) != 0) throw Unavailable("no pipe for dbus-daemon");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(address[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        // The pipe's write end is not close-on-exec, so it stays open in dbus-daemon, which gets
        // its number as text.
        const std::string fd = "--print-address=" + std::to_string(address[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(address[1]);
    // The ten seconds apply to each byte, not to the whole line. If the exec fails, the child's
    // exit closes the last write end and read returns 0, which ends the loop at once; this relies
    // on the parent having closed its own copy above.
    pollfd in{address[0], POLLIN, 0};
    char c;
    while (::poll(&in, 1, 10000) == 1 && ::read(address[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(address[0]);
    if (address_.empty()) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // The destructor does not run for an object whose constructor throws, so the child has to
        // be ended and reaped here.
        pid_ = -1;
        throw Unavailable("dbus-daemon --session did not start");
    }
}

SessionBus::~SessionBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A signal can interrupt the wait; without the retry the child would be left as a zombie.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

VirtualDisplay::VirtualDisplay(int cpu) {
    if (onPath("Xvfb").empty()) throw Unavailable("Xvfb is not installed (Debian: xvfb)");
    int ready[2];
    if (::pipe(ready) != 0) throw Unavailable("no pipe for Xvfb");
    pid_ = ::fork();
    if (pid_ == 0) {
        // Pinned before the exec, which keeps the affinity, so Xvfb runs on this CPU from its
        // first instruction.
        pinTo(cpu);
        ::close(ready[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        // Without a display number Xvfb takes a free one, and writes it
        // once it takes connections.
        const std::string fd = std::to_string(ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    pollfd in{ready[0], POLLIN, 0};
    char c;
    while (::poll(&in, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (number.empty()) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw Unavailable("Xvfb did not start");
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

DisplayClient::DisplayClient(const std::string& name) {
    display_ = XOpenDisplay(name.c_str());
    if (!display_) throw Unavailable("cannot connect to the display " + name);
    // Xlib has one error handler per process, so this covers every connection, not just this one.
    XSetErrorHandler(ignoreError);
    // Map events of the root's direct children arrive through this selection; the XSync below
    // makes sure the server has it before the constructor returns.
    XSelectInput(x(display_), DefaultRootWindow(x(display_)), SubstructureNotifyMask);
    pidAtom_ = XInternAtom(x(display_), "_NET_WM_PID", False);
    // XTEST has no -dev package installed with xdotool, only the library.
    if (void* xtest = ::dlopen("libXtst.so.6", RTLD_NOW))
        fakeKey_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
            ::dlsym(xtest, "XTestFakeKeyEvent"));
    XSync(x(display_), False);
}

DisplayClient::~DisplayClient() {
    if (display_) XCloseDisplay(x(display_));
}

std::optional<WindowId> DisplayClient::waitForWindow(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The queue is emptied before the poll, since events Xlib has already read no longer make
        // the socket readable. Map events of other processes are dropped here.
        while (XPending(x(display_))) {
            XEvent event;
            XNextEvent(x(display_), &event);
            if (event.type != MapNotify) continue;
            const ::Window w = event.xmap.window;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(x(display_), w, pidAtom_, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &count, &after, &value) == Success &&
                value) {
                // Xlib hands out format 32 data as an array of long, even where long has 64 bits,
                // hence the cast to unsigned long.
                const bool mine =
                    format == 32 && count == 1 &&
                    *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid);
                XFree(value);
                if (mine) return w;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd in{ConnectionNumber(x(display_)), POLLIN, 0};
        ::poll(&in, 1, static_cast<int>(left.count()) + 1);
    }
}

bool DisplayClient::waitGone(WindowId window, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // An unmapped window still has attributes, so hiding it does not end this wait. The window is
    // asked again at least about every 5 ms, and the events drained below would otherwise pile up
    // in the queue.
    while (size(window)) {
        if (Clock::now() >= deadline) return false;
        pollfd in{ConnectionNumber(x(display_)), POLLIN, 0};
        ::poll(&in, 1, 5);
        while (XPending(x(display_))) {
            XEvent event;
            XNextEvent(x(display_), &event);
        }
    }
    return true;
}

std::optional<Region> DisplayClient::size(WindowId window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x(display_), window, &a)) return std::nullopt;
    return Region{0, 0, a.width, a.height};
}

std::vector<std::uint32_t> DisplayClient::read(WindowId window, const Region& part) {
    std::vector<std::uint32_t> pixels;
    // The server refuses a part that reaches outside the window, as well as a window that is not
    // viewable; both give the empty result.
    XImage* image = XGetImage(x(display_), window, part.x, part.y, static_cast<unsigned>(part.w),
                              static_cast<unsigned>(part.h), AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.resize(static_cast<std::size_t>(part.w) * static_cast<std::size_t>(part.h));
    // With this layout a row's bytes already are little-endian 0xRRGGBB words and can be copied
    // whole; other layouts go through XGetPixel, one pixel at a time.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                        image->blue_mask == 0xFF;
    for (int row = 0; row < part.h; ++row) {
        std::uint32_t* out =
            pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(part.w);
        if (direct) {
            std::memcpy(out, image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                        static_cast<std::size_t>(part.w) * 4);
            // The fourth byte is padding with no defined value, so it is cleared to let equal
            // colours compare equal.
            for (int column = 0; column < part.w; ++column) out[column] &= 0xFFFFFF;
        } else {
            for (int column = 0; column < part.w; ++column)
                out[column] = static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    return pixels;
}

void DisplayClient::focus(WindowId window) {
    XSetInputFocus(x(display_), window, RevertToPointerRoot, CurrentTime);
    // Waits until the server has handled the request, so keys pressed after this go to the new
    // focus.
    XSync(x(display_), False);
}

Clock::time_point DisplayClient::press(const Key& key) {
    if (!fakeKey_) throw Unavailable("libXtst.so.6 (Debian: libxtst6) is not there to type keys");
    // Throws for an untypable key before anything is sent, so no key is left held down.
    const auto [sym, shift] = keysymOf(key);
    const unsigned code = XKeysymToKeycode(x(display_), sym);
    const unsigned shiftCode = XKeysymToKeycode(x(display_), XK_Shift_L);
    // Taken before the first request, so a latency measured from it includes sending the Shift
    // press.
    const Clock::time_point sent = Clock::now();
    if (shift) fakeKey_(display_, shiftCode, True, 0);
    fakeKey_(display_, code, True, 0);
    fakeKey_(display_, code, False, 0);
    if (shift) fakeKey_(display_, shiftCode, False, 0);
    // The requests sit in Xlib's buffer until flushed; a flush does not wait for an answer, which
    // would delay the caller's measurement.
    XFlush(x(display_));
    return sent;
}

void DisplayClient::hide(WindowId window) {
    XUnmapWindow(x(display_), window);
    XSync(x(display_), False);
}

}  // namespace bench
