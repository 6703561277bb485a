// What stays process-wide, in one place: the console, the DOS runtime, the
// step number and the failure seam. The settings record and the settings
// screen's state are not among them: the main sequence holds the one and
// the screen's loop the other. The layers know nothing of each other; here
// they are joined.
#pragma once

namespace Process {

// Joins the layers: the error trap handles every failure, and the runtime
// writes its line end through the console.
void connectLayers();

// Everything process-wide back to its state at program start (the console
// without a device, the runtime on the real host), the layers joined (for
// tests).
void reset();

}  // namespace Process
