// A display server of the test's own, on a socket where X or Wayland
// clients look (an AF_UNIX socket at a path or in the abstract namespace,
// or a TCP port on the loopback address): it takes every connection and
// then behaves as told, from a thread of its own that ends with the object.
// It speaks just enough of each protocol for a client's first request.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace fake_display {

enum class Conduct {
    xServer,    // answers the X connection setup: success, with `screens`
    xRefusing,  // answers it with a failure (as when authorisation is wanted)
    wayland,    // answers get_registry and sync: a global, then done
    closes,     // closes each connection at once
    garbage,    // sends bytes of no protocol
    silent,     // keeps each connection open and never answers
};

// Where it listens: an AF_UNIX socket at `path` (unlinked at the end), or
// in the abstract namespace; or TCP on the loopback address, on a port the
// kernel picks.
struct UnixSocket {
    std::string path;
    bool abstract = false;
};
struct Loopback {};

class Server {
public:
    Server(const UnixSocket& where, Conduct conduct, int screens = 1)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          conduct_(conduct),
          screens_(screens) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::size_t offset = where.abstract ? 1 : 0;
        std::memcpy(a.sun_path + offset, where.path.data(), where.path.size());
        const auto size =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + where.path.size());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0) {
            fail();
            return;
        }
        if (!where.abstract) path_ = where.path;
        serve();
    }
    Server(Loopback, Conduct conduct)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), conduct_(conduct) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            fail();
            return;
        }
        socklen_t size = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        serve();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() {
        if (stop_[1] >= 0) {
            char c = 0;
            if (::write(stop_[1], &c, 1) < 0) {
            }
        }
        if (thread_.joinable()) thread_.join();
        for (const int c : connections_) ::close(c);
        for (const int p : stop_)
            if (p >= 0) ::close(p);
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    // Whether it listens.
    explicit operator bool() const { return fd_ >= 0; }
    int port() const { return port_; }
    // How many connections it has taken so far.
    int accepted() const { return accepted_; }

private:
    void fail() {
        ::close(fd_);
        fd_ = -1;
    }
    void serve() {
        if (::listen(fd_, 16) != 0 || ::pipe(stop_) != 0) {
            fail();
            return;
        }
        thread_ = std::thread([this] { run(); });
    }

private:
    void run() {
        std::vector<pollfd> watched;
        for (;;) {
            watched = {{stop_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
            for (const int c : connections_) watched.push_back({c, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents) return;
            if (watched[1].revents & POLLIN) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) ++accepted_;
                if (c >= 0 && conduct_ == Conduct::closes) ::close(c);
                else if (c >= 0) connections_.push_back(c);
            }
            for (std::size_t i = 2; i < watched.size(); ++i)
                if (watched[i].revents) answer(watched[i].fd);
        }
    }
    // Reads what the client sent and answers once; a client that has gone
    // is forgotten.
    void answer(int c) {
        unsigned char request[4096];
        const ssize_t n = ::recv(c, request, sizeof request, 0);
        if (n <= 0) {
            std::erase(connections_, c);
            ::close(c);
            return;
        }
        std::vector<unsigned char> reply;
        const auto put32 = [&reply](std::uint32_t v) {
            const auto* p = reinterpret_cast<const unsigned char*>(&v);
            reply.insert(reply.end(), p, p + 4);
        };
        switch (conduct_) {
            case Conduct::xServer:
                // Success, protocol 11.0, 24 bytes of data after the header
                // (the number of screens at byte 28 of the whole).
                reply = {1, 0, 11, 0, 0, 0, 6, 0};
                reply.resize(32, 0);
                reply[28] = static_cast<unsigned char>(screens_);
                break;
            case Conduct::xRefusing: {
                const std::string reason = "No protocol specified";
                reply = {0, static_cast<unsigned char>(reason.size()), 11, 0, 0, 0, 6, 0};
                reply.insert(reply.end(), reason.begin(), reason.end());
                reply.resize(32, 0);
                break;
            }
            case Conduct::wayland:
                // wl_registry.global(name 1, "wl_shm", version 1), then
                // wl_callback.done(serial 0) and wl_display.delete_id(3).
                put32(2), put32(28u << 16 | 0), put32(1), put32(7);
                reply.insert(reply.end(), {'w', 'l', '_', 's', 'h', 'm', 0, 0});
                put32(1);
                put32(3), put32(12u << 16 | 0), put32(0);
                put32(1), put32(12u << 16 | 1), put32(3);
                break;
            case Conduct::garbage: reply.assign(64, 0xA5); break;
            default: return;
        }
        if (::send(c, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
        }
    }

    int fd_ = -1;
    Conduct conduct_;
    int screens_ = 1;
    int port_ = 0;
    std::string path_;
    int stop_[2] = {-1, -1};
    std::vector<int> connections_;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace fake_display
