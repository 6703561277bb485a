// The display server's connection under SDL's window: its descriptor, to
// wait on together with the signals (SDL's own wait goes on through a
// signal), and the X bell. Xlib's headers stay in this file's source.
#pragma once

#include "window/sdl_library.h"

namespace DisplayConnection {

struct Connection {
    // -1 for a display without one (SDL's offscreen driver).
    int fd = -1;
    void* x11Display = nullptr;
    void (*bell)(void* display, int percent) = nullptr;
    int (*flush)(void* display) = nullptr;
};

// The connection of the window's display; its descriptor is made
// close-on-exec, so that the window goes with the process when another
// program replaces it.
Connection of(const Sdl::Library& sdl, SDL_Window* window);

// The display's bell, where it has one (X).
void ringBell(const Connection& connection);

}  // namespace DisplayConnection
