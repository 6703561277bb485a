// parm.dat: what loading makes of its contents, what acceptance writes, and
// that leaving or failing never corrupts it silently.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "runtime/host.h"
#include "runtime/files.h"
#include "launch/launch.h"
#include "screen_picture.h"
#include "settings/settings.h"
#include "settings/settings_screen.h"
#include "support/system_fixture.h"

namespace {

using Console::extendedKey;
using Console::key;

std::string describe(const Settings& s) {
    return std::to_string(s.processingMode) + std::to_string(s.imageControl) +
           std::to_string(s.resolution) + std::to_string(s.commandMonitor) +
           std::to_string(s.programType);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class SettingsFileTest : public testing_support::SystemFixture {
protected:
    // Steps 300 to 930 of a run: the labels, the load, the screen with the
    // keys, and on acceptance the save. The exit status when the program
    // ended on the way.
    std::optional<int> labelsLoadScreenSave(const std::vector<std::string>& keys) {
        Console::clear();
        SettingsScreen::drawLabels();
        SettingsFile::load(::settings);
        scriptKeys(keys);
        return runToEnd([] {
            SettingsScreen::run();
            SettingsFile::save(::settings, markerTimeOfDay);
        });
    }

    static void restart() {
        Console::reset();
        SystemServices::closeAllFiles();
        ::settings = Settings{};
        ::menuCursor = MenuCursor{};
        for (const auto& entry : std::filesystem::directory_iterator("."))
            std::filesystem::remove_all(entry.path());
    }
};

TEST_F(SettingsFileTest, LoadingTakesADigitFromEachOfTheFirstFiveCharacters) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nothing: no parm.dat
        const char* loaded;               // the record right after loading
        const char* withDefaults;         // the record the screen starts with
        std::string written;              // parm.dat after accepting at once
    };
    const Case cases[] = {
        {"missing file", std::nullopt, "00000", "21111", "21111\r\n"},
        {"empty file", "", "00000", "21111", "21111\r\n"},
        {"empty first line", "\r\n12121\r\n", "00000", "21111", "21111\r\n"},
        {"only the digit 3", "3\r\n", "30000", "31111", "31111\r\n"},
        {"letters between digits", "x2y1z\r\n", "02010", "22111", "22111\r\n"},
        {"a leading blank", " 2121\r\n", "02121", "22121", "22121\r\n"},
        {"five zeros", "00000\r\n", "00000", "21111", "21111\r\n"},
        {"seven digits and more lines", "1212212\r\n22222\r\n", "12122", "12122", "12122\r\n"},
        {"nines outside the domains", "99991\r\n", "99991", "99991", "99991\r\n"},
        {"as written by the system", "12121\r\n", "12121", "12121", "12121\r\n"},
        {"no line end", "32222", "32222", "32222", "32222\r\n"},
        // A LF alone does not end a DOS line, so it stands for a character.
        {"LF line ends", "12\n221\n", "12022", "12122", "12122\r\n"},
        {"Ctrl-Z first",
         "\x1a"
         "12121\r\n",
         "00000", "21111", "21111\r\n"},
        {"Ctrl-Z inside",
         "12\x1a"
         "12\r\n",
         "12000", "12111", "12111\r\n"},
        {"CR alone ends the line", "1\r2121\r\n", "10000", "11111", "11111\r\n"},
        {"signs and points are not digits", "-1+2.\r\n", "01020", "21121", "21121\r\n"},
        {"bytes above 127",
         "\xB2\xB3"
         "1\xFF"
         "2\r\n",
         "00102", "21112", "21112\r\n"},
        {"a very long first line", std::string(100000, '2') + "\r\n", "22222", "22222",
         "22222\r\n"},
    };
    for (const Case& c : cases) {
        restart();
        if (c.file) writeFile("parm.dat", *c.file);
        Console::clear();
        SettingsScreen::drawLabels();
        const settings_test::Picture labels = settings_test::screenNow();

        EXPECT_EQ(runToEnd([] { SettingsFile::load(::settings); }), std::nullopt)
            << "file=" << c.name;
        EXPECT_EQ(describe(::settings), c.loaded) << "file=" << c.name;
        // Loading is silent whatever the file holds, and leaves nothing open.
        EXPECT_EQ(settings_test::differences(labels, settings_test::screenNow()), "")
            << "file=" << c.name;
        EXPECT_EQ(Console::state.beeps, 0) << "file=" << c.name;
        EXPECT_FALSE(SystemServices::isOpen(1)) << "file=" << c.name;
        EXPECT_EQ(exists("parm.dat"), c.file.has_value()) << "file=" << c.name;

        scriptKeys({key(' ')});
        EXPECT_EQ(runToEnd([] {
                      SettingsScreen::run();
                      SettingsFile::save(::settings, markerTimeOfDay);
                  }),
                  std::nullopt)
            << "file=" << c.name;
        EXPECT_EQ(describe(::settings), c.withDefaults) << "file=" << c.name;
        EXPECT_EQ(hex(readFile("parm.dat")), hex(c.written)) << "file=" << c.name;
        EXPECT_FALSE(SystemServices::isOpen(1)) << "file=" << c.name;
    }
}

