/*
 * Finds out through SDL which display server a window belongs to and gathers what is needed to
 * wait on it, flush it and ring its bell. `of` looks the functions up at run time in the client
 * library already in the process; `flush` and `ringBell` work from those pointers alone and do
 * nothing where the one they need is null.
 */
#include "window/display_connection.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <SDL_syswm.h>

namespace DisplayConnection {

namespace {

// The X server has gone (or closed the connection): as a terminal that
// hangs up. Xlib would otherwise print a line and exit with status 1.
int onConnectionLost(Display*) { ::_exit(128 + SIGHUP); }

}  // namespace

Connection of(const Sdl::Library& sdl, SDL_Window* window) {
    Connection c;
    SDL_SysWMinfo info;
    // SDL checks this version to learn which struct layout the caller was built with; the query
    // fails if it is not set.
    SDL_VERSION(&info.version);
    if (!sdl.SDL_GetWindowWMInfo(window, &info)) return c;
    if (info.subsystem == SDL_SYSWM_X11) {
        c.display = info.info.x11.display;
        c.fd = ConnectionNumber(info.info.x11.display);
        // SDL's own dependency, already loaded.
        if (void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {
            c.bell = reinterpret_cast<void (*)(void*, int)>(::dlsym(x11, "XBell"));
            c.flush = reinterpret_cast<int (*)(void*)>(::dlsym(x11, "XFlush"));
            c.eventsQueued = reinterpret_cast<int (*)(void*, int)>(::dlsym(x11, "XEventsQueued"));
            using IoErrorHandler = int (*)(Display*);
            const auto setHandler = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(
                ::dlsym(x11, "XSetIOErrorHandler"));
            if (setHandler) setHandler(onConnectionLost);
        }
    } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
        c.repeatsKeys = false;
        if (void* wayland = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD)) {
            const auto fdOf =
                reinterpret_cast<int (*)(void*)>(::dlsym(wayland, "wl_display_get_fd"));
            c.flush = reinterpret_cast<int (*)(void*)>(::dlsym(wayland, "wl_display_flush"));
            c.display = info.info.wl.display;
            if (fdOf) c.fd = fdOf(info.info.wl.display);
        }
    }
    // F_SETFD replaces all descriptor flags, so the present ones are read first and kept.
    if (c.fd >= 0) ::fcntl(c.fd, F_SETFD, ::fcntl(c.fd, F_GETFD) | FD_CLOEXEC);
    return c;
}

bool flush(const Connection& c) {
    if (!c.display || !c.flush) return false;
    c.flush(c.display);
    // QueuedAlready counts what Xlib has already read, without reading more. On Wayland
    // `eventsQueued` stays null and the answer is false.
    return c.eventsQueued && c.eventsQueued(c.display, QueuedAlready) > 0;
}

void ringBell(const Connection& c) {
    if (!c.display || !c.bell) return;
    // 0 percent is the keyboard's base volume. Xlib only buffers the request, hence the flush.
    c.bell(c.display, 0);
    flush(c);
}

}  // namespace DisplayConnection
