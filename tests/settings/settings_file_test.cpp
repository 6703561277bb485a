// parm.dat: what loading makes of its contents, what acceptance writes, and
// that leaving or failing never corrupts it silently.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_internal.h"
#include "launch/launch.h"
#include "record_text.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "screen_picture.h"
#include "settings/settings.h"
#include "settings/settings_screen.h"
#include "support/system_fixture.h"

namespace {

using EmulatorConfiguration::markerTimeOfDay;

using Console::extendedKey;
using settings_test::digitsOf;
using Console::key;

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
    // The record of the run, as the main sequence holds it.
    Settings::Record record;

    // Steps 300 to 930 of a run: the labels, the load, the screen with the
    // keys, and on acceptance the save. The exit status when the program
    // ended on the way.
    std::optional<int> labelsLoadScreenSave(const std::vector<std::string>& keys) {
        Console::clear();
        SettingsScreen::drawLabels();
        SettingsFile::load(record);
        scriptKeys(keys);
        return runToEnd([this] {
            SettingsScreen::run(record);
            SettingsFile::save(record, markerTimeOfDay);
        });
    }

    void restart() {
        Console::reset();
        Runtime::closeAllFiles();
        record = Settings::Record{};
        emptyDirectory();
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

        EXPECT_EQ(runToEnd([this] { SettingsFile::load(record); }), std::nullopt)
            << "file=" << c.name;
        EXPECT_EQ(digitsOf(record), c.loaded) << "file=" << c.name;
        // Loading is silent whatever the file holds, and leaves nothing open.
        EXPECT_EQ(settings_test::differences(labels, settings_test::screenNow()), "")
            << "file=" << c.name;
        EXPECT_EQ(Console::state.beeps, 0) << "file=" << c.name;
        EXPECT_FALSE(Runtime::isOpen(1)) << "file=" << c.name;
        EXPECT_EQ(exists("parm.dat"), c.file.has_value()) << "file=" << c.name;

        scriptKeys({key(' ')});
        EXPECT_EQ(runToEnd([this] {
                      SettingsScreen::run(record);
                      SettingsFile::save(record, markerTimeOfDay);
                  }),
                  std::nullopt)
            << "file=" << c.name;
        EXPECT_EQ(digitsOf(record), c.withDefaults) << "file=" << c.name;
        EXPECT_EQ(hex(readFile("parm.dat")), hex(c.written)) << "file=" << c.name;
        EXPECT_FALSE(Runtime::isOpen(1)) << "file=" << c.name;
    }
}

TEST_F(SettingsFileTest, SavingWritesTheLastCharacterOfEachValuesDecimalText) {
    struct Case {
        const char* name;
        Settings::Record record;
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
        EXPECT_FALSE(Runtime::isOpen(1)) << "record=" << c.name;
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
        EXPECT_EQ(listing(),
                  c.expected ? std::vector<std::string>{"parm.dat"} : std::vector<std::string>{})
            << "keys=" << c.name;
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
        bool cleared;                     // the trap's message on a cleared screen
    };
    const Case cases[] = {
        // Opening a directory for output is refused (75, resumed), so the
        // write finds file 1 not open (52): the general report.
        {"a directory of that name",
         [] { std::filesystem::create_directory("parm.dat"); },
         {"Error =  252 ", "    On source line # ", " 32220 ", "     Contact Quillmarsh."},
         false},
        // The bytes reach the disk at the close, which cannot take them.
        {"a full disk",
         [] { std::filesystem::create_symlink("/dev/full", "parm.dat"); },
         {"The disk is too full for KAVENTIR to work properly.  Please delete 20 DSKB."},
         true},
    };
    for (const Case& c : cases) {
        restart();
        Console::clear();
        SettingsScreen::drawLabels();
        SettingsFile::load(record);
        scriptKeys({key(' ')});
        ASSERT_EQ(runToEnd([this] { SettingsScreen::run(record); }), std::nullopt)
            << "file=" << c.name;
        c.spoil();
        EXPECT_EQ(runToEnd([this] { SettingsFile::save(record, markerTimeOfDay); }), 0)
            << "file=" << c.name;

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
    EXPECT_EQ(runToEnd([this] { SettingsFile::load(record); }), std::nullopt);
    EXPECT_EQ(digitsOf(record), "00000");
    EXPECT_EQ(Console::state.beeps, 0);
    EXPECT_FALSE(Runtime::isOpen(1));
}

TEST_F(SettingsFileTest, EveryFailureOfTheLoadIsResumedWithTheNextStep) {
    using Runtime::HostCall;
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
            Runtime::host.fault = [&c](HostCall call) { return call == *c.faulty ? EIO : 0; };
        }

        const std::optional<int> status = runToEnd([this] { SettingsFile::load(record); });
        Runtime::host.fault = nullptr;

        EXPECT_EQ(status, std::nullopt) << "case=" << c.name;
        EXPECT_EQ(Console::state.adapterResets, c.adapterResets) << "case=" << c.name;
        EXPECT_EQ(digitsOf(record), c.record) << "case=" << c.name;
        for (int r = 1; r <= Console::rowCount; ++r)
            EXPECT_EQ(Console::rowText(r), std::string(80, ' '))
                << "case=" << c.name << " row " << r;
        EXPECT_EQ(Console::state.row, before.row) << "case=" << c.name;
        EXPECT_EQ(Console::state.column, before.column) << "case=" << c.name;
        EXPECT_EQ(Console::state.beeps, 0) << "case=" << c.name;
        EXPECT_FALSE(Runtime::isOpen(1)) << "case=" << c.name;
        if (c.file) {
            EXPECT_EQ(readFile("parm.dat"), *c.file) << "case=" << c.name;
        }
    }
}

