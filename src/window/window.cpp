#include "window/window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "console/clock_set_watch.h"
#include "console/console.h"
#include "console/monitor.h"
#include "console/signals.h"
#include "runtime/clock.h"
#include "runtime/program_start.h"
#include "window/display_connection.h"
#include "window/keys.h"
#include "window/output.h"
#include "window/picture.h"
#include "window/sdl_library.h"
#include "window/session_bus.h"
#include "window/watchdog.h"

namespace Window {

namespace {

constexpr const char* title = "KAVENTIR";
// How long the last screen stays for the user to read when no key is
// pressed.
constexpr int holdMs = 5000;
// How long a display that the check found is given to answer SDL.
constexpr int videoStartMs = 1000;
// The smallest window: the picture at half its size.
constexpr int smallestWidth = WindowPicture::width / 2;
constexpr int smallestHeight = WindowPicture::height / 2 * 3 / 2;

// The window layer's process-wide state, in one place; reset() is its one
// reset.
struct Global {
    bool opened = false;
    Sdl::Library sdl;
    WindowOutput::Output output;
    // Waited on with the signals.
    DisplayConnection::Connection connection;
    // Waited on by the sleep: becomes readable when the host's clock is set.
    int clockSetWatch = -1;
    int beepsSounded = 0;
    WindowPicture::Colours colours{};
    WindowKeys::State keys;
    // Where the display leaves the repeat of held keys to the program.
    WindowKeys::Typematic typematic;
    // What the last frame showed, and whether the window still shows it.
    bool drawn = false;
    bool lost = true;
    Console::Cell shownCells[Console::rowCount][Console::columnCount];
    bool shownBlinkOn = true;
    // The pictures of shownCells in each blink phase (off, on), made whole
    // when first needed and then kept up cell by cell: a blink turn only
    // shows the other one again, a key draws the cells it changed.
    WindowPicture::Pixels pictures[2];
    bool pictured[2] = {false, false};
    std::vector<std::string> lines;
    // The program ends with a message of its own on the screen.
    bool messageShown = false;
    long long blinkEpochMs = 0;
};
Global global;

// The host's monotonic clock, as the runtime reads it.
constexpr auto nowMs = Runtime::monotonicMs;

bool blinkOnNow() { return WindowPicture::blinkOnAt(nowMs() - global.blinkEpochMs); }

bool hiddenOrMinimised() {
    return global.sdl.SDL_GetWindowFlags(global.output.window) &
           (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED);
}

// What the window should show: the model, with the lines after the last
// screen where a terminal would show them.
const WindowPicture::Cells& wantedCells(
    Console::Cell (&withLines)[Console::rowCount][Console::columnCount]) {
    if (global.lines.empty()) return Console::state.cells;
    std::copy(&Console::state.cells[0][0],
              &Console::state.cells[0][0] + Console::rowCount * Console::columnCount,
              &withLines[0][0]);
    WindowPicture::writeLines(withLines, Console::state.row, Console::state.column, global.lines);
    return withLines;
}

// Milliseconds until the next blink phase turns, when that turn would
// change what a visible window shows; -1 otherwise.
int msUntilBlinkTurn() {
    if (!global.opened || hiddenOrMinimised()) return -1;
    Console::Cell withLines[Console::rowCount][Console::columnCount];
    if (!WindowPicture::blinkShows(wantedCells(withLines))) return -1;
    const long long sinceEpoch = nowMs() - global.blinkEpochMs;
    return static_cast<int>(WindowPicture::blinkPhaseMs - sinceEpoch % WindowPicture::blinkPhaseMs);
}

void ringBells() {
    if (global.beepsSounded == Console::state.beeps) return;
    global.beepsSounded = Console::state.beeps;
    DisplayConnection::ringBell(global.connection);
}

// The kept pictures follow the cells: only what changed is drawn.
void followCells(const WindowPicture::Cells& cells) {
    for (const bool phase : {false, true})
        if (global.pictured[phase])
            WindowPicture::update(cells, global.shownCells, phase, global.colours,
                                  global.pictures[phase]);
    std::copy(&cells[0][0], &cells[0][0] + Console::rowCount * Console::columnCount,
              &global.shownCells[0][0]);
}

void draw() {
    ringBells();
    if (hiddenOrMinimised()) return;
    Console::Cell withLines[Console::rowCount][Console::columnCount];
    const WindowPicture::Cells& cells = wantedCells(withLines);
    const bool sameCells =
        global.drawn &&
        std::equal(&cells[0][0], &cells[0][0] + Console::rowCount * Console::columnCount,
                   &global.shownCells[0][0]);
    if (!sameCells) followCells(cells);
    // Where nothing blinks both phases look alike: the one shown stays.
    const bool blinkOn = WindowPicture::blinkShows(cells) ? blinkOnNow() : global.shownBlinkOn;
    if (sameCells && !global.lost && blinkOn == global.shownBlinkOn) return;
    WindowPicture::Pixels& picture = global.pictures[blinkOn];
    if (!global.pictured[blinkOn]) {
        WindowPicture::render(cells, blinkOn, global.colours, picture);
        global.pictured[blinkOn] = true;
    }
    WindowOutput::show(global.output, picture);
    global.shownBlinkOn = blinkOn;
    global.drawn = true;
    global.lost = false;
}

// The display server takes the window away with the connection when the
// process ends or another program replaces it; nothing is left to put
// back. After a stop, whatever ran meanwhile may have covered it.
Signals::Display signalDisplay() {
    Signals::Display display;
    display.takeBack = [] { global.lost = true; };
    display.continued = [] { global.lost = true; };
    return display;
}

void closeWindow() {
    if (!global.opened) return;
    Watchdog::stop();
    Signals::close();
    ClockSetWatch::close(global.clockSetWatch);
    global.clockSetWatch = -1;
    WindowOutput::destroy(global.output);
    global.sdl.SDL_Quit();
    global.opened = false;
}

// Closed, as a terminal that hangs up.
[[noreturn]] void hangUp() { Signals::end(SIGHUP); }

enum class Keys { take, drop };

// A key pressed: its PC key, if it gives one, and the held key's repeat
// where the window makes it. While keys are dropped nothing is held, so
// that a key held through a sleep wakes nothing.
void keyDown(Keys use, const SDL_KeyboardEvent& event, std::vector<std::string>& keys) {
    const SDL_Keysym& k = event.keysym;
    if (!global.connection.repeatsKeys && event.repeat) {
        // SDL's own repeats, made whenever it is asked late: the window's
        // come instead, and the text of SDL's goes with them.
        global.keys.textCounts = false;
        return;
    }
    if (WindowKeys::switchesFullScreen(k.sym, k.mod)) {
        const bool full =
            global.sdl.SDL_GetWindowFlags(global.output.window) & SDL_WINDOW_FULLSCREEN;
        global.sdl.SDL_SetWindowFullscreen(global.output.window,
                                           full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        global.lost = true;
    }
    if (!global.connection.repeatsKeys && use == Keys::take)
        WindowKeys::press(global.typematic, k.sym, nowMs());
    std::string key = WindowKeys::fromKeyDown(global.keys, k.sym, k.mod);
    if (key.empty() || use == Keys::drop) return;
    WindowKeys::gave(global.typematic, key);
    keys.push_back(std::move(key));
}

// Handles every event SDL has, then the held key's repeat when it is due;
// the keys go to `keys`, or nowhere. True when the window was closed.
bool handleEvents(Keys use, std::vector<std::string>& keys) {
    bool closed = false;
    // The text that follows a key-down is what that key gave.
    bool afterKeyDown = false;
    SDL_Event event;
    while (global.sdl.SDL_PollEvent(&event)) {
        const bool textOfKeyDown = afterKeyDown;
        afterKeyDown = false;
        switch (event.type) {
            case SDL_QUIT: closed = true; break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: closed = true; break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED: global.lost = true; break;
                    // The keys go elsewhere: no key stays held here.
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        WindowKeys::release(global.typematic, SDLK_UNKNOWN);
                        break;
                    default: break;
                }
                break;
            case SDL_KEYDOWN:
                keyDown(use, event.key, keys);
                afterKeyDown = true;
                break;
            case SDL_KEYUP: WindowKeys::release(global.typematic, event.key.keysym.sym); break;
            case SDL_TEXTINPUT:
                if (use == Keys::drop) break;
                for (std::string& key : WindowKeys::fromText(global.keys, event.text.text)) {
                    if (textOfKeyDown) WindowKeys::gave(global.typematic, key);
                    keys.push_back(std::move(key));
                }
                break;
            default: break;
        }
    }
    for (std::string& key : WindowKeys::repeatDue(global.typematic, nowMs()))
        if (use == Keys::take) keys.push_back(std::move(key));
    return closed;
}

// Draws what changed and takes in every event, until neither has anything
// left to do; after that the display's connection holds nothing unread, so
// a wait on it wakes for the next event. True when the window was closed.
bool settle(Keys use, std::vector<std::string>& keys) {
    bool closed = false;
    do {
        draw();
        closed = handleEvents(use, keys) || closed;
    } while (global.lost && !hiddenOrMinimised());
    return closed;
}

// Waits up to `timeoutMs` (none: -1) for the display or a signal, or until
// the next blink turn that shows or the held key's next repeat; with
// `watchClock`, also for the host's clock being set, and then true.
bool wait(long long timeoutMs, bool watchClock = false) {
    for (const long long due : {static_cast<long long>(msUntilBlinkTurn()),
                                WindowKeys::msUntilRepeat(global.typematic, nowMs())})
        if (due >= 0 && (timeoutMs < 0 || due < timeoutMs)) timeoutMs = due;
    if (DisplayConnection::flush(global.connection)) timeoutMs = 0;
    pollfd fds[3] = {{global.connection.fd, POLLIN, 0},
                     {Signals::descriptor(), POLLIN, 0},
                     {watchClock ? global.clockSetWatch : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 3, static_cast<int>(std::min<long long>(timeoutMs, INT32_MAX)));
    // The display server has gone: as a hang-up.
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) hangUp();
    return ready > 0 && (fds[2].revents & POLLIN);
}

// SIGPIPE ignored while it lives, and put back as it was after.
struct PipeIgnored {
    struct sigaction before {};
    PipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &before);
    }
    ~PipeIgnored() { ::sigaction(SIGPIPE, &before, nullptr); }
};

