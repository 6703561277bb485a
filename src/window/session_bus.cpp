#include "window/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace SessionBus {

namespace {

constexpr const char* variable = "DBUS_SESSION_BUS_ADDRESS";

// Where a session bus is there for libdbus to find without starting one:
// named by the variable (even empty, which libdbus takes as an address that
// fails), or the user bus's socket in XDG_RUNTIME_DIR.
bool busThere() {
    if (std::getenv(variable)) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return false;
    struct stat s {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &s) == 0 && S_ISSOCK(s.st_mode);
}

}  // namespace

NoAutolaunch::NoAutolaunch() {
    if (busThere()) return;
    // A transport libdbus does not know: the connection fails before any
    // process is started.
    set = ::setenv(variable, "disabled:", 1) == 0;
}

NoAutolaunch::~NoAutolaunch() {
    if (set) ::unsetenv(variable);
}

}  // namespace SessionBus
