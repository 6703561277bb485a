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
#include <map>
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
    // Answers the X connection setup as a server of one screen would, and
    // the requests that want a reply, until a client selects events on the
    // root window: then tells it of a window made and mapped there, and
    // answers nothing more (a server that stalls in the middle of a run).
    xStallsAtWindow,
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
            conversations_.erase(c);
            ::close(c);
            return;
        }
        if (conduct_ == Conduct::xStallsAtWindow) {
            converse(c, conversations_[c], request, static_cast<std::size_t>(n));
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

    // What an X client has said so far, in its byte order (this machine's,
    // least significant byte first, as clients here send it).
    struct Conversation {
        std::vector<unsigned char> heard;
        bool setUp = false;
        bool stalled = false;
        std::uint16_t sequence = 0;
    };
    static constexpr std::uint32_t root = 0x100, window = 0x300;

    static void put16(std::vector<unsigned char>& out, std::uint16_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    }
    static void put32(std::vector<unsigned char>& out, std::uint32_t v) {
        put16(out, static_cast<std::uint16_t>(v)), put16(out, static_cast<std::uint16_t>(v >> 16));
    }
    static std::uint32_t get(const std::vector<unsigned char>& in, std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | in[at + static_cast<std::size_t>(i)];
        return v;
    }

    // The setup's answer: vendor "fake", one pixmap format, one screen of
    // 1024 x 768 with one TrueColor visual of depth 24.
    static std::vector<unsigned char> fullSetup() {
        std::vector<unsigned char> r = {1, 0};
        put16(r, 11), put16(r, 0), put16(r, 29);
        put32(r, 1), put32(r, 0x200000), put32(r, 0x1FFFFF), put32(r, 0);
        put16(r, 4), put16(r, 0xFFFF);
        r.insert(r.end(), {1, 1, 0, 0, 32, 32, 8, 255, 0, 0, 0, 0, 'f', 'a', 'k', 'e'});
        r.insert(r.end(), {24, 32, 32, 0, 0, 0, 0, 0});
        put32(r, root), put32(r, 0x20), put32(r, 0xFFFFFF), put32(r, 0), put32(r, 0);
        put16(r, 1024), put16(r, 768), put16(r, 270), put16(r, 203), put16(r, 1), put16(r, 1);
        put32(r, 0x21);
        r.insert(r.end(), {0, 0, 24, 1, 24, 0, 1, 0, 0, 0, 0, 0});
        put32(r, 0x21);
        r.insert(r.end(), {4, 8});
        put16(r, 256), put32(r, 0xFF0000), put32(r, 0xFF00), put32(r, 0xFF), put32(r, 0);
        return r;
    }

    // Takes the setup, then each whole request: a reply of zeros (no
    // extension, no property, no focus) to those that want one, an atom
    // for InternAtom; none to the others.
    void converse(int c, Conversation& talk, const unsigned char* bytes, std::size_t n) {
        if (talk.stalled) return;
        talk.heard.insert(talk.heard.end(), bytes, bytes + n);
        std::vector<unsigned char> out;
        for (;;) {
            std::vector<unsigned char>& h = talk.heard;
            if (!talk.setUp) {
                if (h.size() < 12) break;
                // The authorisation's name and data, each padded to 4.
                const std::size_t size =
                    12 + ((get(h, 6, 2) + 3) & ~3u) + ((get(h, 8, 2) + 3) & ~3u);
                if (h.size() < size) break;
                h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(size));
                talk.setUp = true;
                const std::vector<unsigned char> setup = fullSetup();
                out.insert(out.end(), setup.begin(), setup.end());
                continue;
            }
            if (h.size() < 4) break;
            const std::size_t size = 4 * get(h, 2, 2);
            if (size == 0 || h.size() < size) break;
            const unsigned opcode = h[0];
            ++talk.sequence;
            // ChangeWindowAttributes of the root, its event mask among them.
            const bool watchesRoot = opcode == 2 && size >= 16 && get(h, 4, 4) == root &&
                                     (get(h, 8, 4) & (1u << 11)) != 0;
            h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(size));
            constexpr unsigned internAtom = 16, getProperty = 20, getInputFocus = 43,
                               queryExtension = 98;
            if (opcode == internAtom || opcode == getProperty || opcode == getInputFocus ||
                opcode == queryExtension) {
                std::vector<unsigned char> reply = {1, 0};
                put16(reply, talk.sequence);
                put32(reply, 0);
                put32(reply, opcode == internAtom ? 0x1000u + talk.sequence : 0);
                reply.resize(32, 0);
                out.insert(out.end(), reply.begin(), reply.end());
            }
            if (watchesRoot) {
                // CreateNotify, then MapNotify, of a top-level window.
                std::vector<unsigned char> e = {16, 0};
                put16(e, talk.sequence), put32(e, root), put32(e, window);
                put16(e, 0), put16(e, 0), put16(e, 640), put16(e, 400), put16(e, 0);
                e.resize(32, 0);
                e.insert(e.end(), {19, 0});
                put16(e, talk.sequence), put32(e, root), put32(e, window);
                e.resize(64, 0);
                out.insert(out.end(), e.begin(), e.end());
                talk.stalled = true;
                break;
            }
        }
        if (!out.empty() && ::send(c, out.data(), out.size(), MSG_NOSIGNAL) < 0) {
        }
    }

    int fd_ = -1;
    Conduct conduct_;
    std::map<int, Conversation> conversations_;
    int screens_ = 1;
    int port_ = 0;
    std::string path_;
    int stop_[2] = {-1, -1};
    std::vector<int> connections_;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace fake_display
