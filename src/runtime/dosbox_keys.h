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

namespace SystemServices {

struct WindowKeys;
using WindowKeysWatch = std::shared_ptr<WindowKeys>;

// A connection to the X display `display` (DISPLAY's value) that watches
// for the windows made on it, to press F11 `presses` times in the one a
// process yet to be named shows; null, with `why` set, when Xlib or the
// display cannot be had. A display that does not answer within half a
// second is given up (Xlib's connection has no time limit of its own).
WindowKeysWatch watchForWindow(const std::string& display, int presses, std::string& why);

// The connection's descriptor, to wait on.
int descriptorOf(const WindowKeys& keys);

// Reads what the display sent; once the window of `pid` is mapped, presses
// the keys in it. False when that is done, or the connection is lost.
bool pressWhenShown(WindowKeys& keys, pid_t pid);

// Whether the keys were pressed.
bool pressed(const WindowKeys& keys);

}  // namespace SystemServices
