#include "runtime/display_reach.h"

#include <endian.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/clock.h"

namespace Runtime {

namespace {

// A display that has not answered within this time (its name looked up,
// connected, its first reply read) counts as not there.
constexpr int answerMs = 1000;
// How long to wait before trying again a local socket whose queue of
// connections is full, or an X server that closed the connection unanswered
// (one at its limit of clients).
constexpr int retryMs = 10;

int msLeft(long long deadline) {
    const long long left = deadline - monotonicMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

struct Socket {
    int fd = -1;
    explicit Socket(int descriptor) : fd(descriptor) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Non-blocking: a server that has stopped taking connections fills its
// queue, and a blocking connect would then wait for ever.
int connectUnix(const std::string& path, bool abstract, long long deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
        if ((errno != EINTR && errno != EAGAIN) || msLeft(deadline) == 0) break;
        if (errno == EAGAIN) ::poll(nullptr, 0, retryMs);
    }
    ::close(fd);
    return -1;
}

// The addresses of `host`, looked up within the deadline (a resolver that
// never answers would otherwise hold the program for the resolver's own
// time-outs, many seconds). Null when none came; `late` says whether the
// time ran out.
addrinfo* lookUp(const std::string& host, int port, int family, long long deadline, bool& late) {
    // The request lives on the heap: a lookup that does not end in time
    // goes on in the resolver's thread, which writes into it when it ends.
    struct Request {
        std::string name, service;
        addrinfo hints{};
        gaicb block{};
    };
    auto* request = new Request{host, std::to_string(port), {}, {}};
    request->hints.ai_socktype = SOCK_STREAM;
    request->hints.ai_family = family;
    request->block.ar_name = request->name.c_str();
    request->block.ar_service = request->service.c_str();
    request->block.ar_request = &request->hints;
    gaicb* list[] = {&request->block};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete request;
        return nullptr;
    }
    while (::gai_error(&request->block) == EAI_INPROGRESS) {
        const int left = msLeft(deadline);
        if (left == 0) {
            late = true;
            // Still running: the request stays where the resolver finds it.
            if (::gai_cancel(&request->block) == EAI_CANCELED) delete request;
            return nullptr;
        }
        const timespec wait{left / 1000, (left % 1000) * 1000000L};
        ::gai_suspend(list, 1, &wait);
    }
    addrinfo* found = ::gai_error(&request->block) == 0 ? request->block.ar_result : nullptr;
    delete request;
    return found;
}

// A TCP connection to one of `host`'s addresses, within the deadline.
int connectTcp(const std::string& host, int port, int family, long long deadline, bool& late) {
    addrinfo* found = lookUp(host, port, family, deadline, late);
    int connected = -1;
    for (addrinfo* a = found; a && connected < 0 && msLeft(deadline) > 0; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = fd;
            continue;
        }
        if (errno == EINPROGRESS) {
            pollfd out{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&out, 1, msLeft(deadline)) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
                connected = fd;
                continue;
            }
        }
        ::close(fd);
    }
    if (found) ::freeaddrinfo(found);
    return connected;
}

enum class Answer { answered, closed, garbage, silent };

// Sends `request` and reads what comes back until `judge` has seen
// enough: it returns answered, garbage, or (more bytes wanted) silent.
template <typename Judge>
Answer ask(int fd, const std::vector<unsigned char>& request, long long deadline, Judge judge) {
    // MSG_NOSIGNAL: a server that has already closed the connection gives
    // EPIPE, not a SIGPIPE that would end the program.
    const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(request.size())) return Answer::closed;
    std::vector<unsigned char> reply;
    for (;;) {
        pollfd in{fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Answer::silent;
        unsigned char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Answer::closed;
        reply.insert(reply.end(), buffer, buffer + n);
        const Answer seen = judge(reply);
        if (seen != Answer::silent) return seen;
    }
}

void put32(std::vector<unsigned char>& bytes, std::uint32_t value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    bytes.insert(bytes.end(), p, p + 4);
}

