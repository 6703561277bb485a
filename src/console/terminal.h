// The Linux terminal behind the console: raw keyboard input decoded into PC
// key codes, and frames that bring the terminal up to date with the model.
// It knows the console model and nothing else of the system.
//
// Signals are acted on where the program waits (present, fetchKeys, sleep):
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and the end of input put the terminal
// back and end the process with 128 + the signal's number (the end of input
// counts as SIGHUP); SIGTSTP puts it back and stops, and on continuing the
// screen is drawn whole again; SIGWINCH redraws the screen whole, or shows a
// request for a larger terminal while it is below 80 x 24.
#pragma once

namespace Terminal {

// Takes the terminal on standard input and output, or the controlling
// terminal when either is redirected: raw mode, cursor hidden, auto-wrap off,
// signal handlers in place. False, with nothing changed, when there is none.
bool open();

// The same on given descriptors (a pseudo-terminal in tests). The
// descriptors stay the caller's.
bool openOn(int inputFd, int outputFd);

// Writes one frame: what changed in the model since the last frame.
void present();

// Presents, then waits up to waitMs for input and queues the keys it makes.
void fetchKeys(int waitMs);

// Presents, then waits about ms without reading keys.
void sleep(int ms);

// Puts the terminal back as it was found (attributes, cursor, modes), with
// the cursor where the model's cursor stands. Safe to call more than once.
void restore();

// Restores, then lets go of the terminal altogether: handlers removed,
// everything forgotten, so that it can be opened afresh (for tests).
void close();

}  // namespace Terminal
