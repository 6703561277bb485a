// The real program's conduct towards its terminal: a terminal that stops
// taking output, a program that waits without waking up, and keys typed
// ahead of the hand-over that belong to the emulator.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/expected_screens.h"
#include "e2e/terminal_session.h"

namespace e2e {
namespace {

class TerminalConduct : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ProductDirectory::demoFilesPresent())
            << "demo/ lacks the product's stand-in files";
    }
};

void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// How long the process takes to go, in ms (INT_MAX when it does not within
// `limitMs`). The terminal is not read meanwhile.
int msUntilGone(pid_t pid, int limitMs) {
    const auto start = Clock::now();
    for (;;) {
        const int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (::kill(pid, 0) != 0 && errno == ESRCH) return ms;
        if (ms > limitMs) return INT_MAX;
        pauseMs(5);
    }
}

// Resizes that make the program draw its whole screen again and again,
// more than the terminal's buffer holds; the terminal is not read.
void forceRedraws(Session& session, int times) {
    for (int i = 0; i < times; ++i) {
        session.resize(25, i % 2 ? 80 : 81);
        pauseMs(30);
    }
}

struct StallCase {
    const char* name;
    bool outputStopped;  // else the terminal is merely not read
    std::function<void(Session&)> end;
    int status;
    bool terminalRemains = true;
};

// Whatever the terminal does with output, a signal or a hang-up ends the
// program at once: modes put back, the last bytes given a moment, 128 + n.
TEST_F(TerminalConduct, ATerminalThatTakesNoOutputHoldsUpNoSignal) {
    const StallCase cases[] = {
        {"SIGTERM, output stopped", true, [](Session& s) { s.signal(SIGTERM); }, 128 + SIGTERM},
        {"SIGHUP, output stopped", true, [](Session& s) { s.signal(SIGHUP); }, 128 + SIGHUP},
        {"terminal closed, output stopped", true, [](Session& s) { s.hangUp(); }, 128 + SIGHUP,
         false},
        {"SIGINT, terminal not read", false, [](Session& s) { s.signal(SIGINT); }, 128 + SIGINT},
        {"SIGQUIT, terminal not read", false, [](Session& s) { s.signal(SIGQUIT); }, 128 + SIGQUIT},
    };
    for (const StallCase& c : cases) {
        ProductDirectory product;
        Session session(product);
        ASSERT_TRUE(session.reachSettings())
            << "case=" << c.name << ": " << describe(session.outcome());
        if (c.outputStopped) session.stopOutput();
        forceRedraws(session, 12);
        ASSERT_NE(::kill(session.pid(), 0), -1) << "case=" << c.name << ": ended early";

        c.end(session);
        const int ms = msUntilGone(session.pid(), 3000);
        EXPECT_LT(ms, 800) << "case=" << c.name << ": ended " << ms << " ms after the signal";
        // The modes came back before any byte could go out (a terminal
        // that has gone has no modes left to read).
        if (c.terminalRemains) {
            const termios modes = session.modes();
            EXPECT_EQ(modes.c_lflag, session.initialModes().c_lflag) << "case=" << c.name;
            EXPECT_EQ(modes.c_iflag, session.initialModes().c_iflag) << "case=" << c.name;
        }
        session.resumeOutput();
        ASSERT_TRUE(session.waitForExit()) << "case=" << c.name;
        EXPECT_EQ(describe(session.outcome()), "exit status " + std::to_string(c.status))
            << "case=" << c.name;
    }
}

// Keys typed while output is stopped are taken; when it flows again the
// screen shows where they led, whole, as if nothing had happened.
TEST_F(TerminalConduct, WhenOutputFlowsAgainTheProgramCarriesOn) {
    ProductDirectory product;
    Session session(product);
    ASSERT_TRUE(session.reachSettings()) << describe(session.outcome());
    session.stopOutput();
    forceRedraws(session, 3);
    session.type("4a");
    pauseMs(200);
    session.resumeOutput();
    const Picture want = settingsPicture({2, 1, 2, 2, 1}, 3, 2);
    EXPECT_TRUE(session.waitForScreen([&](const Screen& s) { return bool(matches(s, want)); }))
        << matches(session.screen(), want).message();
    session.type(keys::escape);
    ASSERT_TRUE(session.waitForExit());
    EXPECT_EQ(describe(session.outcome()), "exit status 0");
}

