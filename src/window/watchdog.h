// An ending signal ends the program within a second, whatever SDL does.
// SDL may wait inside a call for its display server (a full-screen change
// without a window manager, a server that has stopped), and the program's
// own wait, which acts on the signals, never comes. A thread of its own
// sleeps on the signals' pipe; once an ending signal has stood there
// unacted for most of a second, it ends the program with 128 + the
// signal's number. The window needs nothing put back: the display server
// takes it away with the connection.
#pragma once

namespace Watchdog {

// Watches the pipe that the signal handlers write to (Signals::descriptor)
// until stop(); nothing when it already watches or cannot start.
void start(int signalPipe);

// Stops watching, before the pipe closes.
void stop();

}  // namespace Watchdog
