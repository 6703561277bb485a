// The launch over a fake clock and a temporary directory: the self-boot
// message and its wait, the banner, the marker time, the start of the
// emulator and what happens when the start or the file fails.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_internal.h"
#include "ground/display.h"
#include "launch/configuration_file.h"
#include "support/system_fixture.h"

namespace {

using EmulatorConfiguration::markerTimeOfDay;

using testing_support::SystemFixture;

// The marker time a failure case hands to the launch (a case may spoil it).
std::string launchMarkerTime;

constexpr int handedOver = 77;  // the status the start's stand-in ends with
constexpr std::int64_t dayMs = 86400000;
const char* const bootMessage =
    "When drive light goes out, insert disk in Drive A: & tap any key to reboot.";
const char* const missingFiles =
    "KAVENTIR is missing some files!  Please CHECK your original system diskette.";

// What the emulator's start saw at the moment of the hand-over.
struct HandOver {
    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string configuration;
    std::string clock;
    int foreground;
    bool cursorVisible;
};

class LaunchTest : public SystemFixture {
protected:
    std::optional<HandOver> handOver;

    void placeEmulator() {
        writeFile("zorimbel.com", "\xB4\x09\xCD\x21");
        ::chmod("zorimbel.com", 0755);
    }

    void recordHandOver() {
        Runtime::host.execute = [this](const std::string& path,
                                       const std::vector<std::string>& argv,
                                       const std::vector<std::string>& envp) {
            handOver = HandOver{path,
                                argv,
                                envp,
                                launch_testing::configurationBytes(),
                                Runtime::timeOfDay(),
                                Console::state.foreground,
                                Console::state.cursorVisible};
            throw Runtime::ProgramExit{handedOver};
        };
    }