// While nothing happens the program sleeps: no wake-ups at the settings
// screen, at the request for a larger terminal, or in the self-boot wait.
TEST_F(TerminalConduct, AnIdleProgramDoesNotWakeUp) {
    ProductDirectory product;
    Session session(product);
    ASSERT_TRUE(session.reachSettings()) << describe(session.outcome());
    // How often the program went to sleep and was woken over `seconds`; a
    // program that ended meanwhile cannot pass for one that slept.
    const auto idleWakeUps = [&](double seconds) {
        const auto before = procField(session.pid(), "status", "voluntary_ctxt_switches:");
        session.waitFor([] { return false; }, seconds);
        const auto after = procField(session.pid(), "status", "voluntary_ctxt_switches:");
        EXPECT_TRUE(before && after && !session.outcome()) << "the program ended while idle";
        return before && after ? *after - *before : LONG_MAX;
    };
    session.waitFor([] { return false; }, 0.2);
    // A little room for what a loaded machine may cause; the waits that
    // poll at intervals wake twenty times a second.
    EXPECT_LE(idleWakeUps(2.0), 3) << "settings screen";

    session.resize(20, 60);
    ASSERT_TRUE(session.waitForScreen(
        [](const Screen& s) { return s.contains("Please make the terminal"); }));
    session.waitFor([] { return false; }, 0.2);
    EXPECT_LE(idleWakeUps(2.0), 3) << "request for a larger terminal";

    session.resize(25, 80);
    ASSERT_TRUE(session.waitForScreen(Session::showsSettings));
    session.type("b");
    session.type(keys::space);
    ASSERT_TRUE(session.waitForScreen(
        [](const Screen& s) { return s.rowContains(24, "When drive light"); }));
    // Well inside the three seconds, before the emulator takes the process.
    EXPECT_LE(idleWakeUps(1.5), 3) << "self-boot wait";
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(session.pid()) + "/exe").filename(),
              "melquard.exe")
        << "the self-boot wait ended before the measurement";
}

// Keys typed right after Space (in one go, as by a fast typist or a paste)
// are the emulator's: they stay queued in the terminal and reach it, also
// when a burst of the screen's own keys comes in the same write.
TEST_F(TerminalConduct, KeysTypedAfterSpaceReachTheEmulator) {
    const std::string arrows = std::string(keys::down) + std::string(keys::up) +
                               std::string(keys::right) + std::string(keys::left);
    struct Case {
        const char* name;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"DOS Loaded", {"d", " abc"}},
        {"Self-Booting", {"b", " abc"}},
        {"arrows, Self-Booting and Space in one write", {arrows + "b abc"}},
    };
    for (const Case& c : cases) {
        ProductDirectory product;
        product.write("zorimbel.com",
                      "#!/bin/sh\n"
                      "# KAVENTIR-ZORIMBEL-5.0\n"
                      "# Records what is queued on its terminal, in one read.\n"
                      "dd bs=256 count=1 of=typed.txt 2>/dev/null\n");
        fs::permissions(product / "zorimbel.com", fs::perms(0755));
        Session session(product);
        ASSERT_TRUE(session.reachSettings())
            << "case=" << c.name << ": " << describe(session.outcome());
        for (const std::string& bytes : c.writes) session.type(bytes);
        if (!session.waitForExit(6))
            session.type("\r");  // the keys were lost: let the stand-in end
        ASSERT_TRUE(session.waitForExit()) << "case=" << c.name;
        EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << c.name;
        EXPECT_EQ(escaped(product.read("typed.txt")), "abc") << "case=" << c.name;
    }
}

}  // namespace
}  // namespace e2e