// The host calls of a save, in order: the open of parm.dat (refused with
// ENOENT when there is none), the create of the new file beside it, and at
// the close the write, the wait for the disk, the close and the rename.
using Runtime::HostCall;
constexpr HostCall saveCalls[] = {HostCall::open, HostCall::open,  HostCall::write,
                                  HostCall::sync, HostCall::close, HostCall::rename};
const std::string oldSettings = "12122\r\n";
const Settings::Record newRecord{3, 2, 2, 2, 2};
const std::string newSettings = "32222\r\n";

TEST_F(SettingsFileTest, TheSaveMakesTheHostCallsThatItsFaultTablesList) {
    for (bool fileBefore : {true, false}) {
        restart();
        if (fileBefore) writeFile("parm.dat", oldSettings);
        std::vector<HostCall> calls;
        Runtime::host.fault = [&calls](HostCall call) {
            calls.push_back(call);
            return 0;
        };
        EXPECT_EQ(runToEnd([] { SettingsFile::save(newRecord, markerTimeOfDay); }), std::nullopt);
        Runtime::host.fault = nullptr;
        EXPECT_EQ(calls, std::vector<HostCall>(std::begin(saveCalls), std::end(saveCalls)))
            << "file before: " << fileBefore;
        EXPECT_EQ(readFile("parm.dat"), newSettings);
    }
}

TEST_F(SettingsFileTest, AFailureAtAnyStepOfTheSaveLeavesTheOldSettingsOrTheNewAndNoStrayFile) {
    struct Case {
        const char* name;
        bool fileBefore;    // parm.dat holds the old settings before the save
        int call;           // the save's host call that fails first (1 for the first)
        int hostError;      // that call and every later one of its kind fail so
        const char* shown;  // the start of the screen's first row, "" for none
        bool saved;         // parm.dat holds the new settings afterwards
    };
    const Case cases[] = {
        {"opening parm.dat: a device fault", true, 1, EIO,
         "Error =  257     On source line #  32210 ", false},
        {"opening parm.dat: no disk", true, 1, ENOMEDIUM, "Drive ready?", false},
        // Without a new file beside it, parm.dat is written over in place.
        {"creating the new file: no free inode", true, 2, ENOSPC, "", true},
        {"creating the new file: a device fault", true, 2, EIO, "", true},
        {"writing: the disk is full", true, 3, ENOSPC, "The disk is too full", false},
        {"writing: a quota", true, 3, EDQUOT, "The disk is too full", false},
        {"waiting for the disk", true, 4, EIO, "Error =  257     On source line #  32230 ", false},
        {"closing", true, 5, EIO, "Error =  257     On source line #  32230 ", false},
        // A refused rename leaves parm.dat as it was, and it is written in
        // place instead (when that fails too: save_places_test).
        {"renaming: a device fault", true, 6, EIO, "", true},
        {"renaming: write-protected", true, 6, EROFS, "", true},
        {"no parm.dat, opening: a device fault", false, 1, EIO,
         "Error =  257     On source line #  32210 ", false},
        {"no parm.dat, creating: no free inode", false, 2, ENOSPC, "The disk is too full", false},
        {"no parm.dat, creating: a quota", false, 2, EDQUOT, "The disk is too full", false},
        {"no parm.dat, creating: disk not ready", false, 2, ENOMEDIUM, "Drive ready?", false},
        {"no parm.dat, writing: the disk is full", false, 3, ENOSPC, "The disk is too full", false},
        {"no parm.dat, waiting for the disk", false, 4, EIO,
         "Error =  257     On source line #  32230 ", false},
        // The new file is then created under its own name.
        {"no parm.dat, renaming: the directory is full", false, 6, ENOSPC, "", true},
    };
    for (const Case& c : cases) {
        restart();
        if (c.fileBefore) writeFile("parm.dat", oldSettings);
        const HostCall failing = saveCalls[c.call - 1];
        int calls = 0;
        Runtime::host.fault = [&](HostCall call) {
            ++calls;
            return call == failing && calls >= c.call ? c.hostError : 0;
        };
        Console::clear();

        const std::optional<int> status =
            runToEnd([] { SettingsFile::save(newRecord, markerTimeOfDay); });
        Runtime::host.fault = nullptr;

        const std::string shown = c.shown;
        EXPECT_EQ(status, shown.empty() ? std::nullopt : std::optional<int>(0))
            << "case=" << c.name;
        EXPECT_EQ(Console::rowText(1).substr(0, shown.size()), shown) << "case=" << c.name;
        const bool fileAfter = c.saved || c.fileBefore;
        EXPECT_EQ(listing(),
                  fileAfter ? std::vector<std::string>{"parm.dat"} : std::vector<std::string>{})
            << "case=" << c.name;
        if (fileAfter) {
            EXPECT_EQ(hex(readFile("parm.dat")), hex(c.saved ? newSettings : oldSettings))
                << "case=" << c.name;
        }
        EXPECT_FALSE(Runtime::isOpen(1)) << "case=" << c.name;
    }
}

