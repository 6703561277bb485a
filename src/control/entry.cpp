#include "control/entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "terminal/terminal.h"
#include "control/main_sequence.h"
#include "control/process.h"
#include "runtime/display_reach.h"
#include "runtime/host.h"
#include "runtime/program_start.h"
#include "window/window.h"

namespace {

// KAVENTIR_DISPLAY asks for one display from anywhere; any other value is
// no request.
enum class Request { none, terminal, window };

Request requested() {
    const char* value = std::getenv("KAVENTIR_DISPLAY");
    const std::string_view v = value ? value : "";
    return v == "window" ? Request::window : v == "terminal" ? Request::terminal : Request::none;
}

// A terminal that cannot move its cursor (Emacs's shell buffer, some IDE
// consoles) would show the frames as garbage.
bool dumbTerminal() {
    const char* term = std::getenv("TERM");
    return term && std::string_view(term) == "dumb";
}

// What the run is shown on: the console's device and the host's seams, the
// release before a hand-over and at the end, and the close after the run.
struct Display {
    void (*present)();
    void (*fetchKeys)(int);
    int (*sleep)(int);
    void (*actOnSignals)();
    void (*release)();
    void (*close)();
};

void releaseTerminal() {
    Terminal::present();
    Terminal::restore();
}

// The lines after the last frame (a failed start and why), each on a
// cleared row of its own from row 25 on, below everything the screen shows,
// never inside the emblem, the frame or the banner; they scroll it up as
// they need.
void terminalLineAfterScreen(const std::string& line) {
    Terminal::startLineAfterScreen();
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

constexpr Display terminalDisplay{
    Terminal::present, Terminal::fetchKeys, Terminal::sleep, Terminal::actOnSignals, releaseTerminal, releaseTerminal,
};

// The window goes only at the end, or with the process when another program
// replaces it: the lines of a failed start still have a screen to show on.
constexpr Display windowDisplay{
    Window::present, Window::fetchKeys, Window::sleep, Window::actOnSignals, Window::present, Window::close,
};

// The display the run uses, taken before anything else, so that no file is
// touched without one; null when there is none (the reason printed).
const Display* takeDisplay() {
    const Request request = requested();
    if (request != Request::window && (request == Request::terminal || !dumbTerminal()) && Terminal::open())
        return &terminalDisplay;
    // Why no window opened, when one was tried on a display that answers.
    std::string why;
    bool reached = false;
    if (request != Request::terminal) {
        const SystemServices::DisplayReach reach = SystemServices::reachDisplay(std::getenv);
        reached = reach.reachable;
        if (!Window::built()) why = "this melquard.exe was built without the window";
        else if (!reached) why = reach.why.empty() ? "no display (DISPLAY, WAYLAND_DISPLAY)" : reach.why;
        else if (Window::open(why, reach.driver)) return &windowDisplay;
    }
    if (request == Request::window) {
        std::fprintf(stderr, "melquard.exe: cannot open a window: %s\n", why.c_str());
    } else {
        std::fputs(Terminal::missingMessage().c_str(), stderr);
        if (reached) std::fprintf(stderr, "melquard.exe: nor a window: %s\n", why.c_str());
    }
    return nullptr;
}

}  // namespace

int programEntry(int argc, char** argv, char** envp) {
    const Display* display = takeDisplay();
    if (!display) return 1;
    Process::connectLayers();
    Console::device.present = display->present;
    Console::device.fetchKeys = display->fetchKeys;
    SystemServices::host.sleepMs = display->sleep;
    SystemServices::host.actOnSignals = display->actOnSignals;
    SystemServices::host.releaseDisplay = display->release;
    SystemServices::host.lineAfterScreen = display == &windowDisplay ? Window::showLine : terminalLineAfterScreen;
    // A window would stand still, unanswering, beside DOSBox's: it goes
    // (showing its lines so far a while), and later lines go to standard
    // output.
    if (display == &windowDisplay) {
        SystemServices::host.messageShown = Window::holdLastScreen;
        SystemServices::host.closeDisplay = [] {
            Window::close();
            SystemServices::host.lineAfterScreen = [](const std::string& line) {
                std::fputs((line + "\n").c_str(), stdout);
                std::fflush(stdout);
            };
        };
    }

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> environment;
    for (char** e = envp; e && *e; ++e) environment.emplace_back(*e);
    SystemServices::setProgramContext(std::move(arguments), std::move(environment));

    int status = 0;
    try {
        runMainSequence();
        // The sequence ends the program itself; should it ever return, the
        // files are still closed as at every other end.
        SystemServices::endProgram();
    } catch (const SystemServices::ProgramExit& end) {
        status = end.status;
    } catch (...) {
        // A failure nobody expected still leaves the terminal usable.
        if (display == &terminalDisplay) Terminal::restore();
        throw;
    }
    display->close();
    return status;
}
