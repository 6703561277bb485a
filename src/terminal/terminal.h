// The Linux terminal behind the console: raw keyboard input decoded into PC
// key codes, and frames that bring the terminal up to date with the model.
// It knows the console model and nothing else of the system.
//
// Signals are acted on where the program waits (present, fetchKeys, sleep,
// actOnSignals), through the signal module (console/signals.h), into which
// the terminal plugs how it is put back and taken again: SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and the end of input put the terminal back and end the
// process with 128 + the signal's number (the end of input counts as
// SIGHUP); SIGTSTP puts it back and stops, and on continuing the screen is
// drawn whole again (after an ending signal and at a stop the cursor is
// left on a blank row below the screen, where the shell writes next);
// SIGWINCH redraws the screen whole, or shows a request for a larger
// terminal while it is below 80 x 24.
//
// Output never waits for the terminal: what it does not take at once is
// sent from the waits as it takes it, and meanwhile frames are not composed
// (the next one shows the model as it then stands). A terminal that stops
// taking output (a stalled link, XOFF) therefore holds up neither keys nor
// signals.
#pragma once

#include <string>

#include "ground/display.h"

namespace Terminal {

// The terminal as a display of the entry's list (terminal_display.cpp): it
// opens unless TERM is dumb, or when asked for even then.
extern const Display::Hooks display;

// The line for standard error when there is no terminal at all: with the
// multiplication sign in a UTF-8 locale, an x in any other.
std::string missingMessage();

// Takes the terminal on standard input and output, or the controlling
// terminal when either is redirected: raw mode, cursor hidden, auto-wrap off,
// signal handlers in place. False, with nothing changed, when there is none.
bool open();

// The same on given descriptors (a pseudo-terminal in tests). The
// descriptors stay the caller's.
bool openOn(int inputFd, int outputFd);

// Writes one frame: what changed in the model since the last frame. Does
// nothing at all while the model is as the last frame showed it.
void present();

// Acts on the signals that arrived since the last wait.
void actOnSignals();

// Presents, then waits up to waitMs (without a limit when negative) for
// input and queues the keys it makes. Without a limit it returns with a key,
// or with none once a signal was acted on. Bytes are read only up to the end
// of the first key: the rest stays queued in the terminal. While input is
// still to be read, nothing is presented: a burst of keys makes one frame,
// drawn as soon as it is taken, whatever the last of its bytes turned out
// to be.
void fetchKeys(int waitMs);

// Presents, then waits up to ms without reading keys; returns how long it
// waited, less than ms when a signal was acted on or the host's clock set.
int sleep(int ms);

// Puts the terminal back as it was found (modes first, at once; then
// attributes and the cursor where the model's cursor stands; a screen left
// empty is erased in the terminal's own colours first). A terminal
// that takes no output gets a bounded moment for the last bytes, which are
// then dropped. An ending signal that arrived meanwhile ends the process
// here. Safe to call more than once.
void restore();

// For a line the program writes on standard output after its last screen
// (why a start failed, say): puts the terminal back if it is not, and
// brings the cursor to the start of a cleared row of the line's own, never
// inside the screen. The first line after a put-back goes to row 25, which
// the screen leaves blank, or, on a terminal with fewer rows, to a new row
// below the last one, the screen scrolled up; each later one to the row
// where the line before left the cursor. The caller's line ends with a line
// end, so that the next one, or the shell, starts below it.
void startLineAfterScreen();

// Restores, then lets go of the terminal altogether: handlers removed,
// everything forgotten, so that it can be opened afresh. The terminal
// layer's reset (for tests).
void close();

}  // namespace Terminal