    static std::string attributes(int row, int first, int last) {
        std::string out;
        for (int c = first; c <= last; ++c)
            out += static_cast<char>(Console::cellAt(row, c).attribute);
        return out;
    }
};

struct TypeCase {
    const char* name;
    int programType;
    int hours, minutes, seconds, hundredths;
    bool clockStandsStill;
    int beeps;
    int rowColour;  // row 24 outside the banner
    int shortestWaitMs, longestWaitMs;
    int background = 0;       // in force when the launch starts
    int clockStepBackMs = 0;  // the host's clock set back at the first pause
};

const TypeCase typeCases[] = {
    {"dos loaded: no message, no wait", 1, 12, 0, 0, 0, false, 0, 2, 0, 0},
    // On a moving clock the wait ends at the first reading three seconds
    // on (the clock counts hundredths); a clock that stands still must not
    // hold it longer than three seconds and one tick of pauses.
    {"self-booting: three seconds", 2, 12, 0, 0, 0, false, 1, 10, 3000, 3010},
    {"self-booting at odd hundredths", 2, 8, 15, 30, 37, false, 1, 10, 2990, 3010},
    {"self-booting across midnight", 2, 23, 59, 58, 50, false, 1, 10, 3000, 3010},
    {"self-booting just before midnight", 2, 23, 59, 59, 99, false, 1, 10, 3000, 3010},
    {"self-booting on a clock standing still", 2, 12, 0, 0, 0, true, 1, 10, 3000, 3055},
    // The settings screen leaves the highlight's background in force; only
    // foregrounds are set from there on.
    {"dos loaded over the highlight's background", 1, 12, 0, 0, 0, false, 0, 2, 0, 0, 7},
    {"self-booting over the highlight's background", 2, 12, 0, 0, 0, false, 1, 10, 3000, 3010, 7},
    // A clock set back is no midnight: the wait still lasts its seconds.
    {"self-booting while the clock is set back a second", 2, 12, 0, 0, 0, false, 1, 10, 3000, 3055,
     0, 1000},
    {"self-booting while the clock is set back an hour", 2, 3, 0, 0, 0, false, 1, 10, 3000, 3055, 0,
     3600000},
};

TEST_F(LaunchTest, ProgramTypeDecidesMessageWaitAndRowColour) {
    for (const TypeCase& c : typeCases) {
        resetSystem();
        handOver.reset();
        emptyDirectory();
        setClock(c.hours, c.minutes, c.seconds, c.hundredths);
        std::string rowDuringWait, attributesDuringWait, configurationDuringWait, clockDuringWait;
        int pauses = 0;
        Runtime::host.sleepMs = [&](int ms) {
            ++pauses;
            if (sleptMs == 0) {
                rowDuringWait = Console::rowText(24);
                attributesDuringWait = attributes(24, 3, 77);
                configurationDuringWait = launch_testing::configurationBytes();
                clockDuringWait = Runtime::timeOfDay();
            }
            if (sleptMs == 0) clockMs -= c.clockStepBackMs;
            sleptMs += ms;
            if (!c.clockStandsStill) clockMs = (clockMs + ms) % dayMs;
            return ms;
        };
        placeEmulator();
        recordHandOver();
        scriptKeys({"x"});  // a key typed during the wait must not end it
        if (c.background != 0) Console::setColor(24, c.background);
        const int background = Console::state.background;

        Settings::Record record{2, 1, 1, 1, c.programType};
        EXPECT_EQ(runToEnd([&] { Launch::start(record, markerTimeOfDay); }), handedOver)
            << "case=" << c.name;

        EXPECT_EQ(Console::state.beeps, c.beeps) << "case=" << c.name;
        EXPECT_GE(sleptMs, c.shortestWaitMs) << "case=" << c.name;
        EXPECT_LE(sleptMs, c.longestWaitMs) << "case=" << c.name;
        // One pause to the end of the wait; another for what the clock's
        // hundredths leave, or for the tick after a clock that stands still
        // or was set back. Pauses at intervals would wake the processor for
        // nothing.
        EXPECT_LE(pauses, 3) << "case=" << c.name;
        EXPECT_EQ(Console::state.keys.size(), 1u) << "case=" << c.name;
        if (c.programType == 2) {
            EXPECT_EQ(rowDuringWait, "  " + std::string(bootMessage) + "   ") << "case=" << c.name;
            EXPECT_EQ(attributesDuringWait,
                      std::string(75, char(Console::attributeFor(10, background))))
                << "case=" << c.name;
            EXPECT_FALSE(configurationDuringWait.empty()) << "case=" << c.name;
            EXPECT_NE(clockDuringWait, markerTimeOfDay) << "case=" << c.name;
        }

        EXPECT_EQ(
            Console::rowText(24),
            std::string(22, ' ') + "<<  LOADING AND AUTOCONFIGURING  >>" + std::string(23, ' '))
            << "case=" << c.name;
        const char plain = char(Console::attributeFor(c.rowColour, background));
        const char green = char(Console::attributeFor(10, background));
        const char blinking = char(Console::attributeFor(26, background));
        EXPECT_EQ(attributes(24, 1, 80), std::string(22, plain) + std::string(3, green) +
                                             std::string(29, blinking) + std::string(3, green) +
                                             std::string(23, plain))
            << "case=" << c.name;
        ASSERT_TRUE(handOver) << "case=" << c.name;
        EXPECT_EQ(handOver->clock, markerTimeOfDay) << "case=" << c.name;
        EXPECT_EQ(handOver->foreground, 0) << "case=" << c.name;
        EXPECT_FALSE(handOver->cursorVisible) << "case=" << c.name;
    }
}

// The time written is the real one, read before the wait; the clock is set
// to the marker after the file is on the disk and before the start.
TEST_F(LaunchTest, FileThenClockThenStartWithArgumentsAndEnvironment) {
    setClock(10, 42, 17);
    placeEmulator();
    recordHandOver();
    Runtime::setProgramContext({"first argument", "-x"}, {"HOME=/nowhere", "TERM=vt100"});

    EXPECT_EQ(runToEnd([] { Launch::start({2, 1, 1, 1, 2}, markerTimeOfDay); }), handedOver);

    ASSERT_TRUE(handOver);
    EXPECT_EQ(handOver->configuration, " 2718 2 3141 1 1618 1  577 1 141 2 173  42  18  10\r\n");
    EXPECT_EQ(handOver->clock, markerTimeOfDay);
    EXPECT_EQ(std::filesystem::path(handOver->path).filename(), "zorimbel.com");
    EXPECT_EQ(std::filesystem::canonical(std::filesystem::absolute(handOver->path)),
              std::filesystem::canonical(directory / "zorimbel.com"));
    ASSERT_EQ(handOver->arguments.size(), 3u);
    EXPECT_EQ(handOver->arguments[1], "first argument");
    EXPECT_EQ(handOver->arguments[2], "-x");
    const std::vector<std::string>& env = handOver->environment;
    EXPECT_NE(std::find(env.begin(), env.end(), "HOME=/nowhere"), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "TERM=vt100"), env.end());
    const std::string offset =
        std::string(Runtime::clockOffsetVariable) + "=" + std::to_string(Runtime::clockOffsetMs());
    EXPECT_NE(std::find(env.begin(), env.end(), offset), env.end());
}

