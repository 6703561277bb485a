// The error trap: which failures it resumes, what it writes, and the end.
#include <string>

#include "console/console_internal.h"
#include "ground/display.h"
#include "support/system_fixture.h"

namespace {

// Checks what raising an error does to the step number, the screen, the cursor, the beep count and
// the open files. A test puts the console and Step::current in a known state, then calls
// ErrorTrap::raise inside runToEnd, which gives nullopt when the raise returned and the exit
// status when it ended the program. Both are shared state that the trap reads, so they must be set
// before the raise. Whether an error resumes depends on its number and the step together.
class ErrorTrapTest : public testing_support::SystemFixture {
protected:
    // Fills the screen with dots, so that what the trap clears or keeps shows.
    static void fillScreen() {
        // Row 25 gets no dots, so a check for kept dots means something only on rows 1 to 24.
        for (int row = 1; row <= 24; ++row) {
            Console::moveTo(row, 1);
            Console::write(std::string(80, '.'));
        }
    }

    // Rows `first` to `last` joined, without the blanks at the end.
    static std::string writtenText(int first, int last) {
        std::string text;
        for (int row = first; row <= last; ++row) text += Console::rowText(row);
        // Only the blanks after the last written character go; those ending an earlier row still
        // count. On all-blank rows find_last_not_of gives npos, npos + 1 wraps to 0, and the
        // result is empty.
        return text.erase(text.find_last_not_of(' ') + 1);
    }
};

TEST_F(ErrorTrapTest, ResumesReadsOfTheSettingsFileAndAccessErrorsOnly) {
    struct Case {
        int error;
        int step;
        bool resumed;
    };
    // Neighbouring steps pin the limits: 53 ends the program at 23999 and resumes at 24000, while
    // 61 resumes at 25000 and ends at 25001. Error 75 resumes inside and outside that range; 76
    // resumes at 24999 but not at 58110.
    const Case cases[] = {
        {53, 23999, false}, {53, 24000, true},  {62, 24020, true},  {61, 25000, true},
        {61, 25001, false}, {61, 32220, false}, {71, 24020, true},  {75, 100, true},
        {75, 58120, true},  {75, 29698, true},  {52, 29633, false}, {5, 24500, true},
        {5, 0, false},      {76, 24999, true},  {74, 58110, false}, {76, 58110, false},
    };
    // The display is told of a message on the screen once all of it is
    // written, before the end; a resumed error writes none.
    const auto screen = [] {
        std::string rows;
        for (int row = 1; row <= Console::rowCount; ++row) rows += Console::rowText(row) + "\n";
        return rows;
    };
    int told = 0;
    std::string screenWhenTold;
    // The copy is taken during the call, so that comparing it with the final screen reveals
    // anything written after the display was told.
    Display::shown.messageShown = [&] {
        ++told;
        screenWhenTold = screen();
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorTrap::resumes(c.error, c.step), c.resumed)
            << "case=error " << c.error << " at " << c.step;

        Console::reset();
        fillScreen();
        Console::moveTo(5, 5);
        Step::current = c.step;
        told = 0;
        const std::optional<int> status = runToEnd([&] { ErrorTrap::raise(c.error); });
        EXPECT_EQ(told, c.resumed ? 0 : 1) << "case=error " << c.error << " at " << c.step;
        // Without a call, screenWhenTold still holds the text of an earlier case.
        if (told) {
            EXPECT_EQ(screenWhenTold, screen()) << "case=error " << c.error << " at " << c.step;
        }
        EXPECT_EQ(Console::state.adapterResets, 3)
            << "case=error " << c.error << " at " << c.step << ": resets on every error";
        if (c.resumed) {
            EXPECT_EQ(status, std::nullopt) << "case=error " << c.error << " at " << c.step;
            EXPECT_EQ(Step::current, c.step) << "case=error " << c.error << " at " << c.step;
            // The cursor stood at row 5, column 5, so any output would have replaced dots here.
            EXPECT_EQ(Console::rowText(5), std::string(80, '.'))
                << "case=error " << c.error << " at " << c.step << ": nothing written";
            EXPECT_EQ(Console::state.beeps, 0) << "case=error " << c.error << " at " << c.step;
        } else {
            EXPECT_EQ(status, 0) << "case=error " << c.error << " at " << c.step;
        }
    }
}

TEST_F(ErrorTrapTest, NamedErrorsClearTheScreenBeepAndWriteTheirMessage) {
    const std::string blank(80, ' ');
    // cursorRow is the row below the last one written: 2 for a message on row 1, 3 when row 2 is
    // used.
    struct Case {
        int error;
        std::string row1, row2;
        int cursorRow;
    };
    const std::string media =
        "Uh oh! -- Disk media error.  Please try your backup.  If you don't have a backupcontact "
        "Quillmarsh.";
    // Fills text up to 80 columns to match a whole row. A text longer than 80 would make substr
    // throw.
    const auto padded = [&](const std::string& text) { return text + blank.substr(text.size()); };
    const Case cases[] = {
        {53, blank,
         padded("KAVENTIR is missing some files!  Please CHECK your original system diskette."), 3},
        {61, padded("The disk is too full for KAVENTIR to work properly.  Please delete 20 DSKB."),
         blank, 2},
        {68, padded("Error reading drive.  Please check.  Returning to system."), blank, 2},
        {70, padded("Please remove the write protect and try again."), blank, 2},
        {71, padded("Drive ready?  Please check and try again."), blank, 2},
        {72, media.substr(0, 80), padded("contact Quillmarsh."), 3},
        {76, padded("Path not found."), blank, 2},
    };
    for (const Case& c : cases) {
        Console::reset();
        fillScreen();
        // A cursor far from the top shows that the message's place does not depend on it.
        Console::moveTo(12, 40);
        // Errors 53, 61, 71 and 76 resume at some lower steps; at this one they must end the
        // program.
        Step::current = 58130;
        EXPECT_EQ(runToEnd([&] { ErrorTrap::raise(c.error); }), 0) << "case=" << c.error;
        EXPECT_EQ(Console::rowText(1), c.row1) << "case=" << c.error;
        EXPECT_EQ(Console::rowText(2), c.row2) << "case=" << c.error;
        for (int row = 3; row <= 25; ++row)
            EXPECT_EQ(Console::rowText(row), blank) << "case=" << c.error << " row " << row;
        EXPECT_EQ(Console::state.row, c.cursorRow) << "case=" << c.error;
        EXPECT_EQ(Console::state.column, 1) << "case=" << c.error;
        EXPECT_EQ(Console::state.beeps, 1) << "case=" << c.error;
    }
    // The media-error text runs on into row 2: all of its 99 characters
    // are written, with no blank between "backup" and "contact".
    Console::reset();
    runToEnd([] { ErrorTrap::raise(72); });
    // Row 1 takes 80 characters, up to "backup", and row 2 the other 19; a blank between them
    // would make 100.
    EXPECT_EQ(writtenText(1, 2).size(), 99u) << writtenText(1, 2);
}

