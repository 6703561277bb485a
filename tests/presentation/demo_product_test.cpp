// The demo product directory: the stand-ins that the program is laid out
// beside, and what the stand-in emulator reports when it is started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/system_fixture.h"

namespace {

const std::filesystem::path demo = MELQUARD_DEMO_DIR;

class DemoProductTest : public testing_support::SystemFixture {
protected:
    // Runs the stand-in emulator here with `arguments` (already quoted for
    // the shell) and the clock offset, Enter on its input; its output.
    std::string runStandIn(const std::string& arguments, const std::string& offsetAssignment,
                           const std::string& input, int& status) {
        // An inherited KAVENTIR_CLOCK_OFFSET is removed first, so an empty `offsetAssignment`
        // really means no variable. `input` is the format string of printf: a backslash and n
        // become a line end, an empty string gives an input that is closed at once, and a percent
        // sign would be read as a conversion. The single quotes keep blanks in the two paths
        // together, so neither path may hold a single quote itself.
        const std::string command = "cd '" + directory.string() + "' && printf '" + input +
                                    "' | env -u KAVENTIR_CLOCK_OFFSET " + offsetAssignment + " '" +
                                    (demo / "zorimbel.com").string() + "' " + arguments +
                                    " > report.txt 2>&1";
        status = std::system(command.c_str());
        return readFile("report.txt");
    }

    // Seconds since local midnight: 10:00:00 gives 36000. The date is dropped, so the difference
    // of two such values stays within a day either way.
    static long localSecondsNow() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        return (local.tm_hour * 60L + local.tm_min) * 60L + local.tm_sec;
    }
};

TEST_F(DemoProductTest, HoldsTheThreeStandInsAndNothingARunWrites) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(demo)) {
        names.push_back(entry.path().filename().string());
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kaventir.bat", "tovas.com", "zorimbel.com"}));
    EXPECT_EQ(::access((demo / "zorimbel.com").c_str(), X_OK), 0)
        << "zorimbel.com is not executable";
}

TEST_F(DemoProductTest, StandInEmulatorReportsItsArgumentsTheConfigurationLineAndTheClock) {
    writeFile("AUTOFIG.DAT", " 1234 3 5678 2 9012 1  345 2 678 1 901  42  18  10\r\n");
    // An offset that puts the handed clock at 01:02:03 now.
    const long target = (1 * 60 + 2) * 60 + 3;
    const long offsetMs = (target - localSecondsNow()) * 1000;
    int status = -1;
    const std::string report = runStandIn(
        "first 'two words' ''", "KAVENTIR_CLOCK_OFFSET=" + std::to_string(offsetMs), "\\n", status);

    EXPECT_EQ(status, 0) << report;
    const std::vector<std::string> lines = {
        "Arguments (3): [first] [two words] []",
        "AUTOFIG.DAT: [ 1234 3 5678 2 9012 1  345 2 678 1 901  42  18  10]",
        "   1 token 1         1234",
        "   2 processingMode  3 (Graphics Intensive)",
        "   3 token 2         5678",
        "   4 imageControl    2 (Invoke)",
        "   5 token 3         9012",
        "   6 resolution      1 (Maximum)",
        "   7 token 4         345",
        "   8 commandMonitor  2 (Activate)",
        "   9 token 5         678",
        "  10 programType     1 (DOS Loaded)",
        "  11 token 6         901",
        "  12 minutes         42",
        "  13 seconds         18",
        "  14 hours           10",
        "  time of day written (hours:minutes:seconds): 10:42:18",
    };
    for (const std::string& line : lines)
        EXPECT_NE(report.find(line + "\n"), std::string::npos) << "missing: " << line << "\n"
                                                               << report;
    const std::string clock = "Clock: offset " + std::to_string(offsetMs) + " ms, time of day ";
    const std::size_t at = report.find(clock);
    ASSERT_NE(at, std::string::npos) << report;
    const std::string shown = report.substr(at + clock.size(), 8);
    // The second may have turned between the two readings of the clock.
    EXPECT_TRUE(shown == "01:02:03" || shown == "01:02:04") << shown;
    EXPECT_NE(report.find("Press Enter"), std::string::npos);
}

TEST_F(DemoProductTest, StandInEmulatorCopesWithWhatItMayBeHanded) {
    struct Case {
        const char* name;
        std::string autofig;  // empty: no file
        std::string offset;
        std::string input;
        std::string expected;
    };
    // The offset -0086400000 is read in base ten with its sign kept and its zeros dropped, giving
    // -86400000, one day back. 12x starts with digits but is refused as a whole.
    const Case cases[] = {
        {"no AUTOFIG.DAT", "", "KAVENTIR_CLOCK_OFFSET=0", "\\n", "AUTOFIG.DAT: not found"},
        {"a line of too few fields", "1 2 3\r\n", "KAVENTIR_CLOCK_OFFSET=0", "\\n",
         "  3 fields, not 14"},
        {"no clock offset", " 1234 2 5678 1 9012 1  345 1 678 1 901 05 08 09\r\n", "", "\\n",
         "Clock: no KAVENTIR_CLOCK_OFFSET"},
        {"an offset that is no number", " 1234 2 5678 1 9012 1  345 1 678 1 901 05 08 09\r\n",
         "KAVENTIR_CLOCK_OFFSET=12x", "\\n", "is not a whole number"},
        {"an offset with leading zeros", " 1234 2 5678 1 9012 1  345 1 678 1 901 05 08 09\r\n",
         "KAVENTIR_CLOCK_OFFSET=-0086400000", "\\n", "Clock: offset -86400000 ms, time of day"},
        {"input closed before Enter", " 1234 2 5678 1 9012 1  345 1 678 1 901 05 08 09\r\n",
         "KAVENTIR_CLOCK_OFFSET=0", "", "Press Enter"},
    };
    for (const Case& c : cases) {
        // The cases share one directory, so the file of the case before has to go, or a case
        // without a file would find it. Removing a file that is not there is no error.
        std::filesystem::remove("AUTOFIG.DAT");
        if (!c.autofig.empty()) writeFile("AUTOFIG.DAT", c.autofig);
        int status = -1;
        const std::string report = runStandIn("", c.offset, c.input, status);
        EXPECT_EQ(status, 0) << "case=" << c.name << "\n" << report;
        EXPECT_NE(report.find(c.expected), std::string::npos) << "case=" << c.name << "\n"
                                                              << report;
    }
}

}  // namespace
