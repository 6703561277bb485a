#include "control/process.h"

#include "console/console.h"
#include "control/error_trap.h"
#include "ground/step.h"
#include "runtime/host.h"
#include "terminal/terminal.h"

namespace Process {

void connectLayers() {
    SystemServices::host.lineEnd = [] { Console::writeLine(); };
}

void reset() {
    // The terminal first: it puts back what it took, with the console's
    // model and signal handlers still as it found them.
    Terminal::close();
    Console::reset();
    SystemServices::reset();
    currentStep = 0;
    connectLayers();
    ErrorTrap::arm();
}

}  // namespace Process
