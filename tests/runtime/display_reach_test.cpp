// Whether a display can be reached: servers of the test's own, listening
// where X and Wayland clients look (an abstract X socket, a TCP port, a
// Wayland socket in XDG_RUNTIME_DIR) and answering well, wrongly or not at
// all; names that reach nothing or that Xlib refuses; a resolver that never
// answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "runtime/display_reach.h"
#include "support/fake_display_server.h"

namespace {

namespace fs = std::filesystem;
using fake_display::Conduct;
using fake_display::Loopback;
using fake_display::Server;
using fake_display::UnixSocket;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A listening socket that never accepts; closed with the object.
class Listener {
public:
    // An AF_UNIX socket at `path`, or in the abstract namespace.
    static Listener unixAt(const std::string& path, bool abstract, bool listening = true,
                           int backlog = 4) {
        Listener l(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(a.sun_path + offset, path.data(), path.size());
        const auto size =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        EXPECT_EQ(::bind(l.fd_, reinterpret_cast<sockaddr*>(&a), size), 0) << std::strerror(errno);
        if (listening) {
            EXPECT_EQ(::listen(l.fd_, backlog), 0);
        }
        return l;
    }
    Listener(Listener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    explicit Listener(int fd) : fd_(fd) {}
    int fd_;
};

// A TCP port that was open a moment ago and is closed now.
int closedPort() {
    const Server open(Loopback{}, Conduct::closes);
    return open.port();
}

class DisplayReach : public ::testing::Test {
protected:
    fs::path directory;
    std::map<std::string, std::string> environment;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "melquard-reach-XXXXXX").string();
        directory = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(directory); }

    Runtime::DisplayReach reach() {
        return Runtime::reachDisplay([this](const char* name) -> const char* {
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        });
    }
    // A display number whose local X socket nobody uses.
    static int unusedDisplay() { return 40000 + ::getpid() % 20000; }
    static std::string socketOf(int display) {
        return "/tmp/.X11-unix/X" + std::to_string(display);
    }

