// Whether a graphical display can be reached from here: a window opened on
// a display whose server is gone would never show (a terminal multiplexer
// keeps DISPLAY long after the desktop session that set it has ended).
#pragma once

#include <string>
#include <vector>

namespace SystemServices {

// True when the X server that DISPLAY names answers on its socket (the
// local one, abstract or in /tmp/.X11-unix) or its TCP port (6000 plus the
// display number). `which` names the display tried, for a message ("the X
// display :1"); empty when DISPLAY is not set.
bool xDisplayReachable(const std::vector<std::string>& environment, std::string& which);

// True when the Wayland compositor's socket (WAYLAND_DISPLAY, inside
// XDG_RUNTIME_DIR unless it is a path) accepts a connection. `which` as
// above; empty when WAYLAND_DISPLAY is not set.
bool waylandDisplayReachable(const std::vector<std::string>& environment, std::string& which);

// Either of the two; `which` names the one reached, or else the ones tried.
bool displayReachable(const std::vector<std::string>& environment, std::string& which);

}  // namespace SystemServices
