#include "runtime/dosbox_keys.h"
#include "runtime/dosbox_keys_internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/clock.h"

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
struct XImage;
// The head of Xlib's XImage, up to the functions that read it.
struct XImageHead {
    int width, height, xoffset, format;
    char* data;
    int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line,
        bits_per_pixel;
    unsigned long red_mask, green_mask, blue_mask;
    char* obdata;
    struct {
        XImage* (*create_image)();
        int (*destroy_image)(XImage*);
        unsigned long (*get_pixel)(XImage*, int, int);
    } f;
};

constexpr int keyPress = 2, keyRelease = 3, createNotify = 16, mapNotify = 19, propertyNotify = 28;
constexpr long keyPressMask = 1L << 0, keyReleaseMask = 1L << 1, structureNotifyMask = 1L << 17,
               substructureNotifyMask = 1L << 19, propertyChangeMask = 1L << 22;
constexpr unsigned long keysymF11 = 0xFFC8;
constexpr Atom cardinal = 6, stringType = 31, wmName = 39;
constexpr int zPixmap = 2;
constexpr unsigned long allPlanes = ~0UL;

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
    int (*XGetGeometry)(Display*, XWindow, XWindow*, int*, int*, unsigned*, unsigned*, unsigned*,
                        unsigned*) = nullptr;
    XBool (*XTranslateCoordinates)(Display*, XWindow, XWindow, int, int, int*, int*,
                                   XWindow*) = nullptr;
    XImage* (*XGetImage)(Display*, XWindow, int, int, unsigned, unsigned, unsigned long,
                         int) = nullptr;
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
        take(l, x.XFlush, "XFlush") && take(l, x.XGetGeometry, "XGetGeometry") &&
        take(l, x.XTranslateCoordinates, "XTranslateCoordinates") &&
        take(l, x.XGetImage, "XGetImage") && take(l, x.XSetErrorHandler, "XSetErrorHandler") &&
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
    // The phosphor wanted: F11's presses from DOSBox's white.
    int presses = 0;
    bool lost = false;
    // DOSBox's window once it takes keys; the presses sent to it, the
    // last one's time and the phosphor shown before it; the next key
    // event's time.
    XWindow window = 0;
    int sent = 0;
    long long pressedAtMs = 0;
    int before = -1;
    unsigned long keyTime = 0;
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

bool runsProgram(WindowKeys& keys, XWindow window) {
    return titleNamesAProgram(property(keys, window, wmName, stringType, 8));
}

template <typename T>
bool holds(const std::vector<T>& list, const T& item) {
    for (const T& i : list)
        if (i == item) return true;
    return false;
}

// What DOSBox's Hercules palettes make of a lit pixel, as F11's presses
// from white: grey (0), amber without blue (1), green alone (2); -1 for
// any other colour.
int phosphorOf(unsigned r, unsigned g, unsigned b) {
    if (r == g && g == b) return 0;
    if (b == 0 && r > g && g > 0) return 1;
    if (r == 0 && b == 0 && g > 0) return 2;
    return -1;
}

// A colour channel of `pixel` under `mask`, scaled to 0..255.
unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / top);
}

// The phosphor the screen shows over `window` (full screen, SDL 1.2 draws
// in a window of its own above it): that of all its lit pixels, -1 when
// none is lit or they differ (another window in front, say).
int phosphorShown(WindowKeys& keys, XWindow window) {
    Xlib& x = keys.x;
    Display* d = keys.display;
    const XWindow root = x.XDefaultRootWindow(d);
    XWindow ignored = 0;
    int left = 0, top = 0, rootLeft = 0, rootTop = 0;
    unsigned width = 0, height = 0, rootWidth = 0, rootHeight = 0, border = 0, depth = 0;
    if (x.XGetGeometry(d, window, &ignored, &left, &top, &width, &height, &border, &depth) == 0 ||
        x.XGetGeometry(d, root, &ignored, &rootLeft, &rootTop, &rootWidth, &rootHeight, &border,
                       &depth) == 0 ||
        !x.XTranslateCoordinates(d, window, root, 0, 0, &left, &top, &ignored))
        return -1;
    // The part of it on the screen: Xlib refuses a picture beyond it.
    const int right = std::min<int>(left + static_cast<int>(width), rootWidth);
    const int bottom = std::min<int>(top + static_cast<int>(height), rootHeight);
    left = std::max(left, 0);
    top = std::max(top, 0);
    if (right <= left || bottom <= top) return -1;
    XImage* shot = x.XGetImage(d, root, left, top, static_cast<unsigned>(right - left),
                               static_cast<unsigned>(bottom - top), allPlanes, zPixmap);
    if (!shot) return -1;
    XImageHead& image = *reinterpret_cast<XImageHead*>(shot);
    int seen = -2;
    for (int row = 0; row < image.height && seen != -1; row += 2)
        for (int column = 0; column < image.width; ++column) {
            const unsigned long pixel = image.f.get_pixel(shot, column, row);
            const unsigned r = channel(pixel, image.red_mask), g = channel(pixel, image.green_mask),
                           b = channel(pixel, image.blue_mask);
            if (r == 0 && g == 0 && b == 0) continue;
            const int kind = phosphorOf(r, g, b);
            if (seen != -2 && kind != seen) {
                seen = -1;
                break;
            }
            seen = kind;
        }
    image.f.destroy_image(shot);
    return seen < 0 ? -1 : seen;
}

