// The display server's connection under SDL's window: its descriptor, to
// wait on together with the signals (SDL's own wait goes on through a
// signal), its flush, and the X bell. Xlib's headers stay in this file's
// source.
#pragma once

#include "window/sdl_library.h"

namespace DisplayConnection {

struct Connection {
    // -1 for a display without one (SDL's offscreen driver).
    int fd = -1;
    // Xlib's Display or Wayland's wl_display; null without one.
    void* display = nullptr;
    int (*flush)(void* display) = nullptr;
    // X only.
    void (*bell)(void* display, int percent) = nullptr;
    int (*eventsQueued)(void* display, int mode) = nullptr;
    // Wayland: the compositor sends keys once, and a held key's repeat is
    // the program's to make.
    bool repeatsKeys = true;
};

// The connection of the window's display; its descriptor is made
// close-on-exec, so that the window goes with the process when another
// program replaces it.
Connection of(const Sdl::Library& sdl, SDL_Window* window);

// Sends what the program asked of the display and has not sent yet. Before
// every wait: requests that SDL makes while it takes in events (Wayland's
// answers to a new keyboard, to a configure) wait otherwise in the program
// until something else wakes it. True when events now wait in the program:
// Xlib's flush also reads what has come in, a key among it, and a wait on
// the descriptor would not see it.
bool flush(const Connection& connection);

// The display's bell, where it has one (X).
void ringBell(const Connection& connection);

}  // namespace DisplayConnection
