/*
 * Keeps the shared display hooks, empty at first except for line output.
 */
#include "ground/display.h"

#include <cstdio>

namespace Display {

namespace {

Hooks none() {
    Hooks hooks;
    hooks.lineAfterScreen = lineToStandardOutput;
    return hooks;
}

}  // namespace

Hooks shown = none();

void lineToStandardOutput(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Without this, redirected output could stay buffered.
    std::fflush(stdout);
}

void reset() { shown = none(); }

}  // namespace Display
