#include "control/process.h"

#include "console/console.h"
#include "control/error_trap.h"
#include "ground/failure.h"
#include "ground/step.h"
#include "runtime/host.h"

namespace Process {

void connectLayers() {
    Failure::install(ErrorTrap::raise);
    SystemServices::host.lineEnd = [] { Console::writeLine(); };
}

void reset() {
    Console::reset();
    SystemServices::reset();
    currentStep = 0;
    connectLayers();
}

}  // namespace Process