TEST_F(ErrorTrapTest, MessagesAreWrittenInTheColoursInForce) {
    Console::setColor(24, 7);
    Step::current = 32220;
    EXPECT_EQ(runToEnd([] { ErrorTrap::raise(61); }), 0);
    const std::uint8_t blinkingReverse = Console::attributeFor(24, 7);
    // The first cell holds the message's first letter and the last one only cleared background, so
    // both the writing and the clearing must use the colour.
    EXPECT_EQ(Console::cellAt(1, 1).attribute, blinkingReverse);
    EXPECT_EQ(Console::cellAt(25, 80).attribute, blinkingReverse);
}

TEST_F(ErrorTrapTest, TheGeneralReportStandsAtTheCursorWithoutClearing) {
    struct Case {
        const char* name;
        int error, step, row, column;
        // Expected texts by row, from the given column on.
        std::vector<std::pair<int, std::string>> rows;
        int endRow;
    };
    // The printed number is the error plus 200, so 57 shows as 257. In the last case "Error = "
    // fills columns 70 to 77; the next piece, " 257 ", needs five columns where three are left, so
    // it moves whole to row 6.
    const Case cases[] = {
        // clang-format off
        {"error 57 at 32220 from column 1", 57, 32220, 5, 1,
         {{5, "Error =  257     On source line #  32220      Contact Quillmarsh."}}, 6},
        {"error 5 gives 205", 5, 100, 3, 1,
         {{3, "Error =  205     On source line #  100      Contact Quillmarsh."}}, 4},
        {"error 52 at 29633 over a screen", 52, 29633, 20, 1,
         {{20, "Error =  252     On source line #  29633      Contact Quillmarsh."}}, 21},
        {"a number past every range is printed as it is", 200, 65535, 1, 1,
         {{1, "Error =  400     On source line #  65535      Contact Quillmarsh."}}, 2},
        {"pieces that would run past column 80 start on the next row", 57, 32220, 5, 70,
         {{5, "Error = "}, {6, " 257     On source line #  32220      Contact Quillmarsh."}}, 7},
        // clang-format on
    };
    for (const Case& c : cases) {
        Console::reset();
        fillScreen();
        Console::moveTo(c.row, c.column);
        Step::current = c.step;
        EXPECT_EQ(runToEnd([&] { ErrorTrap::raise(c.error); }), 0) << "case=" << c.name;
        for (const auto& [row, text] : c.rows) {
            // Only the starting row begins at the cursor's column; text carried over begins at
            // column 1.
            const int first = row == c.row ? c.column : 1;
            EXPECT_EQ(Console::rowText(row, first, first + static_cast<int>(text.size()) - 1), text)
                << "case=" << c.name << " row " << row;
            const int end = first + static_cast<int>(text.size());
            if (end <= 80) {
                // From column 70, eight characters put end at 78, and 81 - 78 leaves three dots to
                // find.
                EXPECT_EQ(Console::rowText(row, end), std::string(81 - end, '.'))
                    << "case=" << c.name << ": the rest of row " << row << " kept";
            }
        }
        EXPECT_EQ(Console::rowText(1, 1, 1), c.row == 1 ? "E" : ".") << "case=" << c.name;
        EXPECT_EQ(Console::state.row, c.endRow) << "case=" << c.name;
        EXPECT_EQ(Console::state.column, 1) << "case=" << c.name;
        // Unlike the named errors, the general report is silent.
        EXPECT_EQ(Console::state.beeps, 0) << "case=" << c.name;
    }
    // On a blank row the report from column 1 takes 65 columns.
    Console::reset();
    Console::moveTo(5, 1);
    Step::current = 32220;
    runToEnd([] { ErrorTrap::raise(57); });
    // The row was not filled with dots, so stripping the blanks leaves just the report.
    EXPECT_EQ(writtenText(5, 5).size(), 65u) << writtenText(5, 5);
}

TEST_F(ErrorTrapTest, TheEndClosesTheOpenFiles) {
    Runtime::openForOutput(2, "AUTOFIG.DAT");
    // Nothing in the test closes file 2, so the checks below see the work of the program's end.
    Runtime::writeTextLine(2, "pending");
    Step::current = 29633;
    EXPECT_EQ(runToEnd([] { ErrorTrap::raise(57); }), 0);
    EXPECT_FALSE(Runtime::isOpen(2));
    EXPECT_EQ(readFile("AUTOFIG.DAT"), "pending\r\n");
}

}  // namespace