std::uint32_t get32(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The X connection setup without authorisation, in this machine's byte
// order. A server that refuses it (authorisation needed) has answered
// all the same; one that accepts says how many screens it has.
Answer askX(int fd, long long deadline, int& screens) {
    std::vector<unsigned char> setup = {BYTE_ORDER == LITTLE_ENDIAN ? 'l' : 'B', 0};
    const std::uint16_t version[5] = {11, 0, 0, 0, 0};  // major, minor, no name, no data, pad
    const auto* p = reinterpret_cast<const unsigned char*>(version);
    setup.insert(setup.end(), p, p + sizeof version);
    return ask(fd, setup, deadline, [&](const std::vector<unsigned char>& reply) {
        // Status (0 failed, 1 success, 2 authenticate), then for the first
        // two the protocol's major version.
        if (reply.size() < 8) return Answer::silent;
        const unsigned status = reply[0];
        std::uint16_t major;
        std::memcpy(&major, reply.data() + 2, 2);
        if (status > 2 || (status < 2 && major != 11)) return Answer::garbage;
        if (status != 1) return Answer::answered;
        // The number of screens is the 21st byte after the header.
        if (reply.size() < 29) return Answer::silent;
        screens = reply[28];
        return Answer::answered;
    });
}

// wl_display.get_registry (new id 2) and wl_display.sync (new id 3): the
// compositor answers with the registry's globals, then the callback's done.
// Each message is object id, then size (high half) and opcode (low half).
Answer askWayland(int fd, long long deadline) {
    std::vector<unsigned char> requests;
    put32(requests, 1), put32(requests, 12u << 16 | 1), put32(requests, 2);
    put32(requests, 1), put32(requests, 12u << 16 | 0), put32(requests, 3);
    std::size_t read = 0;
    return ask(fd, requests, deadline, [&](const std::vector<unsigned char>& reply) {
        while (reply.size() - read >= 8) {
            const std::uint32_t object = get32(reply, read);
            const std::uint32_t size = get32(reply, read + 4) >> 16;
            const std::uint32_t opcode = get32(reply, read + 4) & 0xFFFF;
            if (object < 1 || object > 3 || size < 8 || size % 4 != 0) return Answer::garbage;
            if (object == 3 && opcode == 0) return Answer::answered;
            if (reply.size() - read < size) break;
            read += size;
        }
        return Answer::silent;
    });
}

bool setAndNotEmpty(const char* value) { return value && *value; }

bool allDigits(const std::string& s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

// An X display name (DISPLAY) taken apart: [protocol/][host]:number[.screen],
// as Xlib reads it: the last slash ends the protocol, the last colon the
// host. The local socket (no host, or "unix") takes no protocol but "unix";
// TCP takes "tcp", "inet" or "inet6", and a host in brackets is an IPv6
// address.
struct XDisplayName {
    std::string protocol;
    std::string host;
    std::string number;
    std::string screen;
    bool local = false;
};

// `display` taken apart into `name`; false when it is not a display name.
bool parseXDisplay(const std::string& display, XDisplayName& name) {
    const std::size_t slash = display.rfind('/');
    name.protocol = slash == std::string::npos ? "" : display.substr(0, slash);
    const std::string rest = slash == std::string::npos ? display : display.substr(slash + 1);
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    name.host = rest.substr(0, colon);
    const std::string numbers = rest.substr(colon + 1);
    const std::size_t dot = numbers.find('.');
    name.number = numbers.substr(0, dot);
    name.screen = dot == std::string::npos ? "0" : numbers.substr(dot + 1);
    if (!allDigits(name.number) || !allDigits(name.screen)) return false;
    const std::string& protocol = name.protocol;
    name.local = name.host.empty() || name.host == "unix" || protocol == "unix";
    return !(name.local ? !protocol.empty() && protocol != "unix"
                        : !protocol.empty() && protocol != "tcp" && protocol != "inet" &&
                              protocol != "inet6");
}

// A connection to the X server that `name` names, -1 when none was made;
// `where` says where it was looked for.
int connectX(XDisplayName& name, int displayNumber, long long deadline, std::string& where,
             bool& late) {
    if (name.local) {
        where = "/tmp/.X11-unix/X" + std::to_string(displayNumber);
        // X servers offer the socket in the abstract namespace too.
        int fd = connectUnix(where, true, deadline);
        if (fd < 0) fd = connectUnix(where, false, deadline);
        return fd;
    }
    std::string& host = name.host;
    const std::string& protocol = name.protocol;
    const int port = 6000 + displayNumber;
    int family = protocol == "inet" ? AF_INET : protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2), family = AF_INET6;
    where = host + " port " + std::to_string(port);
    return connectTcp(host, port, family, deadline, late);
}

DisplayReach reachX(const std::string& display) {
    const std::string named = "DISPLAY=" + display;
    XDisplayName name;
    if (!parseXDisplay(display, name)) return {false, named + ": not a display name"};

    const long long deadline = monotonicMs() + answerMs;
    const int displayNumber = std::stoi(name.number);
    const std::string& screen = name.screen;
    std::string where;
    bool late = false, closedBefore = false;
    for (Answer answer;;) {
        const int fd = connectX(name, displayNumber, deadline, where, late);
        if (fd < 0) {
            if (late) return {false, named + ": " + name.host + " was not found within a second"};
            return {false, named + ": no X server at " + where};
        }
        const Socket connection(fd);
        int screens = -1;
        answer = askX(fd, deadline, screens);
        if (answer == Answer::answered) {
            if (screens >= 0 && std::stoi(screen) >= screens)
                return {false, named + ": the X server at " + where + " has no screen " + screen};
            return {true, {}, "x11"};
        }
        if (answer == Answer::garbage)
            return {false, named + ": what answers at " + where + " is no X server"};
        // The last try may have met the deadline before the server closed.
        closedBefore = closedBefore || answer == Answer::closed;
        if (answer == Answer::silent && !closedBefore)
            return {false,
                    named + ": the X server at " + where + " did not answer within a second"};
        if (msLeft(deadline) == 0)
            return {false,
                    named + ": the X server at " + where + " closed every connection unanswered"};
        ::poll(nullptr, 0, retryMs);
    }
}

DisplayReach reachWayland(const std::string& name, const char* runtimeDirectory) {
    const std::string named = "WAYLAND_DISPLAY=" + name;
    std::string socket = name;
    if (name[0] != '/') {
        if (!setAndNotEmpty(runtimeDirectory))
            return {false, named + ": XDG_RUNTIME_DIR is not set"};
        socket = std::string(runtimeDirectory) + "/" + name;
    }
    const long long deadline = monotonicMs() + answerMs;
    const int fd = connectUnix(socket, false, deadline);
    if (fd < 0) return {false, named + ": no Wayland compositor at " + socket};
    const Socket connection(fd);
    switch (askWayland(fd, deadline)) {
        case Answer::answered: return {true, {}, "wayland"};
        case Answer::silent:
            return {false, named + ": the Wayland compositor at " + socket +
                               " did not answer within a second"};
        default:
            return {false, named + ": what listens at " + socket + " is no Wayland compositor"};
    }
}

}  // namespace

DisplayReach reachDisplay(const EnvironmentLookup& lookup) {
    const char* wayland = lookup("WAYLAND_DISPLAY");
    const char* x = lookup("DISPLAY");
    DisplayReach viaWayland, viaX;
    if (setAndNotEmpty(wayland)) viaWayland = reachWayland(wayland, lookup("XDG_RUNTIME_DIR"));
    if (setAndNotEmpty(x)) viaX = reachX(x);
    if (viaWayland.reachable && viaX.reachable) return {true, {}, nullptr};
    if (viaWayland.reachable) return viaWayland;
    if (viaX.reachable) return viaX;
    DisplayReach answer;
    answer.why = viaWayland.why;
    if (!viaX.why.empty()) answer.why += (answer.why.empty() ? "" : "; ") + viaX.why;
    return answer;
}

}  // namespace Runtime
