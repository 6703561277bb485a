// Whether a display can be reached: servers of the test's own, listening
// where X and Wayland clients look (an abstract X socket, a TCP port, a
// Wayland socket in XDG_RUNTIME_DIR), and names that reach nothing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "runtime/display_reach.h"

namespace {

namespace fs = std::filesystem;

// A listening socket; closed with the object.
class Listener {
public:
    // An AF_UNIX socket at `path`, or in the abstract namespace.
    static Listener unixAt(const std::string& path, bool abstract, bool listening = true, int backlog = 4) {
        Listener l(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(a.sun_path + offset, path.data(), path.size());
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        EXPECT_EQ(::bind(l.fd_, reinterpret_cast<sockaddr*>(&a), size), 0) << std::strerror(errno);
        if (listening) {
            EXPECT_EQ(::listen(l.fd_, backlog), 0);
        }
        return l;
    }
    // TCP on the loopback address, on a port the kernel picks.
    static Listener tcp() {
        Listener l(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(l.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(l.fd_, 4), 0);
        socklen_t size = sizeof a;
        ::getsockname(l.fd_, reinterpret_cast<sockaddr*>(&a), &size);
        l.port_ = ntohs(a.sin_port);
        return l;
    }
    Listener(Listener&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    explicit Listener(int fd) : fd_(fd) {}
    int fd_;
    int port_ = 0;
};

class DisplayReach : public ::testing::Test {
protected:
    fs::path directory;
    std::map<std::string, std::string> environment;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "melquard-reach-XXXXXX").string();
        directory = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(directory); }

    SystemServices::DisplayReach reach() {
        return SystemServices::reachDisplay([this](const char* name) -> const char* {
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        });
    }
    // A display number whose local X socket nobody uses.
    static int unusedDisplay() { return 40000 + ::getpid() % 20000; }
};

TEST_F(DisplayReach, AnXServerAnswersOnItsLocalSocketOrItsTcpPort) {
    const int n = unusedDisplay();
    const Listener x = Listener::unixAt("/tmp/.X11-unix/X" + std::to_string(n), true);
    for (const std::string& form : {":" + std::to_string(n), ":" + std::to_string(n) + ".0",
                                    "unix:" + std::to_string(n), "unix/unix:" + std::to_string(n)}) {
        environment = {{"DISPLAY", form}};
        EXPECT_TRUE(reach().reachable) << form;
    }
    const Listener tcp = Listener::tcp();
    ASSERT_GT(tcp.port(), 6000);
    environment = {{"DISPLAY", "127.0.0.1:" + std::to_string(tcp.port() - 6000) + ".0"}};
    EXPECT_TRUE(reach().reachable) << environment["DISPLAY"];
}

TEST_F(DisplayReach, AWaylandCompositorAnswersOnItsSocket) {
    const Listener w = Listener::unixAt((directory / "wayland-7").string(), false);
    environment = {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", directory.string()}};
    EXPECT_TRUE(reach().reachable);
    environment = {{"WAYLAND_DISPLAY", (directory / "wayland-7").string()}};
    EXPECT_TRUE(reach().reachable) << "a path needs no XDG_RUNTIME_DIR";
    // Either display that answers is enough.
    environment = {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", directory.string()},
                   {"DISPLAY", ":" + std::to_string(unusedDisplay())}};
    EXPECT_TRUE(reach().reachable);
}

TEST_F(DisplayReach, DisplaysWithoutAServerAreNotReachedAndSayWhich) {
    const int n = unusedDisplay();
    const std::string x = ":" + std::to_string(n);
    // A socket file left by a compositor that has gone: nothing listens.
    const Listener stale = Listener::unixAt((directory / "wayland-1").string(), false, false);
    // A port that was open a moment ago and is closed now.
    const std::string closedPort = "127.0.0.1:" + std::to_string(Listener::tcp().port() - 6000);
    struct Case {
        std::map<std::string, std::string> environment;
        std::string why;
    } cases[] = {
        {{}, ""},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, ""},
        {{{"DISPLAY", x}}, "DISPLAY=" + x + ": no X server at /tmp/.X11-unix/X" + std::to_string(n)},
        {{{"DISPLAY", closedPort}}, "DISPLAY=" + closedPort + ": no X server at 127.0.0.1 port "},
        {{{"DISPLAY", "nonsense"}}, "DISPLAY=nonsense: not a display name"},
        {{{"DISPLAY", ":x"}}, "DISPLAY=:x: not a display name"},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", directory.string()}},
         "WAYLAND_DISPLAY=wayland-1: no Wayland compositor at " + (directory / "wayland-1").string()},
        {{{"WAYLAND_DISPLAY", "wayland-1"}}, "WAYLAND_DISPLAY=wayland-1: XDG_RUNTIME_DIR is not set"},
        {{{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", directory.string()}, {"DISPLAY", x}},
         "WAYLAND_DISPLAY=wayland-9: no Wayland compositor at " + (directory / "wayland-9").string() +
             "; DISPLAY=" + x + ": no X server at /tmp/.X11-unix/X" + std::to_string(n)},
    };
    for (const Case& c : cases) {
        environment = c.environment;
        const SystemServices::DisplayReach answer = reach();
        EXPECT_FALSE(answer.reachable) << c.why;
        EXPECT_EQ(answer.why.substr(0, c.why.size()), c.why);
    }
}

// A server that has stopped taking connections (stopped, hung) lets its
// queue fill; the check then gives up after its moment instead of waiting
// with it for ever.
TEST_F(DisplayReach, AServerWhoseQueueIsFullIsNotWaitedForForEver) {
    const int n = unusedDisplay() + 1;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    const Listener x = Listener::unixAt(path, true, true, 0);
    // The one connection a queue of none still takes, never accepted.
    const int first = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, path.data(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    ASSERT_EQ(::connect(first, reinterpret_cast<sockaddr*>(&a), size), 0) << std::strerror(errno);
    environment = {{"DISPLAY", ":" + std::to_string(n)}};
    // In a child, so that a check that waits for ever fails the test
    // instead of hanging it.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(reach().reachable ? 1 : 0);
    int status = -1;
    pid_t ended = 0;
    for (int waitedMs = 0; waitedMs < 3000 && ended == 0; waitedMs += 10) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) ::poll(nullptr, 0, 10);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the check waited with a server that takes no connection";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a full queue counted as an answer";
    }
    ::close(first);
}

}  // namespace