// One F11, down and up half a second apart by the events' times, later
// than the last: SDL 1.2 takes a release followed by a press less than
// 2 ms later for a held key's repeat.
void pressF11(WindowKeys& keys, XWindow window) {
    Xlib& x = keys.x;
    const unsigned char code = x.XKeysymToKeycode(keys.display, keysymF11);
    if (code == 0) return;
    for (const int type : {keyPress, keyRelease}) {
        keys.keyTime += 500;
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = keys.display;
        event.xkey.window = window;
        event.xkey.root = x.XDefaultRootWindow(keys.display);
        event.xkey.time = keys.keyTime;
        event.xkey.keycode = code;
        event.xkey.same_screen = 1;
        x.XSendEvent(keys.display, window, 0, type == keyPress ? keyPressMask : keyReleaseMask,
                     &event);
    }
    x.XFlush(keys.display);
}

// Reads what the display sent, until the window of `pid` is mapped and
// its title shows that DOSBox takes keys. False when the connection is
// lost.
bool readEvents(WindowKeys& keys, pid_t pid) {
    Xlib& x = keys.x;
    while (!keys.lost && x.XPending(keys.display) > 0) {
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
        if (keys.window == 0 && candidate != 0 && holds(keys.mapped, candidate) &&
            belongsTo(keys, candidate, pid) && runsProgram(keys, candidate))
            keys.window = candidate;
    }
    if (!keys.lost) x.XFlush(keys.display);
    return !keys.lost;
}

// How often DOSBox's window is looked at until its phosphor is right; how
// long a press may take to show before it is taken for lost (DOSBox
// drops keys now and then while it sets up its screen); the presses sent
// at most, whatever the window shows.
constexpr int lookEveryMs = 100, pressShowsWithinMs = 1500, mostPresses = 8;

// One look at DOSBox's window: F11 once more while its phosphor is not the
// one wanted and the last press has shown, or has had its time. True once
// it is right, or the presses are used up.
bool pressTowards(WindowKeys& keys) {
    const int seen = phosphorShown(keys, keys.window);
    if (seen == keys.presses) return true;
    // Nothing lit (a blank screen) tells nothing yet.
    if (seen < 0) return false;
    const long long now = monotonicMs();
    if (keys.sent > 0 && seen == keys.before && now - keys.pressedAtMs < pressShowsWithinMs)
        return false;
    if (keys.sent >= mostPresses) return true;
    pressF11(keys, keys.window);
    ++keys.sent;
    keys.before = seen;
    keys.pressedAtMs = now;
    return false;
}

// The watching thread: it wakes for the display and for the stop pipe,
// and to look at DOSBox's window once it takes keys, until its phosphor
// is right, the connection is lost, `forMs` have passed or the stop pipe
// closes.
void watch(WindowKeysWatch keys, pid_t pid, int forMs, int stop) {
    const long long until = monotonicMs() + forMs;
    pollfd fds[2] = {{keys->x.XConnectionNumber(keys->display), POLLIN, 0}, {stop, POLLIN, 0}};
    // Events may already be queued (read along with a reply), with none
    // left on the socket: they are looked at before each wait.
    while (readEvents(*keys, pid)) {
        if (keys->window != 0 && pressTowards(*keys)) break;
        const long long left = until - monotonicMs();
        if (left <= 0) break;
        const int wait = keys->window != 0 ? std::min<long long>(left, lookEveryMs) : left;
        const int ready = ::poll(fds, 2, wait);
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

// DOSBox's title reads "Program: DOSBOX" from its start, while its splash
// screen still swallows every key and before its key mapper is set up;
// the title names another program only once the DOS shell runs one (the
// start commands' first, MOUNT), and from then on F11 reaches the mapper.
bool titleNamesAProgram(std::string_view title) {
    const std::size_t at = title.find("Program:");
    if (at == std::string_view::npos) return false;
    const std::size_t name = title.find_first_not_of(' ', at + 8);
    return name != std::string_view::npos && title.substr(name) != "DOSBOX";
}

}  // namespace Runtime