// SDL's video on the user's display, X or Wayland. Where neither answers,
// SDL goes on to a driver of no display (offscreen), and the program would
// wait in a window nobody sees; a server too busy to take a connection (its
// queue full) answers a moment later. A driver named in SDL_VIDEODRIVER is
// the user's choice, whatever it is.
bool startVideo(const Sdl::Library& sdl, const char* driver, std::string& why) {
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    const bool chosen = named("SDL_VIDEODRIVER");
    // Where only one kind of display is named, SDL tries that one alone:
    // it neither probes the other (libwayland writes a line to standard
    // error when it finds no compositor) nor goes on to another driver.
    // So does it where only one of them answered the display check: SDL
    // on a socket where no compositor listens may crash.
    const char* only = chosen                                         ? nullptr
                       : driver                                       ? driver
                       : named("DISPLAY") == named("WAYLAND_DISPLAY") ? nullptr
                       : named("DISPLAY")                             ? "x11"
                                                                      : "wayland";
    // A display that closes the connection at once would end the program
    // with SIGPIPE at SDL's first request: while SDL starts, that write
    // fails instead, and the program's own handling comes after.
    const PipeIgnored pipeIgnored;
    const long long deadline = nowMs() + videoStartMs;
    for (;;) {
        // SDL_Quit forgets the hints: set again at every try. The program
        // acts on signals itself, where it waits.
        sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (only) sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, only);
        if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
            why = std::string("the display did not answer SDL: ") + sdl.SDL_GetError();
        } else {
            const char* driver = sdl.SDL_GetCurrentVideoDriver();
            const std::string name = driver ? driver : "";
            if (chosen || name == "x11" || name == "wayland") return true;
            why = "no display answered SDL (it has only its " + name + " driver)";
            sdl.SDL_Quit();
        }
        if (nowMs() >= deadline) return false;
        ::poll(nullptr, 0, 50);
    }
}

}  // namespace