struct FailureCase {
    const char* name;
    void (*prepare)(SystemFixture&);
    bool configurationWritten;
    bool clockSet;
    int row;            // where the screen shows the outcome
    const char* shown;  // what it shows there from column 1
    int beeps;
};

const FailureCase failureCases[] = {
    {"emulator missing: error 53 and its message", [](SystemFixture&) {}, true, true, 2,
     missingFiles, 1},
    {"emulator may not be opened: error 75, silent end",
     [](SystemFixture&) { std::filesystem::create_directory("zorimbel.com"); }, true, true, 1, "",
     0},
    {"emulator not executable: error 75, silent end",
     [](SystemFixture&) { std::ofstream("zorimbel.com") << "#!/bin/sh\n"; }, true, true, 1, "", 0},
    {"configuration file may not be written: 75, 75, then 52",
     [](SystemFixture&) {
         std::filesystem::create_directory("AUTOFIG.DAT");
         std::ofstream("zorimbel.com") << "x";
     },
     false, false, 10, "Error =  252     On source line #  29633      Contact Quillmarsh.", 0},
    {"ill-formed marker time: error 5",
     [](SystemFixture&) {
         launchMarkerTime.clear();
         std::ofstream("zorimbel.com") << "x";
     },
     true, false, 1, "Error =  205     On source line #  29690      Contact Quillmarsh.", 0},
};

TEST_F(LaunchTest, FailuresEndWithStatusZeroAfterWhatAlreadyHappened) {
    for (const FailureCase& c : failureCases) {
        emptyDirectory();
        resetSystem();
        Runtime::host.execute = [&c](const std::string&, const std::vector<std::string>&,
                                     const std::vector<std::string>&) {
            ADD_FAILURE() << "case=" << c.name << ": the emulator was started";
            throw Runtime::ProgramExit{-1};
        };
        launchMarkerTime = markerTimeOfDay;
        setClock(9, 5, 7);
        c.prepare(*this);
        Console::moveTo(10, 1);  // where the settings screen might leave the cursor

        EXPECT_EQ(runToEnd([] {
                      Launch::start({2, 1, 1, 1, 1}, launchMarkerTime);
                  }),
                  0)
            << "case=" << c.name;

        if (c.configurationWritten) {
            EXPECT_EQ(launch_testing::configurationBytes(),
                      " 2718 2 3141 1 1618 1  577 1 141 1 173 05 08 09\r\n")
                << "case=" << c.name;
        }
        EXPECT_EQ(Runtime::timeOfDay() == markerTimeOfDay, c.clockSet) << "case=" << c.name;
        const std::string shown = c.shown;
        EXPECT_EQ(Console::rowText(c.row), shown + std::string(80 - shown.size(), ' '))
            << "case=" << c.name;
        EXPECT_EQ(Console::state.beeps, c.beeps) << "case=" << c.name;
    }
}

