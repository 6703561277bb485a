// SDL starts its D-Bus support with the video, and asks libdbus for the
// session bus. Where the environment names none and there is none at the
// user's runtime directory, libdbus starts one itself (dbus-launch, and a
// dbus-daemon on the display): both outlive the program, and the start
// costs some 30 ms of the window's. While SDL starts, such a display's
// session bus is given an address that fails at once; the variable goes
// again when SDL has started, so the environment the program hands on is
// the one it got.
#pragma once

namespace SessionBus {

// Held while SDL starts (its initialisation, the window, text input).
struct NoAutolaunch {
    NoAutolaunch();
    ~NoAutolaunch();
    NoAutolaunch(const NoAutolaunch&) = delete;
    NoAutolaunch& operator=(const NoAutolaunch&) = delete;
    // Whether the variable was set for SDL (and is unset again at the end).
    bool set = false;
};

}  // namespace SessionBus
