/*
 * Passes error numbers to one replaceable handler, or drops them without one.
 */
#include "ground/failure.h"

namespace Failure {

namespace {
Handler installed = nullptr;
}

void install(Handler handler) { installed = handler; }

void raise(int error) {
    if (installed) installed(error);
}

}  // namespace Failure