// The emulator for real: a small script in its place records what it got.
TEST_F(LaunchTest, RealStartHandsOverArgumentsEnvironmentClockAndDirectory) {
    writeFile("zorimbel.com",
              "#!/bin/sh\n"
              "{ printf 'argv0=%s\\n' \"$0\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
              "  env; printf 'cwd=%s\\n' \"$(pwd -P)\"; } > received.txt\n");
    ::chmod("zorimbel.com", 0755);
    setClock(14, 0, 0);
    const std::int64_t hostMs = clockMs;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            Runtime::reset();
            Runtime::host.localTimeMs = [hostMs] { return hostMs; };
            Runtime::host.sleepMs = [](int ms) { return ms; };
            Display::shown.release = [] {};
            Runtime::setProgramContext({"one two", "--three"},
                                       {"PATH=/usr/bin:/bin", "MELQUARD_PROBE=yes"});
            Launch::start({2, 1, 1, 1, 1}, markerTimeOfDay);
        } catch (...) {
        }
        ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the emulator did not run";

    std::istringstream received(readFile("received.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(received, line);) lines.push_back(line);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::filesystem::path(lines[0].substr(6)).filename(), "zorimbel.com") << lines[0];
    EXPECT_EQ(lines[1], "arg=one two");
    EXPECT_EQ(lines[2], "arg=--three");
    EXPECT_TRUE(has("MELQUARD_PROBE=yes"));
    EXPECT_TRUE(has("cwd=" + std::filesystem::canonical(directory).string()));
    std::int64_t offset = 0;
    bool offsetFound = false;
    const std::string prefix = std::string(Runtime::clockOffsetVariable) + "=";
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) {
            offset = std::stoll(line.substr(prefix.size()));
            offsetFound = true;
        }
    ASSERT_TRUE(offsetFound);
    const std::int64_t markerMs = (3 * 3600 + 33 * 60 + 33) * 1000;
    EXPECT_EQ(((hostMs + offset) % dayMs + dayMs) % dayMs, markerMs);
    EXPECT_EQ(launch_testing::configurationBytes(),
              " 2718 2 3141 1 1618 1  577 1 141 1 173 00 01  14\r\n");
}

// On the real clock the self-boot wait lasts its three seconds and sleeps
// through them instead of keeping a core busy.
TEST_F(LaunchTest, RealClockWaitSleepsThroughItsThreeSeconds) {
    placeEmulator();
    const auto before = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The times the process slept and woke within the pauses, as its
        // exit status; 99 when the emulator was not reached.
        static long wakeUps = 0;
        try {
            Runtime::reset();
            Display::shown.release = [] {};
            Runtime::host.sleepMs = [real = Runtime::host.sleepMs](int ms) {
                rusage before{}, after{};
                ::getrusage(RUSAGE_SELF, &before);
                const int slept = real(ms);
                ::getrusage(RUSAGE_SELF, &after);
                wakeUps += after.ru_nvcsw - before.ru_nvcsw;
                return slept;
            };
            Runtime::host.execute = [](const std::string&, const std::vector<std::string>&,
                                       const std::vector<std::string>&) {
                ::_exit(static_cast<int>(std::min(wakeUps, 90L)));
            };
            Launch::start({2, 1, 1, 1, 2}, markerTimeOfDay);
        } catch (...) {
        }
        ::_exit(99);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "the emulator was not reached";
    const double cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    EXPECT_GE(wallSeconds, 2.99);
    EXPECT_LE(wallSeconds, 3.5);
    EXPECT_LT(cpuSeconds, 0.3) << "wall " << wallSeconds << " s";
    // It sleeps to the end of its three seconds in one go, and perhaps once
    // more for what the clock's hundredths leave, rather than waking at
    // intervals.
    EXPECT_LE(WEXITSTATUS(status), 2) << "wake-ups within the pauses";
}

}  // namespace