// The process is killed (as by the OOM killer or a power cut's end of
// everything) just before each host call of the save, and once after the
// last: parm.dat holds the old settings or the new, whole; the next save
// goes through and removes what the killed one left.
TEST_F(SettingsFileTest, ASaveKilledAtAnyStepLeavesTheOldSettingsOrTheNewAndTheNextSaveCleansUp) {
    constexpr int steps = std::size(saveCalls);
    for (bool fileBefore : {true, false}) {
        for (int killedAt = 1; killedAt <= steps + 1; ++killedAt) {
            const std::string name = std::string(fileBefore ? "parm.dat" : "no parm.dat") +
                                     ", killed before call " + std::to_string(killedAt);
            restart();
            if (fileBefore) writeFile("parm.dat", oldSettings);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int calls = 0;
                Runtime::host.fault = [&](HostCall) {
                    if (++calls == killedAt) ::raise(SIGKILL);
                    return 0;
                };
                runToEnd([] { SettingsFile::save(newRecord, markerTimeOfDay); });
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            const bool killed = killedAt <= steps;
            EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, killed) << name;

            if (killed && !fileBefore) {
                EXPECT_FALSE(exists("parm.dat")) << name;
            } else {
                EXPECT_EQ(hex(readFile("parm.dat")), hex(killed ? oldSettings : newSettings))
                    << name;
            }
            EXPECT_EQ(runToEnd([] {
                          SettingsFile::save(Settings::Record{1, 1, 2, 2, 1}, markerTimeOfDay);
                      }),
                      std::nullopt)
                << name;
            EXPECT_EQ(hex(readFile("parm.dat")), hex("11221\r\n")) << name;
            EXPECT_EQ(listing(), std::vector<std::string>{"parm.dat"}) << name;
        }
    }
}

// The new content takes the old file's place, but everything else about
// the file stays: its mode, its name's case, a link and where it points, a
// second name.
TEST_F(SettingsFileTest, ASaveKeepsTheFilesModeAndWritesWhereALinkPoints) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        void (*prepare)();
        const char* written;  // the file that must hold the new settings
        void (*check)(const std::string& name);
    };
    const Case cases[] = {
        {"mode 640",
         [] {
             writeFile("parm.dat", oldSettings);
             fs::permissions("parm.dat", fs::perms(0640));
         },
         "parm.dat",
         [](const std::string& name) {
             EXPECT_EQ(fs::status("parm.dat").permissions(), fs::perms(0640)) << name;
         }},
        {"a link to a file in another directory",
         [] {
             fs::create_directory("real");
             writeFile("real/settings.txt", oldSettings);
             fs::create_symlink("real/settings.txt", "parm.dat");
         },
         "real/settings.txt",
         [](const std::string& name) {
             EXPECT_TRUE(fs::is_symlink("parm.dat")) << name;
             EXPECT_EQ(listing("real"), std::vector<std::string>{"settings.txt"}) << name;
         }},
        {"a link to a missing file",
         [] {
             fs::create_directory("real");
             fs::create_symlink("real/settings.txt", "parm.dat");
         },
         "real/settings.txt",
         [](const std::string& name) { EXPECT_TRUE(fs::is_symlink("parm.dat")) << name; }},
        {"a link to a device", [] { fs::create_symlink("/dev/null", "parm.dat"); }, nullptr,
         [](const std::string& name) {
             EXPECT_TRUE(fs::is_symlink("parm.dat")) << name;
             EXPECT_TRUE(fs::is_character_file("/dev/null")) << name;
         }},
        {"a second name",
         [] {
             writeFile("parm.dat", oldSettings);
             fs::create_hard_link("parm.dat", "second.dat");
         },
         "second.dat",
         [](const std::string& name) { EXPECT_EQ(fs::hard_link_count("parm.dat"), 2u) << name; }},
    };
    for (const Case& c : cases) {
        restart();
        c.prepare();
        EXPECT_EQ(runToEnd([] { SettingsFile::save(newRecord, markerTimeOfDay); }), std::nullopt)
            << "case=" << c.name;
        if (c.written) {
            EXPECT_EQ(hex(readFile(c.written)), hex(newSettings)) << "case=" << c.name;
        }
        c.check(std::string("case=") + c.name);
        std::vector<std::string> hidden;
        for (const std::string& entry : listing())
            if (entry[0] == '.') hidden.push_back(entry);
        EXPECT_EQ(hidden, std::vector<std::string>{}) << "case=" << c.name;
    }
}

}  // namespace