bool built() { return true; }

bool open(std::string& why, const char* driver) {
    if (global.opened) return true;
    global = Global{};
    if (!Sdl::load(global.sdl, why)) return false;
    const Sdl::Library& sdl = global.sdl;
    // For SDL's start alone: no session bus of SDL's own (it would outlive
    // the program).
    const SessionBus::NoAutolaunch noAutolaunch;
    if (!startVideo(sdl, driver, why)) return false;
    SDL_Rect usable{0, 0, 2 * WindowPicture::width, 3 * WindowPicture::height};
    sdl.SDL_GetDisplayUsableBounds(0, &usable);
    const WindowPicture::Rect size = WindowPicture::firstWindowSize(usable.w, usable.h);
    if (!WindowOutput::create(global.output, &global.sdl, title, size.w, size.h,
                              SDL_WINDOW_RESIZABLE, why)) {
        sdl.SDL_Quit();
        return false;
    }
    sdl.SDL_SetWindowMinimumSize(global.output.window, smallestWidth, smallestHeight);
    // Characters come as text. SDL turns text input on by itself only where
    // it sees a keyboard when it starts (on Wayland, a keyboard may come
    // later).
    sdl.SDL_StartTextInput();
    if (!Signals::open(signalDisplay())) {
        why = std::strerror(errno);
        WindowOutput::destroy(global.output);
        sdl.SDL_Quit();
        return false;
    }
    global.connection = DisplayConnection::of(sdl, global.output.window);
    global.clockSetWatch = ClockSetWatch::open();
    Signals::install();
    Watchdog::start(Signals::descriptor());
    global.colours = WindowPicture::coloursOf(Monitor::fromEnvironment(std::getenv));
    // Bells rung before there was a window are not owed to it.
    global.beepsSounded = Console::state.beeps;
    global.blinkEpochMs = nowMs();
    global.opened = true;
    return true;
}

