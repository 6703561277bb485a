// What stays process-wide, in one place: the terminal, the window, the
// console (its model, device and signal handling), the DOS runtime, the
// step number and the failure seam. The settings record and the settings
// screen's state are not among them: the main sequence holds the one and
// the screen's loop the other. The layers know nothing of each other; here
// they are joined.
#pragma once

namespace Process {

// Joins the layers: the runtime writes its line end through the console.
// The error trap is not among them: the main sequence arms it as its first
// step.
void connectLayers();

// Everything process-wide back to its state at program start (no terminal
// taken, no window open, the console without a device and the signals'
// handlers as found, the runtime on the real host), the layers joined and
// the error trap armed, as the main sequence's first step leaves them (for
// tests).
void reset();

}  // namespace Process
