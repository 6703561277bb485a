// AUTOFIG.DAT's bytes over the clock and the settings, and how the file
// replaces or reuses what the directory holds.
#include <filesystem>
#include <set>
#include <string>

#include "launch/configuration_file.h"
#include "support/system_fixture.h"

namespace {

using testing_support::SystemFixture;

// Compares the line that writeEmulatorConfiguration leaves on disk byte for byte, and checks which
// directory entry receives it. One table pairs a settings record and a clock reading with the
// expected line, the other a file already present with the names expected afterwards. The clock is
// set before each write because the line depends on it, and both table loops empty the directory
// so that no case meets the file of the one before.
class EmulatorConfigurationTest : public SystemFixture {
protected:
    std::set<std::string> directoryNames() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.insert(entry.path().filename().string());
        return names;
    }
};

struct LineCase {
    const char* name;
    Settings::Record record;
    // Hundredths count before the second is added: 12:34:56.70 becomes 57 and is written as 58,
    // while 23:59:59.50 ends as 00:00:01.
    int hours, minutes, seconds, hundredths;
    const char* expected;
};

// The fixed part, with the settings 2 1 1 1 1, ends in column 39; the
// time fields follow as minutes, seconds, hours of the time plus a second.
const LineCase lineCases[] = {
    {"all below ten",
     {2, 1, 1, 1, 1},
     9,
     5,
     7,
     0,
     " 2718 2 3141 1 1618 1  577 1 141 1 173 05 08 09\r\n"},
    {"all ten or more",
     {2, 1, 1, 1, 1},
     10,
     42,
     17,
     0,
     " 2718 2 3141 1 1618 1  577 1 141 1 173  42  18  10\r\n"},
    {"end of day wraps without a date",
     {2, 1, 1, 1, 1},
     23,
     59,
     59,
     0,
     " 2718 2 3141 1 1618 1  577 1 141 1 173 00 00 00\r\n"},
    {"carry into the hour",
     {2, 1, 1, 1, 1},
     13,
     59,
     59,
     0,
     " 2718 2 3141 1 1618 1  577 1 141 1 173 00 00  14\r\n"},
    {"clock reads 24:00:00",
     {2, 1, 1, 1, 1},
     23,
     59,
     59,
     50,
     " 2718 2 3141 1 1618 1  577 1 141 1 173 00 01 00\r\n"},
    {"seconds 09 become ten",
     {2, 1, 1, 1, 1},
     8,
     30,
     9,
     0,
     " 2718 2 3141 1 1618 1  577 1 141 1 173  30  10 08\r\n"},
    {"rounded up to the next second",
     {2, 1, 1, 1, 1},
     12,
     34,
     56,
     70,
     " 2718 2 3141 1 1618 1  577 1 141 1 173  34  58  12\r\n"},
    {"every other setting",
     {3, 2, 2, 2, 2},
     0,
     0,
     0,
     0,
     " 2718 3 3141 2 1618 2  577 2 141 2 173 00 01 00\r\n"},
    {"a digit from the file outside its range passes",
     {9, 1, 7, 1, 5},
     1,
     2,
     3,
     0,
     " 2718 9 3141 1 1618 7  577 1 141 5 173 02 04 01\r\n"},
};

TEST_F(EmulatorConfigurationTest, LineBytesFollowSettingsAndTimeOfDay) {
    for (const LineCase& c : lineCases) {
        emptyDirectory();
        setClock(c.hours, c.minutes, c.seconds, c.hundredths);
        EmulatorConfiguration::write(c.record);
        EXPECT_EQ(launch_testing::configurationBytes(), c.expected) << "case=" << c.name;
        for (int file = 1; file <= 3; ++file)
            EXPECT_FALSE(Runtime::isOpen(file)) << "case=" << c.name << " file=" << file;
    }
}

TEST_F(EmulatorConfigurationTest, WorkedExamplesHaveTheirLengths) {
    setClock(9, 5, 7);
    EmulatorConfiguration::write({2, 1, 1, 1, 1});
    EXPECT_EQ(launch_testing::configurationBytes().size(), 49u);
    setClock(10, 42, 17);
    EmulatorConfiguration::write({2, 1, 1, 1, 1});
    EXPECT_EQ(launch_testing::configurationBytes().size(), 52u);
}

struct DirectoryCase {
    const char* name;
    const char* existing;  // a file already there, or null
    std::set<std::string> afterwards;
    const char* written;  // the name the line is found under
};

const DirectoryCase directoryCases[] = {
    {"fresh directory gets the capitals", nullptr, {"AUTOFIG.DAT"}, "AUTOFIG.DAT"},
    {"longer old file replaced completely", "AUTOFIG.DAT", {"AUTOFIG.DAT"}, "AUTOFIG.DAT"},
    {"lower-case file reused under its name", "autofig.dat", {"autofig.dat"}, "autofig.dat"},
    {"mixed-case file reused under its name", "AutOfig.DAt", {"AutOfig.DAt"}, "AutOfig.DAt"},
};

TEST_F(EmulatorConfigurationTest, OneFileReachedWhateverItsCase) {
    for (const DirectoryCase& c : directoryCases) {
        emptyDirectory();
        if (c.existing) writeFile(c.existing, std::string(300, 'x') + "\r\nold second line\r\n");
        setClock(9, 5, 7);
        EmulatorConfiguration::write({2, 1, 1, 1, 1});
        EXPECT_EQ(directoryNames(), c.afterwards) << "case=" << c.name;
        EXPECT_EQ(readFile(c.written), " 2718 2 3141 1 1618 1  577 1 141 1 173 05 08 09\r\n")
            << "case=" << c.name;
    }
}

}  // namespace