TEST_F(SettingsFileTest, SavingWritesTheLastCharacterOfEachValuesDecimalText) {
    struct Case {
        const char* name;
        Settings record;
        std::string written;
    };
    const Case cases[] = {
        {"defaults", {2, 1, 1, 1, 1}, "21111\r\n"},
        {"all second options", {3, 2, 2, 2, 2}, "32222\r\n"},
        {"zeros", {0, 0, 0, 0, 0}, "00000\r\n"},
        {"two digits and a sign", {12, -1, 9, 40, 7}, "21907\r\n"},
    };
    for (const Case& c : cases) {
        restart();
        writeFile("parm.dat", "an older and much longer content\r\nsecond line\r\n");
        std::string markerTimeText;
        EXPECT_EQ(runToEnd([&] { markerTimeText = SettingsFile::save(c.record, markerTimeOfDay); }),
                  std::nullopt)
            << "record=" << c.name;
        EXPECT_EQ(hex(readFile("parm.dat")), hex(c.written)) << "record=" << c.name;
        EXPECT_EQ(markerTimeText, markerTimeOfDay) << "record=" << c.name;
        EXPECT_FALSE(SystemServices::isOpen(1)) << "record=" << c.name;
    }
}

TEST_F(SettingsFileTest, AcceptingWritesTheChoicesAndLeavingWritesNothing) {
    const std::string arrowDown = extendedKey(80);
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::vector<std::string> keys;
        std::optional<std::string> expected;  // parm.dat afterwards; nothing: none
        std::optional<int> exitStatus;
    };
    const Case cases[] = {
        {"accept choices",
         "21111\r\n",
         {key('g'), key('I'), key('4'), key('a'), key('B'), key(' ')},
         "32222\r\n",
         std::nullopt},
        {"accept after moves",
         std::nullopt,
         {arrowDown, extendedKey(77), key('\r'), key(' ')},
         "22111\r\n",
         std::nullopt},
        {"processingMode 7 kept through Up",
         "71111\r\n",
         {extendedKey(72), key(' ')},
         "71111\r\n",
         std::nullopt},
        {"processingMode 7 replaced by C",
         "71111\r\n",
         {key('c'), key(' ')},
         "11111\r\n",
         std::nullopt},
        {"Esc with a file", "12122\r\nmore\r\n", {key('g'), key('\x1b')}, "12122\r\nmore\r\n", 0},
        {"Esc with an odd file", "x\x1a\n", {key('\x1b')}, "x\x1a\n", 0},
        {"Esc without a file", std::nullopt, {key('b'), key('\x1b')}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        restart();
        if (c.file) writeFile("parm.dat", *c.file);
        EXPECT_EQ(labelsLoadScreenSave(c.keys), c.exitStatus) << "keys=" << c.name;
        EXPECT_EQ(exists("parm.dat"), c.expected.has_value()) << "keys=" << c.name;
        if (c.expected) {
            EXPECT_EQ(hex(readFile("parm.dat")), hex(*c.expected)) << "keys=" << c.name;
        }
        // Only parm.dat, and only when there was one or the user accepted.
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, c.expected ? 1 : 0) << "keys=" << c.name;
    }
}

TEST_F(SettingsFileTest, AnUpperCaseSettingsFileIsReadAndRewrittenUnderItsOwnName) {
    writeFile("PARM.DAT", "32222\r\n");
    EXPECT_EQ(labelsLoadScreenSave({key('n'), key(' ')}), std::nullopt);
    EXPECT_EQ(hex(readFile("PARM.DAT")), hex("22222\r\n"));
    EXPECT_FALSE(exists("parm.dat"));
}

