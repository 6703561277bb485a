#include "runtime/dosbox_keys.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Runtime {

namespace {

// The part of Xlib's interface used here, as libX11.so.6 has had it since
// X11R6: the program is built without X's headers and loads the library
// only when DOSBox starts on an X display.
using Display = struct XDisplayOpaque;
using XWindow = unsigned long;
using Atom = unsigned long;
using XTime = unsigned long;
using XBool = int;

struct XAnyEvent {
    int type;
    unsigned long serial;
    XBool send_event;
    Display* display;
    XWindow window;
};
struct XCreateWindowEvent {
    int type;
    unsigned long serial;
    XBool send_event;
    Display* display;
    XWindow parent;
    XWindow window;
    int x, y, width, height, border_width;
    XBool override_redirect;
};
struct XMapEvent {
    int type;
    unsigned long serial;
    XBool send_event;
    Display* display;
    XWindow event;
    XWindow window;
    XBool override_redirect;
};
struct XPropertyEvent {
    int type;
    unsigned long serial;
    XBool send_event;
    Display* display;
    XWindow window;
    Atom atom;
    XTime time;
    int state;
};
struct XKeyEvent {
    int type;
    unsigned long serial;
    XBool send_event;
    Display* display;
    XWindow window, root, subwindow;
    XTime time;
    int x, y, x_root, y_root;
    unsigned int state, keycode;
    XBool same_screen;
};
union XEvent {
    int type;
    XAnyEvent xany;
    XCreateWindowEvent xcreatewindow;
    XMapEvent xmap;
    XPropertyEvent xproperty;
    XKeyEvent xkey;
    long pad[24];
};
struct XErrorEvent;

constexpr int keyPress = 2, keyRelease = 3, createNotify = 16, mapNotify = 19, propertyNotify = 28;
constexpr long keyPressMask = 1L << 0, keyReleaseMask = 1L << 1, structureNotifyMask = 1L << 17,
               substructureNotifyMask = 1L << 19, propertyChangeMask = 1L << 22;
constexpr unsigned long keysymF11 = 0xFFC8;
constexpr Atom cardinal = 6, stringType = 31, wmName = 39;

struct Xlib {
    void* library = nullptr;
    Display* (*XOpenDisplay)(const char*) = nullptr;
    int (*XCloseDisplay)(Display*) = nullptr;
    XWindow (*XDefaultRootWindow)(Display*) = nullptr;
    int (*XSelectInput)(Display*, XWindow, long) = nullptr;
    int (*XConnectionNumber)(Display*) = nullptr;
    int (*XPending)(Display*) = nullptr;
    int (*XNextEvent)(Display*, XEvent*) = nullptr;
    Atom (*XInternAtom)(Display*, const char*, XBool) = nullptr;
    int (*XGetWindowProperty)(Display*, XWindow, Atom, long, long, XBool, Atom, Atom*, int*,
                              unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*XFree)(void*) = nullptr;
    unsigned char (*XKeysymToKeycode)(Display*, unsigned long) = nullptr;
    int (*XSendEvent)(Display*, XWindow, XBool, long, XEvent*) = nullptr;
    int (*XFlush)(Display*) = nullptr;
    int (*(*XSetErrorHandler)(int (*)(Display*, XErrorEvent*)))(Display*, XErrorEvent*) = nullptr;
    int (*(*XSetIOErrorHandler)(int (*)(Display*)))(Display*) = nullptr;
    void (*XSetIOErrorExitHandler)(Display*, void (*)(Display*, void*), void*) = nullptr;
};

// A window that is gone by the time it is asked about is no fault here;
// Xlib's default handlers would end this process.
int ignoreError(Display*, XErrorEvent*) { return 0; }
int ignoreIOError(Display*) { return 0; }
void keepRunning(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

template <typename F>
bool take(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

bool load(Xlib& x) {
    x.library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x.library) return false;
    void* l = x.library;
    // Without the exit handler (libX11 before 1.7) a lost connection would
    // end this process, and DOSBox with it.
    const bool all =
        take(l, x.XOpenDisplay, "XOpenDisplay") && take(l, x.XCloseDisplay, "XCloseDisplay") &&
        take(l, x.XDefaultRootWindow, "XDefaultRootWindow") &&
        take(l, x.XSelectInput, "XSelectInput") &&
        take(l, x.XConnectionNumber, "XConnectionNumber") && take(l, x.XPending, "XPending") &&
        take(l, x.XNextEvent, "XNextEvent") && take(l, x.XInternAtom, "XInternAtom") &&
        take(l, x.XGetWindowProperty, "XGetWindowProperty") && take(l, x.XFree, "XFree") &&
        take(l, x.XKeysymToKeycode, "XKeysymToKeycode") && take(l, x.XSendEvent, "XSendEvent") &&
        take(l, x.XFlush, "XFlush") && take(l, x.XSetErrorHandler, "XSetErrorHandler") &&
        take(l, x.XSetIOErrorHandler, "XSetIOErrorHandler") &&
        take(l, x.XSetIOErrorExitHandler, "XSetIOErrorExitHandler");
    if (!all) {
        ::dlclose(x.library);
        x.library = nullptr;
    }
    return all;
}

}  // namespace

// Used by one thread at a time: the one that connects, then the one that
// watches; `stop` alone is the caller's.
struct WindowKeys {
    Xlib x;
    Display* display = nullptr;
    Atom pidAtom = 0;
    int presses = 0;
    bool lost = false;
    bool done = false;
    // The windows made since the watch began, and which of them are mapped.
    std::vector<XWindow> made;
    std::vector<XWindow> mapped;
    // The write end of the watching thread's stop pipe; closed, it stops
    // the thread (a write could raise SIGPIPE once the thread has gone).
    int stop = -1;
};

namespace {

constexpr int answerMs = 500;

// By the last owner, the caller or a thread that has done with Xlib; a
// thread stuck in Xlib keeps the connection open, and it goes with the
// process.
void end(WindowKeys* keys) {
    if (keys->display) keys->x.XCloseDisplay(keys->display);
    // The library stays loaded: its handlers were installed process-wide.
    delete keys;
}

// Starts `work` on a detached thread with every signal blocked: the
// caller's signals stay its own (a thread of this process must never take
// a signal meant for it, nor end it with one such as SIGPIPE).
bool aside(std::function<void()> work) {
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

// The connection and the watch on the top-level windows (a window
// manager puts a frame around them afterwards; the window itself stays
// the one to send keys to). Signals stay held meanwhile, for the caller.
void connect(const WindowKeysWatch& keys, const std::string& display, int done) {
    Xlib& x = keys->x;
    Display* d = x.XOpenDisplay(display.c_str());
    if (d) {
        x.XSetIOErrorExitHandler(d, keepRunning, &keys->lost);
        keys->pidAtom = x.XInternAtom(d, "_NET_WM_PID", 0);
        x.XSelectInput(d, x.XDefaultRootWindow(d), substructureNotifyMask);
        x.XFlush(d);
        keys->display = d;
    }
    const char byte = d ? 'y' : 'n';
    while (::write(done, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(done);
}

}  // namespace

WindowKeysWatch watchForWindow(const std::string& display, int presses, std::string& why) {
    WindowKeysWatch keys(new WindowKeys, end);
    keys->presses = presses;
    if (!load(keys->x)) {
        why = "libX11.so.6 (1.7 or newer) cannot be loaded";
        return nullptr;
    }
    keys->x.XSetErrorHandler(ignoreError);
    keys->x.XSetIOErrorHandler(ignoreIOError);
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0) {
        why = "no pipe";
        return nullptr;
    }
    // A connection whose server stalls would wait for ever: it is made
    // aside, and left to itself when it takes too long.
    if (!aside([keys, display, reply = done[1]] { connect(keys, display, reply); })) {
        for (const int fd : done) ::close(fd);
        why = "no thread";
        return nullptr;
    }
    pollfd answer{done[0], POLLIN, 0};
    char byte = 'n';
    const bool answered = ::poll(&answer, 1, answerMs) == 1 && ::read(done[0], &byte, 1) == 1;
    ::close(done[0]);
    if (!answered || byte != 'y') {
        why = "DISPLAY=" + display +
              (answered ? " refused Xlib's connection" : " did not answer Xlib");
        return nullptr;
    }
    return keys;
}

namespace {

// The window's property `atom` of `type` in 32 bits (a long each) or 8.
std::string property(WindowKeys& keys, XWindow window, Atom atom, Atom type, int format) {
    Atom got = 0;
    int gotFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    std::string text;
    if (keys.x.XGetWindowProperty(keys.display, window, atom, 0, 64, 0, type, &got, &gotFormat,
                                  &count, &after, &value) == 0 &&
        value && got == type && gotFormat == format)
        text.assign(reinterpret_cast<const char*>(value),
                    format == 32 ? count * sizeof(long) : count);
    if (value) keys.x.XFree(value);
    return text;
}

bool belongsTo(WindowKeys& keys, XWindow window, pid_t pid) {
    const std::string value = property(keys, window, keys.pidAtom, cardinal, 32);
    return value.size() == sizeof(long) &&
           static_cast<pid_t>(*reinterpret_cast<const long*>(value.data())) == pid;
}

// DOSBox names the DOS program in its window's title once the DOS shell
// runs it: by then it takes keys, and its machine is set up (a key before
// would be lost, or its phosphor set back).
bool runsProgram(WindowKeys& keys, XWindow window) {
    return property(keys, window, wmName, stringType, 8).find("Program:") != std::string::npos;
}

template <typename T>
bool holds(const std::vector<T>& list, const T& item) {
    for (const T& i : list)
        if (i == item) return true;
    return false;
}

// F11 down and up, a press at a time, half a second apart by the events'
// times: SDL 1.2 takes a release followed by a press less than 2 ms later
// for a held key's repeat.
void pressF11(WindowKeys& keys, XWindow window) {
    Xlib& x = keys.x;
    const unsigned char code = x.XKeysymToKeycode(keys.display, keysymF11);
    if (code == 0) return;
    for (int i = 0; i < keys.presses; ++i) {
        for (const int type : {keyPress, keyRelease}) {
            XEvent event{};
            event.xkey.type = type;
            event.xkey.display = keys.display;
            event.xkey.window = window;
            event.xkey.root = x.XDefaultRootWindow(keys.display);
            event.xkey.time = static_cast<XTime>(1000 * (i + 1) + (type == keyRelease ? 500 : 0));
            event.xkey.keycode = code;
            event.xkey.same_screen = 1;
            x.XSendEvent(keys.display, window, 0, type == keyPress ? keyPressMask : keyReleaseMask,
                         &event);
        }
    }
    x.XFlush(keys.display);
}

// Reads what the display sent; once the window of `pid` is mapped, presses
// the keys in it. False when that is done, or the connection is lost.
bool readEvents(WindowKeys& keys, pid_t pid) {
    Xlib& x = keys.x;
    while (!keys.done && !keys.lost && x.XPending(keys.display) > 0) {
        XEvent event{};
        x.XNextEvent(keys.display, &event);
        XWindow candidate = 0;
        if (event.type == createNotify) {
            // Its map and its properties from now on; those it has already
            // are read at once below.
            const XWindow w = event.xcreatewindow.window;
            keys.made.push_back(w);
            x.XSelectInput(keys.display, w, structureNotifyMask | propertyChangeMask);
            candidate = w;
        } else if (event.type == mapNotify && holds(keys.made, event.xmap.window)) {
            keys.mapped.push_back(event.xmap.window);
            candidate = event.xmap.window;
        } else if (event.type == propertyNotify &&
                   (event.xproperty.atom == keys.pidAtom || event.xproperty.atom == wmName)) {
            candidate = event.xproperty.window;
        }
        if (candidate != 0 && holds(keys.mapped, candidate) && belongsTo(keys, candidate, pid) &&
            runsProgram(keys, candidate)) {
            pressF11(keys, candidate);
            keys.done = true;
        }
    }
    if (!keys.lost) x.XFlush(keys.display);
    return !keys.done && !keys.lost;
}

long long nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// The watching thread: it wakes for the display and for the stop pipe
// alone, until the keys are pressed, the connection is lost, `forMs` have
// passed or the stop pipe closes.
void watch(WindowKeysWatch keys, pid_t pid, int forMs, int stop) {
    const long long until = nowMs() + forMs;
    pollfd fds[2] = {{keys->x.XConnectionNumber(keys->display), POLLIN, 0}, {stop, POLLIN, 0}};
    // Events may already be queued (read along with a reply), with none
    // left on the socket: they are looked at before each wait.
    while (readEvents(*keys, pid)) {
        const long long left = until - nowMs();
        if (left <= 0) break;
        const int ready = ::poll(fds, 2, static_cast<int>(left));
        if ((ready < 0 && errno != EINTR) || (ready > 0 && fds[1].revents != 0)) break;
    }
    ::close(stop);
}

}  // namespace

void pressWhenShown(const WindowKeysWatch& keys, pid_t pid, int forMs) {
    int stop[2];
    if (keys->stop >= 0 || ::pipe2(stop, O_CLOEXEC) != 0) return;
    if (!aside([keys, pid, forMs, read = stop[0]] { watch(keys, pid, forMs, read); })) {
        for (const int fd : stop) ::close(fd);
        return;
    }
    keys->stop = stop[1];
}

void stopPressing(WindowKeys& keys) {
    if (keys.stop < 0) return;
    ::close(keys.stop);
    keys.stop = -1;
}

}  // namespace Runtime
