#include "runtime/display_reach.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace SystemServices {

namespace {

// A server that does not take a connection within this time counts as not
// there.
constexpr int answerMs = 1000;
// How long to wait before trying again a local socket whose queue of
// connections is full.
constexpr int fullQueueRetryMs = 10;

bool connectUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // Non-blocking: a server that has stopped taking connections fills its
    // queue, and a blocking connect would then wait for ever.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    int result;
    for (int waitedMs = 0;; waitedMs += fullQueueRetryMs) {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
        if (result == 0 || (errno != EINTR && errno != EAGAIN) || waitedMs >= answerMs) break;
        if (errno == EAGAIN) ::poll(nullptr, 0, fullQueueRetryMs);
    }
    ::close(fd);
    return result == 0;
}

// A connection that is not taken at once is given a bounded moment.
bool connectTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool connected = false;
    for (addrinfo* a = found; a && !connected; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd out{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            connected = ::poll(&out, 1, answerMs) == 1 &&
                        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

bool setAndNotEmpty(const char* value) { return value && *value; }

// DISPLAY is [host]:number[.screen]; an empty host (or "unix") is the
// local socket, which X servers also offer in the abstract namespace.
DisplayReach reachX(const std::string& display) {
    const std::string named = "DISPLAY=" + display;
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return {false, named + ": not a display name"};
    std::string host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || digits > 5 || (digits < rest.size() && rest[digits] != '.'))
        return {false, named + ": not a display name"};
    const int number = std::stoi(rest.substr(0, digits));
    // host/unix:0 names the protocol before the host.
    if (const std::size_t slash = host.find('/'); slash != std::string::npos) host = host.substr(slash + 1);
    if (host.empty() || host == "unix") {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (connectUnix(socket, true) || connectUnix(socket, false)) return {true, {}};
        return {false, named + ": no X server at " + socket};
    }
    const int port = 6000 + number;
    if (connectTcp(host, port)) return {true, {}};
    return {false, named + ": no X server at " + host + " port " + std::to_string(port)};
}

DisplayReach reachWayland(const std::string& name, const char* runtimeDirectory) {
    const std::string named = "WAYLAND_DISPLAY=" + name;
    std::string socket = name;
    if (name[0] != '/') {
        if (!setAndNotEmpty(runtimeDirectory)) return {false, named + ": XDG_RUNTIME_DIR is not set"};
        socket = std::string(runtimeDirectory) + "/" + name;
    }
    if (connectUnix(socket, false)) return {true, {}};
    return {false, named + ": no Wayland compositor at " + socket};
}

}  // namespace

DisplayReach reachDisplay(const EnvironmentLookup& lookup) {
    const char* wayland = lookup("WAYLAND_DISPLAY");
    const char* x = lookup("DISPLAY");
    DisplayReach answer;
    if (setAndNotEmpty(wayland)) {
        answer = reachWayland(wayland, lookup("XDG_RUNTIME_DIR"));
        if (answer.reachable) return answer;
    }
    if (setAndNotEmpty(x)) {
        DisplayReach viaX = reachX(x);
        if (viaX.reachable || answer.why.empty()) return viaX;
        answer.why += "; " + viaX.why;
    }
    return answer;
}

}  // namespace SystemServices