void present() {
    if (!global.opened) return;
    Signals::act();
    draw();
}

void actOnSignals() {
    if (global.opened) Signals::act();
}

void fetchKeys(int waitMs) {
    if (!global.opened) return;
    const bool limited = waitMs >= 0;
    const long long deadline = nowMs() + std::max(waitMs, 0);
    std::vector<std::string> keys;
    for (;;) {
        const bool signalled = Signals::act();
        if (settle(Keys::take, keys)) hangUp();
        if (!keys.empty()) {
            for (std::string& k : keys) Console::typeKey(std::move(k));
            return;
        }
        const long long now = nowMs();
        if (limited ? now >= deadline : signalled) return;
        wait(limited ? deadline - now : -1);
    }
}

int sleep(int ms) {
    const long long start = nowMs();
    if (!global.opened) {
        ::poll(nullptr, 0, std::max(ms, 0));
        return static_cast<int>(nowMs() - start);
    }
    ClockSetWatch::arm(global.clockSetWatch);
    WindowKeys::release(global.typematic, SDLK_UNKNOWN);
    const long long deadline = start + std::max(ms, 0);
    std::vector<std::string> none;
    for (bool woken = false;;) {
        woken = Signals::act() || woken;
        if (settle(Keys::drop, none)) hangUp();
        const long long now = nowMs();
        if (now >= deadline || woken) break;
        // The clock was set: the caller reads it again.
        woken = wait(deadline - now, true);
    }
    return static_cast<int>(nowMs() - start);
}

void showLine(const std::string& line) { global.lines.push_back(line); }

void holdLastScreen() { global.messageShown = true; }

namespace {

// No terminal keeps what the program left to read: the last screen does,
// for a while. Closing the window or a key only ends the wait.
void waitOnLastScreen() {
    const long long deadline = nowMs() + holdMs;
    std::vector<std::string> keys;
    for (;;) {
        Signals::act();
        const bool closed = settle(Keys::take, keys);
        const long long now = nowMs();
        if (closed || !keys.empty() || now >= deadline) break;
        wait(deadline - now);
    }
}

}  // namespace

void close() {
    if (!global.opened) return;
    // Where it was, for the emulator's window; Wayland tells no position.
    const char* driver = global.sdl.SDL_GetCurrentVideoDriver();
    Runtime::SettingsWindow place{
        driver && std::strcmp(driver, "x11") == 0, 0, 0,
        (global.sdl.SDL_GetWindowFlags(global.output.window) & SDL_WINDOW_FULLSCREEN) != 0};
    global.sdl.SDL_GetWindowPosition(global.output.window, &place.x, &place.y);
    Runtime::setSettingsWindow(place);
    if (!global.lines.empty() || global.messageShown) {
        waitOnLastScreen();
    } else {
        present();
    }
    closeWindow();
}

void reset() {
    closeWindow();
    global = Global{};
}

}  // namespace Window
