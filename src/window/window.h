// A window of its own for the console: the monochrome monitor on the
// desktop, for starts without a terminal. It shows the console model and
// feeds it keys, as the terminal does, through the same seams. SDL is
// loaded only when the window opens.
//
// It wakes only for a reason: an event of the window (a key, a resize, an
// expose, its close), a signal, the turn of a blink phase while a blinking
// cell shows, the repeat of a held key where the display leaves that to the
// program (Wayland), or, in a sleep, the host's clock being set. A frame is drawn only when a cell or the blink phase
// changed or the window lost its contents, and never while the window is
// hidden or minimised. Closing the window ends the program as a closed
// terminal does (status 129); SIGINT, SIGTERM, SIGHUP and the other signals
// that end a process by default end it with 128 + the signal's number.
#pragma once

#include <string>

#include "ground/display.h"

namespace Window {

// The window as a display of the entry's list (window_display.cpp, in
// every build): it opens where a display answers.
extern const Display::Hooks display;

// False in a build without the window (no SDL headers or font at build
// time).
bool built();

// Loads SDL and opens the window on the display SDL finds, or with
// `driver` on that kind alone ("x11", "wayland": the one that answered the
// display check). False, with `why` saying what failed and nothing left
// open, when it cannot.
bool open(std::string& why, const char* driver = nullptr);

// Draws a frame when what the window should show changed.
void present();

// Acts on the signals that arrived since the last wait.
void actOnSignals();

// Presents, then waits up to waitMs (without a limit when negative) for
// keys and queues them; without a limit it returns with a key, or with none
// once a signal was acted on.
void fetchKeys(int waitMs);

// Presents, then waits up to ms; keys typed meanwhile are dropped (there is
// no one to leave them to). Returns how long it waited, less than ms after
// a signal or with the host's clock set.
int sleep(int ms);

// A line that a terminal would show below the last screen: the window shows
// it there when it closes.
void showLine(const std::string& line);

// The program ends with a message of its own on the screen (the error
// trap's): the window keeps its last screen for the user to read when it
// closes.
void holdLastScreen();

// The last frame, then the window goes. When the program leaves something
// to read (lines shown, a message held), the last screen stays until a key,
// the window's close or 5 seconds.
void close();

// Lets go of the window at once (no last frame, nothing held) and forgets
// everything, so that it can be opened afresh: the window layer's reset
// (for tests).
void reset();

}  // namespace Window
