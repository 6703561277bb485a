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
#include <optional>

#include "runtime/environment.h"

namespace SystemServices {

namespace {

// How long a display's server gets to accept a connection over the network.
constexpr int connectWaitMs = 2000;

// Connects a fresh non-blocking socket to `address` and closes it again.
// A connection still under way after the wait counts as no answer; one the
// server has queued (its backlog full) counts as an answer.
bool answers(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool reached = ::connect(fd, address, length) == 0 || errno == EAGAIN;
    if (!reached && errno == EINPROGRESS) {
        pollfd out{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        reached = ::poll(&out, 1, connectWaitMs) == 1 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return reached;
}

// A local socket by path; with `abstract`, the same name in Linux's
// abstract namespace, where X servers listen first.
bool localAnswers(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return answers(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

bool networkAnswers(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool reached = false;
    for (const addrinfo* a = found; a && !reached; a = a->ai_next)
        reached = answers(a->ai_family, a->ai_addr, a->ai_addrlen);
    ::freeaddrinfo(found);
    return reached;
}

// DISPLAY is [host]:number[.screen]; a host of "unix" or none means this
// machine's local socket, a host that is a path names the socket itself.
bool xServerAnswers(const std::string& display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    const std::string number = rest.substr(0, digits);
    if (number.empty() || number.size() > 5 || (digits != std::string::npos && rest[digits] != '.'))
        return false;
    if (!host.empty() && host.front() == '/') return localAnswers(host, false);
    if (host.empty() || host == "unix") {
        const std::string socket = "/tmp/.X11-unix/X" + number;
        return localAnswers(socket, true) || localAnswers(socket, false);
    }
    // An IPv6 address may come in brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return networkAnswers(host, 6000 + std::stoi(number));
}

}  // namespace

bool xDisplayReachable(const std::vector<std::string>& environment, std::string& which) {
    which.clear();
    const std::optional<std::string> display = environmentValue(environment, "DISPLAY");
    if (!display || display->empty()) return false;
    which = "the X display " + *display;
    return xServerAnswers(*display);
}

bool waylandDisplayReachable(const std::vector<std::string>& environment, std::string& which) {
    which.clear();
    const std::optional<std::string> name = environmentValue(environment, "WAYLAND_DISPLAY");
    if (!name || name->empty()) return false;
    which = "the Wayland display " + *name;
    if (name->front() == '/') return localAnswers(*name, false);
    const std::optional<std::string> runtime = environmentValue(environment, "XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) return false;
    return localAnswers(*runtime + "/" + *name, false);
}

bool displayReachable(const std::vector<std::string>& environment, std::string& which) {
    std::string x, wayland;
    if (waylandDisplayReachable(environment, wayland)) {
        which = wayland;
        return true;
    }
    if (xDisplayReachable(environment, x)) {
        which = x;
        return true;
    }
    which = !x.empty() && !wayland.empty() ? x + " and " + wayland : x + wayland;
    return false;
}

}  // namespace SystemServices
