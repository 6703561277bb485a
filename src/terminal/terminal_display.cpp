// The terminal as one of the program's displays.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal/terminal.h"

namespace Terminal {

namespace {

// A terminal that cannot move its cursor (Emacs's shell buffer, some IDE
// consoles) would show the frames as garbage: used only when asked for.
bool dumbTerminal() {
    const char* term = std::getenv("TERM");
    return term && std::string_view(term) == "dumb";
}

bool openDisplay(bool asked, std::string& complaint) {
    if ((asked || !dumbTerminal()) && open()) return true;
    complaint = missingMessage();
    return false;
}

void release() {
    present();
    restore();
}

// The lines after the last frame (a failed start and why), each on a
// cleared row of its own from row 25 on, below everything the screen shows,
// never inside the emblem, the frame or the banner; they scroll it up as
// they need.
void lineAfterScreen(const std::string& line) {
    startLineAfterScreen();
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

Display::Hooks hooks() {
    Display::Hooks hooks;
    hooks.name = "terminal";
    hooks.open = openDisplay;
    hooks.present = present;
    hooks.fetchKeys = fetchKeys;
    hooks.sleep = sleep;
    hooks.actOnSignals = actOnSignals;
    hooks.release = release;
    hooks.lineAfterScreen = lineAfterScreen;
    hooks.endBelowScreen = [] {
        startLineAfterScreen();
        std::fflush(stdout);
    };
    // The terminal is put back already when another program runs beside
    // this one, and its screen stays when the program ends.
    hooks.putBack = restore;
    hooks.close = release;
    return hooks;
}

}  // namespace

const Display::Hooks display = hooks();

}  // namespace Terminal
