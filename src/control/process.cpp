#include "control/process.h"

#include "console/console.h"
#include "control/error_trap.h"
#include "ground/display.h"
#include "ground/step.h"
#include "runtime/host.h"
#include "terminal/terminal.h"
#include "window/window.h"

namespace Process {

void connectLayers() {
    Runtime::host.lineEnd = [] { Console::writeLine(); };
}

void reset() {
    // The displays first: they put back what they took, with the console's
    // model and signal handlers still as they found them.
    Terminal::close();
    Window::reset();
    Console::reset();
    Runtime::reset();
    Display::reset();
    Step::current = 0;
    connectLayers();
    ErrorTrap::arm();
}

}  // namespace Process
