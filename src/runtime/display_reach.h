// Whether a graphical display can be reached, before anything opens a window
// on it: a window opened on a display whose server is gone would either fail
// late or, worse, fall back to drawing nowhere, and a socket where something
// else listens (or a server that has hung) would have the window's library
// crash or wait for ever. The X server that DISPLAY names (its socket in
// /tmp/.X11-unix, or its TCP port 6000 + n on a named host) must answer the
// X protocol's connection setup, and the Wayland compositor whose socket
// WAYLAND_DISPLAY names (in XDG_RUNTIME_DIR unless it is a path) the
// protocol's first requests, each within a second, name lookup included.
#pragma once

#include <functional>
#include <string>

namespace Runtime {

// The value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

struct DisplayReach {
    bool reachable = false;
    // Which display was tried and why it could not be reached ("DISPLAY=:5:
    // no X server at /tmp/.X11-unix/X5"); empty when it was reached, or when
    // neither variable is set.
    std::string why;
    // SDL's video driver for the one kind of display that answered ("x11",
    // "wayland"); null when both did, or none.
    const char* driver = nullptr;
};

// Wayland and X: either one that answers is enough.
DisplayReach reachDisplay(const EnvironmentLookup& lookup);

}  // namespace Runtime
