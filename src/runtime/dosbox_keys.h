// Keys pressed in DOSBox's own window, as the user would press them there,
// and in no other window: DOSBox 0.74 has no setting for its Hercules
// card's phosphor, and F11 in its window turns it white → amber → green.
// The window is told from others by its _NET_WM_PID, DOSBox's process id;
// the keys are events sent to it alone (XSendEvent), never input to
// whatever has the focus. Xlib is loaded only here, when DOSBox starts on
// an X display.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace Runtime {

struct WindowKeys;
using WindowKeysWatch = std::shared_ptr<WindowKeys>;

// A connection to the X display `display` (DISPLAY's value) that watches
// for the windows made on it, to turn the phosphor of the one a process
// yet to be named shows by `presses` F11s from white; null, with `why` set, when Xlib or the
// display cannot be had. A display that does not answer within half a
// second is given up (Xlib's connection has no time limit of its own).
WindowKeysWatch watchForWindow(const std::string& display, int presses, std::string& why);

// Watches, on a thread of its own, for the window of `pid` for up to
// `forMs`, and once it takes keys presses F11 in it, one at a time, until
// the screen over it shows the phosphor wanted; nothing when the thread
// cannot be had. The caller never waits on the display: the thread
// alone talks to it from here on.
void pressWhenShown(const WindowKeysWatch& keys, pid_t pid, int forMs);

// Tells the thread to stop and returns at once, never waiting for it: one
// stuck on a display that stopped answering is left to end with the
// process, and the connection stays open under it.
void stopPressing(WindowKeys& keys);

}  // namespace Runtime
