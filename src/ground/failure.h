// The seam through which every failure of the system leaves the routine
// that met it. The routines raise a numbered error here and know nothing of
// what handles it; the error trap installs itself as the handler.
#pragma once

namespace Failure {

// Gets the error number; returns only when the failure is resumed, and the
// raising operation then gives up without further effect.
using Handler = void (*)(int error);

// Sets the handler (nullptr: failures are dropped, as if resumed).
void install(Handler handler);

// Hands `error` to the installed handler.
void raise(int error);

}  // namespace Failure
