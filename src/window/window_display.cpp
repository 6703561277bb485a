// The window as one of the program's displays, in a build with it or
// without it.
#include <cstdlib>
#include <string>

#include "runtime/display_reach.h"
#include "window/window.h"

namespace Window {

namespace {

// Why no window opened is worth a line when the window was asked for, or
// when it was tried on a display that answers.
bool openDisplay(bool asked, std::string& complaint) {
    const Runtime::DisplayReach reach = Runtime::reachDisplay(std::getenv);
    std::string why;
    if (!built()) why = "this melquard.exe was built without the window";
    else if (!reach.reachable)
        why = reach.why.empty() ? "no display (DISPLAY, WAYLAND_DISPLAY)" : reach.why;
    else if (open(why, reach.driver)) return true;
    if (asked) complaint = "melquard.exe: cannot open a window: " + why + "\n";
    else if (reach.reachable) complaint = "melquard.exe: nor a window: " + why + "\n";
    return false;
}

// A window would stand still, unanswering, beside DOSBox's: it goes
// (showing its lines so far a while), and later lines go to standard
// output.
void letGo() {
    close();
    Display::shown.lineAfterScreen = Display::lineToStandardOutput;
}

Display::Hooks hooks() {
    Display::Hooks hooks;
    hooks.name = "window";
    hooks.open = openDisplay;
    hooks.present = present;
    hooks.fetchKeys = fetchKeys;
    hooks.sleep = sleep;
    hooks.actOnSignals = actOnSignals;
    // The window goes only at the end, or with the process when another
    // program replaces it: the lines of a failed start still have a screen
    // to show on.
    hooks.release = present;
    hooks.lineAfterScreen = showLine;
    hooks.letGo = letGo;
    hooks.messageShown = holdLastScreen;
    hooks.close = close;
    return hooks;
}

}  // namespace

const Display::Hooks display = hooks();

}  // namespace Window
