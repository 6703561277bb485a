// The window's sleep on SDL's offscreen video driver: it runs its time, and
// wakes early when the host's clock is set, as the terminal's does, so that
// a wait measured on the clock (the self-boot wait) measures again. Setting
// the clock (to itself) wakes every such sleep on the machine, other
// tests' among them: suites named HostClock* run alone.
#ifndef MELQUARD_WINDOW
#include <gtest/gtest.h>
TEST(HostClockWindowSleep, IsBuilt) {
    GTEST_SKIP() << "the window is not built (libsdl2-dev, console-setup-linux)";
}
#else
#include <gtest/gtest.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "control/process.h"
#include "window/window.h"

namespace {

using namespace std::chrono_literals;

// The host's clock set to the time it shows: nothing moves, but the kernel
// counts it as set. 0, or the errno value (EPERM without the right to).
int setClockToItself() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return clock_settime(CLOCK_REALTIME, &now) == 0 ? 0 : errno;
}

class HostClockWindowSleep : public ::testing::Test {
protected:
    void SetUp() override {
        Process::reset();
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string why;
        ASSERT_TRUE(Window::open(why)) << why;
    }
    void TearDown() override { Process::reset(); }
};

TEST_F(HostClockWindowSleep, RunsItsTimeAndWakesWhenTheHostsClockIsSet) {
    const int ran = Window::sleep(300);
    EXPECT_GE(ran, 300);
    EXPECT_LT(ran, 1500);

    if (const int e = setClockToItself())
        GTEST_SKIP() << "the clock cannot be set here: " << std::strerror(e);
    std::thread setter([] {
        std::this_thread::sleep_for(300ms);
        setClockToItself();
    });
    const int woken = Window::sleep(3000);
    setter.join();
    EXPECT_GE(woken, 250);
    EXPECT_LT(woken, 2000) << "the sleep ran on after the clock was set";
    // A clock set before a sleep is not that sleep's: it runs its time.
    setClockToItself();
    EXPECT_GE(Window::sleep(300), 300);
}

}  // namespace
#endif
