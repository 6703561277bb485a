// A fresh system for each test: console and services back to their start,
// the global records emptied, a fake clock, and a temporary directory as the
// current directory (files in tests are real files).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "control/error_trap.h"
#include "control/process.h"
#include "ground/display.h"
#include "ground/failure.h"
#include "ground/number_text.h"
#include "ground/step.h"
#include "launch/launch.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "runtime/program_start.h"
#include "runtime/random.h"
#include "settings/settings.h"
#include "settings/settings_screen.h"

namespace testing_support {

// Thrown by the scripted key source when a routine asks for more keys than
// the test gave it.
struct KeysExhausted {};

class SystemFixture : public ::testing::Test {
public:
    // Real files, for the fixture's tests and for what they lay out.
    static void writeFile(const std::filesystem::path& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary);
        out << bytes;
    }

    static std::string readFile(const std::filesystem::path& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

protected:
    std::filesystem::path directory;
    std::filesystem::path previousDirectory;
    // The fake host clock: local time of day in milliseconds.
    std::int64_t clockMs = 12 * 3600 * 1000;
    int sleptMs = 0;

    void SetUp() override {
        resetSystem();
        previousDirectory = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "melquard-XXXXXX").string();
        directory = ::mkdtemp(pattern.data());
        std::filesystem::current_path(directory);
    }

    // Console and services as at program start, on the fake clock, with a
    // start of programs that fails the test; for each case of a table too.
    void resetSystem() {
        Process::reset();
        sleptMs = 0;
        Runtime::host.localTimeMs = [this] { return clockMs; };
        Runtime::host.sleepMs = [this](int ms) {
            sleptMs += ms;
            clockMs += ms;
            return ms;
        };
        Runtime::host.execute = [](const std::string&, const std::vector<std::string>&,
                                   const std::vector<std::string>&) {
            ADD_FAILURE() << "a test started a program without a stand-in for the start";
            throw Runtime::ProgramExit{-1};
        };
    }

    // Everything in a directory (the current one by default), names only,
    // sorted.
    static std::vector<std::string> listing(const std::filesystem::path& at = ".") {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(at))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Removes everything a previous case left in the test's directory.
    void emptyDirectory() const {
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            std::filesystem::remove_all(entry.path());
    }

    void TearDown() override {
        std::filesystem::current_path(previousDirectory);
        std::error_code ignored;
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(directory, ignored);
    }

    // The time of day on the fake clock.
    void setClock(int hours, int minutes, int seconds, int hundredths = 0) {
        clockMs = ((hours * 60 + minutes) * 60 + seconds) * 1000 + hundredths * 10;
    }

    // The notice is drawn from a generator seeded with the clock's second of
    // the day, and a draw of at most 0.19 shows it: so the clock decides.
    // Sets the clock to the first second of the hour whose draw shows the
    // notice, or skips it.
    void setClockForNotice(bool shown, int hours = 9) {
        for (int second = 0; second < 3600; ++second) {
            setClock(hours, second / 60, second % 60);
            Runtime::seedRandom(Runtime::secondsSinceMidnight());
            if ((Runtime::random() <= 0.19f) == shown) return;
        }
        FAIL() << "no second of hour " << hours << " gives a draw that "
               << (shown ? "shows" : "skips") << " the notice";
    }

    // Queues keys; a routine that asks for more gets KeysExhausted.
    void scriptKeys(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) Console::state.keys.push_back(k);
        Display::shown.fetchKeys = [](int) {
            if (Console::state.keys.empty()) throw KeysExhausted{};
        };
    }

    // Runs `body`; the exit status when it ended the program, nothing when
    // it returned.
    static std::optional<int> runToEnd(const std::function<void()>& body) {
        try {
            body();
        } catch (const Runtime::ProgramExit& end) {
            return end.status;
        }
        return std::nullopt;
    }

    static bool exists(const std::filesystem::path& name) { return std::filesystem::exists(name); }

    // The product's files in the current directory, with an executable
    // emulator that passes the emulator-file check.
    static void layOutProduct() {
        writeFile("zorimbel.com", "#!/bin/sh\n# KAVENTIR-ZORIMBEL-5.0\n");
        std::filesystem::permissions("zorimbel.com", std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        writeFile("kaventir.bat", "rem\r\n");
        writeFile("tovas.com", "x");
        writeFile("melquard.exe", "x");
    }
};

}  // namespace testing_support