    struct Outcome {
        bool reachable = false;
        std::string why;
        std::chrono::milliseconds took{};
    };
    // The check in a child, so that one that waits for ever fails the test
    // instead of hanging it; `before` runs in the child first. None when
    // it took 3 seconds or more.
    std::optional<Outcome> reachInChild(const std::function<void()>& before = {}) {
        int out[2];
        if (::pipe(out) != 0) return std::nullopt;
        const auto started = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            if (before) before();
            const Runtime::DisplayReach answer = reach();
            const std::string line = (answer.reachable ? "1" : "0") + answer.why;
            if (::write(out[1], line.data(), line.size()) < 0) ::_exit(2);
            ::_exit(0);
        }
        ::close(out[1]);
        std::string line;
        pollfd in{out[0], POLLIN, 0};
        char buffer[512];
        for (ssize_t n;
             ::poll(&in, 1, 3000) == 1 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            line.append(buffer, static_cast<std::size_t>(n));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        ::close(out[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (line.empty() || took >= 3s) return std::nullopt;
        return Outcome{line[0] == '1', line.substr(1), took};
    }
};

TEST_F(DisplayReach, AnXServerAnswersOnItsLocalSocketOrItsTcpPort) {
    const int n = unusedDisplay();
    const Server x(UnixSocket{socketOf(n), true}, Conduct::xServer);
    ASSERT_TRUE(x);
    for (const std::string& form : {":" + std::to_string(n), ":" + std::to_string(n) + ".0",
                                    "unix:" + std::to_string(n), "unix/unix:" + std::to_string(n),
                                    // The protocol unix takes the local socket, whatever the host.
                                    "unix/elsewhere:" + std::to_string(n)}) {
        environment = {{"DISPLAY", form}};
        const Runtime::DisplayReach answer = reach();
        EXPECT_TRUE(answer.reachable) << form << ": " << answer.why;
        EXPECT_STREQ(answer.driver, "x11") << form;
    }
    const Server tcp(Loopback{}, Conduct::xServer);
    ASSERT_GT(tcp.port(), 6000);
    const std::string number = std::to_string(tcp.port() - 6000);
    for (const std::string& form :
         {"127.0.0.1:" + number + ".0", "tcp/127.0.0.1:" + number, "inet/localhost:" + number}) {
        environment = {{"DISPLAY", form}};
        EXPECT_TRUE(reach().reachable) << form;
    }
    // A server that wants authorisation has answered all the same.
    const Server refusing(UnixSocket{socketOf(n + 1), true}, Conduct::xRefusing);
    environment = {{"DISPLAY", ":" + std::to_string(n + 1)}};
    EXPECT_TRUE(reach().reachable) << "refusing";
}

TEST_F(DisplayReach, AWaylandCompositorAnswersOnItsSocket) {
    const Server w(UnixSocket{(directory / "wayland-7").string()}, Conduct::wayland);
    ASSERT_TRUE(w);
    environment = {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", directory.string()}};
    EXPECT_TRUE(reach().reachable) << reach().why;
    EXPECT_STREQ(reach().driver, "wayland");
    environment = {{"WAYLAND_DISPLAY", (directory / "wayland-7").string()}};
    EXPECT_TRUE(reach().reachable) << "a path needs no XDG_RUNTIME_DIR";
    // Either display that answers is enough, and SDL is sent to that one.
    environment = {{"WAYLAND_DISPLAY", "wayland-7"},
                   {"XDG_RUNTIME_DIR", directory.string()},
                   {"DISPLAY", ":" + std::to_string(unusedDisplay())}};
    EXPECT_TRUE(reach().reachable);
    EXPECT_STREQ(reach().driver, "wayland");
    const Server x(UnixSocket{socketOf(unusedDisplay()), true}, Conduct::xServer);
    EXPECT_TRUE(reach().reachable);
    EXPECT_EQ(reach().driver, nullptr) << "both answer: SDL chooses";
    environment["WAYLAND_DISPLAY"] = "wayland-8";
    EXPECT_STREQ(reach().driver, "x11");
}

TEST_F(DisplayReach, DisplaysWithoutAServerAreNotReachedAndSayWhich) {
    const int n = unusedDisplay();
    const std::string x = ":" + std::to_string(n);
    // A socket file left by a compositor that has gone: nothing listens.
    const Listener stale = Listener::unixAt((directory / "wayland-1").string(), false, false);
    const std::string closed = "127.0.0.1:" + std::to_string(closedPort() - 6000);
    struct Case {
        std::map<std::string, std::string> environment;
        std::string why;
    } cases[] = {
        {{}, ""},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, ""},
        {{{"DISPLAY", x}}, "DISPLAY=" + x + ": no X server at " + socketOf(n)},
        {{{"DISPLAY", closed}}, "DISPLAY=" + closed + ": no X server at 127.0.0.1 port "},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", directory.string()}},
         "WAYLAND_DISPLAY=wayland-1: no Wayland compositor at " +
             (directory / "wayland-1").string()},
        {{{"WAYLAND_DISPLAY", "wayland-1"}},
         "WAYLAND_DISPLAY=wayland-1: XDG_RUNTIME_DIR is not set"},
        {{{"WAYLAND_DISPLAY", "wayland-9"},
          {"XDG_RUNTIME_DIR", directory.string()},
          {"DISPLAY", x}},
         "WAYLAND_DISPLAY=wayland-9: no Wayland compositor at " +
             (directory / "wayland-9").string() + "; DISPLAY=" + x + ": no X server at " +
             socketOf(n)},
    };
    for (const Case& c : cases) {
        environment = c.environment;
        const Runtime::DisplayReach answer = reach();
        EXPECT_FALSE(answer.reachable) << c.why;
        EXPECT_EQ(answer.why.substr(0, c.why.size()), c.why);
    }
}

// What Xlib refuses to connect to is no display name, even where a server
// listens on the number it holds: DOSBox would fail on it with a message
// of SDL's.
TEST_F(DisplayReach, NamesXlibRefusesAreNoDisplayNames) {
    const int n = unusedDisplay();
    const Server x(UnixSocket{socketOf(n), true}, Conduct::xServer);
    const std::string number = std::to_string(n);
    for (const std::string& name :
         {std::string("nonsense"), std::string(":x"), ":" + number + ".0.0", ":" + number + ".",
          ":" + number + ".x", "localhost/unix:" + number, "foo/:" + number, "tcp/:" + number,
          "inet/unix:" + number, "a/b/unix:" + number, "local/:" + number, socketOf(n),
          std::string(":"), std::string("host:")}) {
        environment = {{"DISPLAY", name}};
        const Runtime::DisplayReach answer = reach();
        EXPECT_FALSE(answer.reachable) << name;
        EXPECT_EQ(answer.why, "DISPLAY=" + name + ": not a display name");
    }
}

// A socket where something else listens, or a server that has hung: SDL
// would crash in it or wait for ever. Each is told apart within the
// check's second.
TEST_F(DisplayReach, ServersThatDoNotAnswerTheirProtocolAreNotReachedWithinASecond) {
    const int n = unusedDisplay();
    const std::string wayland = (directory / "wayland-0").string();
    struct Case {
        const char* name;
        Conduct conduct;
        bool x;  // else Wayland
        std::string display;
        std::string why;
    } cases[] = {
        {"an X server that never answers", Conduct::silent, true, ":" + std::to_string(n),
         "DISPLAY=:" + std::to_string(n) + ": the X server at " + socketOf(n) +
             " did not answer within a second"},
        {"an X server that closes every connection", Conduct::closes, true, ":" + std::to_string(n),
         "DISPLAY=:" + std::to_string(n) + ": the X server at " + socketOf(n) +
             " closed every connection unanswered"},
        {"garbage on the X socket", Conduct::garbage, true, ":" + std::to_string(n),
         "DISPLAY=:" + std::to_string(n) + ": what answers at " + socketOf(n) + " is no X server"},
        {"a screen the server does not have", Conduct::xServer, true,
         ":" + std::to_string(n) + ".1",
         "DISPLAY=:" + std::to_string(n) + ".1: the X server at " + socketOf(n) +
             " has no screen 1"},
        {"a compositor that never answers", Conduct::silent, false, wayland,
         "WAYLAND_DISPLAY=" + wayland + ": the Wayland compositor at " + wayland +
             " did not answer within a second"},
        {"a socket that closes at once", Conduct::closes, false, wayland,
         "WAYLAND_DISPLAY=" + wayland + ": what listens at " + wayland +
             " is no Wayland compositor"},
        {"garbage on the Wayland socket", Conduct::garbage, false, wayland,
         "WAYLAND_DISPLAY=" + wayland + ": what listens at " + wayland +
             " is no Wayland compositor"},
        {"an X server's socket as the Wayland one", Conduct::xServer, false, wayland,
         "WAYLAND_DISPLAY=" + wayland + ": what listens at " + wayland +
             " is no Wayland compositor"},
    };
    for (const Case& c : cases) {
        const Server server(UnixSocket{c.x ? socketOf(n) : wayland, c.x}, c.conduct);
        ASSERT_TRUE(server) << c.name;
        environment = {{c.x ? "DISPLAY" : "WAYLAND_DISPLAY", c.display}};
        const std::optional<Outcome> answer = reachInChild();
        ASSERT_TRUE(answer) << c.name << ": the check did not end";
        EXPECT_FALSE(answer->reachable) << c.name;
        EXPECT_EQ(answer->why.substr(0, c.why.size()), c.why) << c.name;
        EXPECT_LT(answer->took, 1500ms) << c.name;
    }
}

// A display on a named host whose resolver never answers: the lookup and
// the connection together take the check's second, not the resolver's own
// time-outs. The resolver is a UDP socket of the test's own that takes
// the questions and never answers, named in a resolv.conf that only the
// check's process sees (a mount namespace of its own).
TEST_F(DisplayReach, AHostWhoseLookupNeverEndsIsGivenUpAfterASecond) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    // A loopback address of its own, beside other tests' resolvers.
    const std::string address = "127.53." + std::to_string(::getpid() % 250 + 1) + ".7";
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(udp);
        GTEST_SKIP() << "cannot take port 53 on " << address << ": " << std::strerror(errno);
    }
    const fs::path resolver = directory / "resolv.conf";
    std::ofstream(resolver) << "nameserver " << address << "\noptions timeout:5 attempts:2\n";
    environment = {{"DISPLAY", "kaventir-display.example:0"}};
    const auto isolate = [&resolver] {
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(resolver.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    };
    const pid_t probe = ::fork();
    if (probe == 0) ::_exit(isolate() ? 0 : 1);
    int status = -1;
    ::waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(udp);
        GTEST_SKIP() << "no mount namespace of the test's own (needs root)";
    }
    const std::optional<Outcome> answer = reachInChild([&] {
        if (!isolate()) ::_exit(1);
    });
    ::close(udp);
    ASSERT_TRUE(answer) << "the check did not end";
    EXPECT_FALSE(answer->reachable);
    EXPECT_EQ(answer->why,
              "DISPLAY=kaventir-display.example:0: kaventir-display.example was not found within a "
              "second");
    EXPECT_LT(answer->took, 1500ms);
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
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a full queue counted as an answer";
    }
    ::close(first);
}

}  // namespace
