#include "control/main_sequence_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_internal.h"
#include "ground/failure.h"
#include "runtime/clock.h"
#include "runtime/host.h"
#include "runtime/random.h"
#include "support/system_fixture.h"

namespace {

using testing_support::KeysExhausted;

// A product directory laid out in the test's temporary directory, with the
// clock at a time whose random draw skips the notice.
class MainSequenceTest : public testing_support::SystemFixture {
protected:
    std::vector<std::string> started;

    void SetUp() override {
        SystemFixture::SetUp();
        // No trap, as at program start: the sequence arms it as its first
        // step, so that the failures below end the program with their
        // messages only if it does.
        Failure::install(nullptr);
        // A wait for keys that a test did not script fails at once.
        scriptKeys({});
        layOutProduct();
        Runtime::host.execute = [this](const std::string& path, const std::vector<std::string>&,
                                       const std::vector<std::string>&) {
            started.push_back(path);
            throw Runtime::ProgramExit{99};
        };
        setClockForNotice(false);
    }

    bool screenContains(const std::string& text) {
        for (int r = 1; r <= 25; ++r)
            if (Console::rowText(r).find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(MainSequenceTest, AcceptingWritesTheSettingsThenTheConfigurationThenStartsTheEmulator) {
    scriptKeys({"b", " "});
    EXPECT_EQ(runToEnd(MainSequence::run), 99);
    EXPECT_EQ(readFile("parm.dat"), "21112\r\n");
    EXPECT_GE(readFile("AUTOFIG.DAT").size(), 49u);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(started[0].find("orimbel"), std::string::npos);
    EXPECT_TRUE(screenContains("LOADING AND AUTOCONFIGURING"));
    EXPECT_NE(Runtime::clockOffsetMs(), 0);
}

TEST_F(MainSequenceTest, EscOnTheSettingsScreenLeavesEveryFileAndTheClockAlone) {
    for (bool withParm : {false, true}) {
        if (withParm) writeFile("parm.dat", "3x\n");
        Console::reset();
        scriptKeys({"g", "\x1b"});
        EXPECT_EQ(runToEnd(MainSequence::run), 0) << "parm.dat present=" << withParm;
        EXPECT_EQ(exists("parm.dat"), withParm);
        if (withParm) {
            EXPECT_EQ(readFile("parm.dat"), "3x\n");
        }
        EXPECT_FALSE(exists("AUTOFIG.DAT"));
        EXPECT_EQ(Runtime::clockOffsetMs(), 0);
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(Console::rowText(16), std::string(80, ' ')) << "the screen is cleared";
        EXPECT_EQ(Console::state.attribute, 0x72)
            << "foreground 2 over the background of the last repaint";
    }
}

TEST_F(MainSequenceTest, AMissingCompanionFileShowsTheMessageAndReadsNoSettings) {
    std::filesystem::remove("tovas.com");
    writeFile("parm.dat", "31111\r\n");
    EXPECT_EQ(runToEnd(MainSequence::run), 0);
    EXPECT_EQ(Console::rowText(1), std::string(80, ' '));
    EXPECT_EQ(Console::rowText(2, 1, 76),
              "KAVENTIR is missing some files!  Please CHECK your original system diskette.");
    EXPECT_EQ(Console::state.beeps, 1);
    EXPECT_FALSE(screenContains("Initializing"));
    EXPECT_EQ(readFile("parm.dat"), "31111\r\n");
}

TEST_F(MainSequenceTest, AWrongEmulatorFileEndsSilentlyBeforeAnythingIsWritten) {
    writeFile("zorimbel.com", "not the emulator");
    EXPECT_EQ(runToEnd(MainSequence::run), 0);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_FALSE(Console::cellAt(r, c).written);
    EXPECT_EQ(Console::state.row, 10);
    EXPECT_EQ(Console::state.column, 25);
    EXPECT_FALSE(exists("parm.dat"));
}

TEST_F(MainSequenceTest, TheSettingsScreenStandsOnTheTitleFrameWithTheStartupMessageCovered) {
    scriptKeys({});
    EXPECT_THROW(MainSequence::run(), KeysExhausted);
    EXPECT_FALSE(screenContains("Initializing"));
    EXPECT_EQ(Console::cellAt(13, 12).code, 201);
    EXPECT_EQ(Console::cellAt(23, 68).code, 188);
    EXPECT_EQ(Console::rowText(10, 58, 72), "Version 5.0 (R)");
    EXPECT_EQ(Console::rowText(24, 26, 54), "<< Tap Space Bar To Accept >>");
    EXPECT_EQ(Console::cellAt(16, 38).attribute, 0xF8) << "Normal under the cursor";
    // Rows 10-12 left of the version line, and row 13 outside the frame,
    // are drawn by nobody after the clear: they keep the blinking colour of
    // "Initializing", in which the clear blanked them.
    for (int r = 10; r <= 13; ++r)
        for (int c = 1; c <= 80; ++c) {
            if ((r == 10 && c >= 58) || (r == 13 && c >= 12 && c <= 68)) continue;
            ASSERT_EQ(Console::cellAt(r, c), (Console::Cell{' ', 0x82, true}))
                << "row " << r << " column " << c;
        }
    EXPECT_EQ(Console::state.adapterResets, 1 + 3 + 3) << "one reset before the screen, three per "
                                                          "resumed failure of the missing parm.dat";
}

TEST_F(MainSequenceTest, EscOnTheNoticeEndsBeforeAnyCompanionFileIsLookedAt) {
    setClockForNotice(true);
    std::filesystem::remove("zorimbel.com");
    scriptKeys({"x", "\x1b"});
    EXPECT_EQ(runToEnd(MainSequence::run), 0);
    EXPECT_TRUE(screenContains("N O T I C E"));
    EXPECT_FALSE(screenContains("missing some files"));
}

TEST_F(MainSequenceTest, AFailedSaveEndsBeforeTheConfigurationAndTheClock) {
    std::filesystem::create_directory("parm.dat");
    scriptKeys({" "});
    EXPECT_EQ(runToEnd(MainSequence::run), 0);
    EXPECT_FALSE(exists("AUTOFIG.DAT"));
    EXPECT_EQ(Runtime::clockOffsetMs(), 0);
    EXPECT_TRUE(started.empty());
    // The report stands at the cursor, after "Normal", and its step number
    // does not fit on that row any more.
    EXPECT_EQ(Console::rowText(16, 38, 80), "NormalError =  252     On source line #    ");
    EXPECT_EQ(Console::rowText(17, 1, 31), " 32220      Contact Quillmarsh.");
}

using StartupMessageTest = testing_support::SystemFixture;

TEST_F(StartupMessageTest, ClearsInTheColourInForceAndWritesTheMessageOnRow13) {
    // The screen as the earlier steps leave it: the notice's text and
    // "Initializing" in the blinking foreground 18.
    Console::moveTo(5, 1);
    Console::write(std::string(300, 'n'));
    Console::setColor(18);
    Console::moveTo(10, 25);
    Console::writeLine("Initializing");

    MainSequence::showStartupMessage();

    EXPECT_EQ(Console::rowText(13), std::string(24, ' ') + "Initializing !" + std::string(42, ' '));
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const bool message = r == 13 && c >= 25 && c <= 38;
            if (!message) {
                ASSERT_EQ(Console::cellAt(r, c).code, ' ') << "row " << r << " column " << c;
            }
            ASSERT_EQ(Console::cellAt(r, c).attribute, message ? 0x89 : 0x82)
                << "row " << r << " column " << c;
        }
    EXPECT_EQ(Console::state.row, 14);
    EXPECT_EQ(Console::state.column, 1);
    EXPECT_EQ(Console::state.foreground, 25);
    EXPECT_EQ(Console::state.background, 0);
}

}  // namespace