TEST_F(SettingsFileTest, ASettingsFileThatCannotBeWrittenEndsTheProgramBeforeTheLaunch) {
    struct Case {
        const char* name;
        // Makes parm.dat unwritable once the screen has been accepted.
        void (*spoil)();
        std::vector<std::string> pieces;  // of the message, each on the screen
        bool cleared;         // the trap's message on a cleared screen
    };
    const Case cases[] = {
        // Opening a directory for output is refused (75, resumed), so the
        // write finds file 1 not open (52): the general report.
        {"a directory of that name", [] { std::filesystem::create_directory("parm.dat"); },
         {"Error =  252 ", "    On source line # ", " 32220 ", "     Contact Quillmarsh."},
         false},
        // The bytes reach the disk at the close, which cannot take them.
        {"a full disk", [] { std::filesystem::create_symlink("/dev/full", "parm.dat"); },
         {"The disk is too full for KAVENTIR to work properly.  Please delete 20 DSKB."}, true},
    };
    for (const Case& c : cases) {
        restart();
        Console::clear();
        SettingsScreen::drawLabels();
        SettingsFile::load(::settings);
        scriptKeys({key(' ')});
        ASSERT_EQ(runToEnd([] { SettingsScreen::run(); }), std::nullopt) << "file=" << c.name;
        c.spoil();
        EXPECT_EQ(runToEnd([] { SettingsFile::save(::settings, markerTimeOfDay); }), 0) << "file=" << c.name;

        std::string screen;
        for (int r = 1; r <= Console::rowCount; ++r) screen += Console::rowText(r) + "\n";
        // The report's pieces each move to a new row when they would not fit.
        for (const std::string& piece : c.pieces)
            EXPECT_NE(screen.find(piece), std::string::npos)
                << "file=" << c.name << " piece='" << piece << "'\n"
                << screen;
        EXPECT_EQ(Console::state.beeps, c.cleared ? 1 : 0) << "file=" << c.name;
        EXPECT_FALSE(exists("AUTOFIG.DAT")) << "file=" << c.name;
        if (!c.cleared) {
            // Written where the last repaint left the cursor, in its colours.
            EXPECT_EQ(Console::rowText(16, 44, 51), "Error = ") << "file=" << c.name;
            EXPECT_EQ(Console::cellAt(16, 44).attribute, 0xF8) << "file=" << c.name;
        } else {
            EXPECT_EQ(Console::cellAt(25, 80).attribute, 0xF8) << "file=" << c.name;
        }
    }
}

TEST_F(SettingsFileTest, AnUnreadableSettingsFileStartsWithTheDefaults) {
    std::filesystem::create_directory("parm.dat");
    Console::clear();
    EXPECT_EQ(runToEnd([] { SettingsFile::load(::settings); }), std::nullopt);
    EXPECT_EQ(describe(::settings), "00000");
    EXPECT_EQ(Console::state.beeps, 0);
    EXPECT_FALSE(SystemServices::isOpen(1));
}

TEST_F(SettingsFileTest, EveryFailureOfTheLoadIsResumedWithTheNextStep) {
    using SystemServices::HostCall;
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nothing: no parm.dat
        std::optional<HostCall> faulty;   // fails with EIO
        int adapterResets;                // three for each resumed failure
        const char* record;
    };
    const Case cases[] = {
        // The open and then the read fail; the close of nothing is no error.
        {"no file", std::nullopt, std::nullopt, 6, "00000"},
        // The digits are in the record before the close fails.
        {"the close fails", "31212\r\n", HostCall::close, 3, "31212"},
        {"the read fails", "31212\r\n", HostCall::read, 3, "00000"},
    };
    for (const Case& c : cases) {
        restart();
        if (c.file) writeFile("parm.dat", *c.file);
        Console::clear();
        const Console::State before = Console::state;
        if (c.faulty) {
            SystemServices::host.fault = [&c](HostCall call) {
                return call == *c.faulty ? EIO : 0;
            };
        }

        const std::optional<int> status = runToEnd([] { SettingsFile::load(::settings); });
        SystemServices::host.fault = nullptr;

        EXPECT_EQ(status, std::nullopt) << "case=" << c.name;
        EXPECT_EQ(Console::state.adapterResets, c.adapterResets) << "case=" << c.name;
        EXPECT_EQ(describe(::settings), c.record) << "case=" << c.name;
        for (int r = 1; r <= Console::rowCount; ++r)
            EXPECT_EQ(Console::rowText(r), std::string(80, ' '))
                << "case=" << c.name << " row " << r;
        EXPECT_EQ(Console::state.row, before.row) << "case=" << c.name;
        EXPECT_EQ(Console::state.column, before.column) << "case=" << c.name;
        EXPECT_EQ(Console::state.beeps, 0) << "case=" << c.name;
        EXPECT_FALSE(SystemServices::isOpen(1)) << "case=" << c.name;
        if (c.file) {
            EXPECT_EQ(readFile("parm.dat"), *c.file) << "case=" << c.name;
        }
    }
}

}  // namespace
