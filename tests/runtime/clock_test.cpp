// The virtual clock on a fake host clock, the pause, and random numbers.
#include <cmath>
#include <string>
#include <vector>

#include "runtime/runtime_support.h"

namespace {

using runtime_testing::RuntimeTest;

// Drives the program's virtual clock from a fake host time of day, clockMs in milliseconds, which
// setClock sets and the tests then advance by hand. The clock reads as the host time plus an
// offset that setTimeOfDay changes, so the tests check both the readings and that the host stays
// untouched. Pauses add up in sleptMs instead of waiting, except in the one test that resets to
// the real host. The random numbers are checked by seed, range and distribution.
class ClockTest : public RuntimeTest {};

TEST_F(ClockTest, TimeOfDayRoundsToTheNearestSecondWithoutWrappingTheHours) {
    struct Case {
        const char* name;
        int h, m, s, hundredths;
        const char* text;
    };
    const Case cases[] = {
        {"rounded up at 70", 12, 34, 56, 70, "12:34:57"},
        {"rounded down at 49", 12, 34, 56, 49, "12:34:56"},
        {"carry into the hours", 12, 59, 59, 50, "13:00:00"},
        {"last half second of the day", 23, 59, 59, 50, "24:00:00"},
        {"just before it", 23, 59, 59, 49, "23:59:59"},
        {"midnight", 0, 0, 0, 0, "00:00:00"},
        {"leading zeros", 1, 2, 3, 0, "01:02:03"},
    };
    for (const Case& c : cases) {
        setClock(c.h, c.m, c.s, c.hundredths);
        EXPECT_EQ(Runtime::timeOfDay(), c.text) << "case=" << c.name;
    }
}

TEST_F(ClockTest, SecondsSinceMidnightCountsHundredthsAndRestartsAtMidnight) {
    setClock(12, 34, 56, 70);
    EXPECT_FLOAT_EQ(Runtime::secondsSinceMidnight(), 45296.7f);
    // The host goes from 700 to 709 ms past the second, which is still 70 whole hundredths, so the
    // reading must not change.
    clockMs += 9;  // below the clock's resolution of a hundredth
    EXPECT_FLOAT_EQ(Runtime::secondsSinceMidnight(), 45296.7f);
    setClock(23, 59, 59, 99);
    const float before = Runtime::secondsSinceMidnight();
    // A float near 86400 has steps of 1/128 s, so 86399.99 is held as about 86399.992 and stays
    // below the full day.
    EXPECT_LT(before, 86400.0f);
    setClock(0, 0, 0, 5);
    const float after = Runtime::secondsSinceMidnight();
    EXPECT_LT(after, before);
    EXPECT_FLOAT_EQ(after, 0.05f);
}

TEST_F(ClockTest, SetTimeOfDayMovesOnlyThisProgramsClock) {
    setClock(12, 0, 0, 34);
    Runtime::setTimeOfDay("09:00:00");
    EXPECT_EQ(Runtime::timeOfDay(), "09:00:00");
    EXPECT_FLOAT_EQ(Runtime::secondsSinceMidnight(), 9 * 3600.0f) << "hundredths 0";
    // From 12:00:00.34 on the host back to 09:00:00.00 is three hours and 340 ms, hence -10800340.
    EXPECT_EQ(Runtime::clockOffsetMs(), -(3 * 3600 * 1000 + 340));
    EXPECT_EQ(clockMs, (12 * 3600) * 1000 + 340) << "the host clock moved";
    clockMs += 61 * 1000;
    EXPECT_EQ(Runtime::timeOfDay(), "09:01:01") << "the clock goes on from there";

    // Across midnight the virtual clock starts again from 0.
    Runtime::setTimeOfDay("23.59.59");
    clockMs += 2000;
    EXPECT_EQ(Runtime::timeOfDay(), "00:00:01");
    EXPECT_FLOAT_EQ(Runtime::secondsSinceMidnight(), 1.0f);

    Runtime::setTimeOfDay("1:2.3");
    EXPECT_EQ(Runtime::timeOfDay(), "01:02:03");
}

TEST_F(ClockTest, SetTimeOfDayRefusesATextThatIsNoTime) {
    const char* cases[] = {"",         "12:00",     "1a:00:00",  "24:00:00", "12:60:00",
                           "12:00:60", "123:00:00", "12:00:00x", "12-00-00", ":00:00",
                           "12::00",   " 12:00:00", "12:00:"};
    for (const char* text : cases) {
        // Each round starts again from a known offset, so a refused text that still moved the
        // clock would show as something other than 10:00:00.
        setClock(8, 0, 0);
        Runtime::setTimeOfDay("10:00:00");
        EXPECT_EQ(raisedError([&] { Runtime::setTimeOfDay(text); }), 5)
            << "case=\"" << text << "\"";
        EXPECT_EQ(Runtime::timeOfDay(), "10:00:00") << "case=\"" << text << "\"";
    }
}

TEST_F(ClockTest, PauseSleepsThroughTheHost) {
    Runtime::pause(50);
    Runtime::pause(20);
    EXPECT_EQ(sleptMs, 70);
}

TEST_F(ClockTest, TheRealHostClockIsTheLocalTimeOfDayAndSleepingWaits) {
    // Without this the fixture's fake clock and sleep would stay in place and the pause below
    // would take no real time.
    Runtime::reset();
    const float now = Runtime::secondsSinceMidnight();
    EXPECT_GE(now, 0.0f);
    EXPECT_LT(now, 86400.0f);
    EXPECT_EQ(Runtime::timeOfDay().size(), 8u);
    const auto start = std::chrono::steady_clock::now();
    Runtime::pause(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST_F(ClockTest, RandomNumbersRepeatForTheSameSeedAndStayBelowOne) {
    auto draw = [](double seed) {
        Runtime::seedRandom(seed);
        std::vector<float> values;
        for (int i = 0; i < 10000; ++i) values.push_back(Runtime::random());
        return values;
    };
    const std::vector<float> a = draw(45296.7);
    EXPECT_EQ(a, draw(45296.7));
    EXPECT_NE(a, draw(45296.71));
    double sum = 0;
    int belowFifth = 0;
    for (float v : a) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        sum += v;
        if (v < 0.2f) ++belowFifth;
    }
    EXPECT_NEAR(sum / a.size(), 0.5, 0.02);
    // With 10000 draws the expected count is 2000 and its standard deviation 40, so the tolerance
    // is five deviations wide.
    EXPECT_NEAR(belowFifth, 2000, 200) << "about one in five below 0.2";
}

}  // namespace
