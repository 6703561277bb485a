// An X display of the benchmark's own (Xvfb) and its connection to it: it
// sees a process's window appear and go, reads the window's pixels as the
// display shows them, types keys as a keyboard would (XTEST) and hides the
// window. Xlib stays behind this header: its macros (None, Bool, Status)
// would clash with the rest of the benchmark.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen.h"

namespace bench {

// Why a part of the benchmark cannot run here (a tool missing); it is
// skipped with this line, the rest goes on.
struct Unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Region {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const Region&) const = default;
};

// Xvfb on a display number it finds free, 1920 x 1200 in 24 bits, started
// and ended (by its pid) with the object; on CPU `cpu` alone where one is
// given.
class VirtualDisplay {
public:
    explicit VirtualDisplay(int cpu = -1);  // throws Unavailable
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return name_; }  // ":N"
    // Xvfb kept to CPU `cpu`, or free to run on any (-1).
    void pin(int cpu) const;

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A session bus of the benchmark's own (dbus-daemon --session), started and
// ended (by its pid) with the object: a desktop's session, for the
// programs that start with DBUS_SESSION_BUS_ADDRESS set to address().
class SessionBus {
public:
    SessionBus();  // throws Unavailable
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// CPUs this process may run on that a measurement may keep to itself, up
// to `count` of them, the highest numbers first (fewer where there are not
// that many).
std::vector<int> cpusToPin(int count);
// Keeps process `pid` (0: the calling one, and what it starts) to CPU
// `cpu`; -1 leaves it as it is.
void pinTo(int cpu, pid_t pid = 0);

using WindowId = unsigned long;

class DisplayClient {
public:
    // Connects and watches the top-level windows: those of processes
    // started after this are all seen. Throws Unavailable.
    explicit DisplayClient(const std::string& name);
    ~DisplayClient();
    DisplayClient(const DisplayClient&) = delete;
    DisplayClient& operator=(const DisplayClient&) = delete;

    // The window of process `pid` once it is mapped; nothing on timeout.
    std::optional<WindowId> waitForWindow(pid_t pid, std::chrono::milliseconds timeout);
    // Waits until the window has been destroyed (its process gone).
    bool waitGone(WindowId window, std::chrono::milliseconds timeout);
    // The window's size; nothing once it is gone.
    std::optional<Region> size(WindowId window);
    // The pixels of `part` of the window as 0xRRGGBB, row by row; empty
    // when the display refuses (the window gone or unmapped).
    std::vector<std::uint32_t> read(WindowId window, const Region& part);
    // The keyboard's focus on the window, as a click would give it.
    void focus(WindowId window);
    // Presses and releases the key as a keyboard does; the time just
    // before it went to the display.
    Clock::time_point press(const Key& key);
    // Unmaps the window, as a window manager does to hide it.
    void hide(WindowId window);

private:
    void* display_ = nullptr;  // Display*
    int (*fakeKey_)(void*, unsigned, int, unsigned long) = nullptr;
    unsigned long pidAtom_ = 0;
};

}  // namespace bench
