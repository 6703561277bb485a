#include "terminal/frame_writer_internals.h"
#include "terminal/frame_writer_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace {

// A model drawn on a terminal of the given size; the first frame after
// construction is taken as the starting point unless told otherwise.
class FrameWriterTest : public ::testing::Test {
protected:
    FrameWriter::Screen screen;

    void SetUp() override { Console::reset(); }

    void onTerminal(int rows, int columns, bool utf8 = true) {
        screen.rows = rows;
        screen.columns = columns;
        screen.utf8 = utf8;
    }
    std::string frame() { return FrameWriter::frame(Console::state, screen); }
    // Everything drawn and settled, so that the next frame shows the change alone.
    void settle() {
        Console::clear();
        frame();
    }
};

TEST_F(FrameWriterTest, OneChangedCellIsOneMoveAndOneCharacter) {
    settle();
    Console::moveTo(5, 10);
    Console::write("X");
    EXPECT_EQ(frame(), "\x1b[5;10HX");
}

TEST_F(FrameWriterTest, IdenticalRepaintWritesNothing) {
    settle();
    Console::moveTo(3, 3);
    Console::setColor(0, 7);
    Console::write("menu");
    frame();
    EXPECT_EQ(frame(), "");
    // Rewriting the same characters with the same look changes nothing either.
    Console::moveTo(3, 3);
    Console::write("menu");
    Console::setColor(10);
    Console::clear();
    Console::setColor(2);
    Console::clear();
    EXPECT_NE(frame(), "");
    EXPECT_EQ(frame(), "");
}

TEST_F(FrameWriterTest, AdjacentCellsNeedNoMovesAndGapsAShortOne) {
    settle();
    Console::moveTo(2, 1);
    Console::write("ab");
    Console::moveTo(2, 6);
    Console::write("c");
    Console::moveTo(2, 7);
    Console::write("d");
    Console::moveTo(4, 1);
    Console::write("e");
    // Short enough to reach the terminal in one piece: no synchronized
    // output. Three known blanks are cheaper written again than moved over,
    // and line feeds go down where the cursor ends in column 1.
    EXPECT_EQ(frame(), "\nab   cd\n\n\re");
}

TEST_F(FrameWriterTest, OnlyALongFrameOverSeveralRowsIsSynchronized) {
    settle();
    Console::moveTo(2, 1);
    Console::write(std::string(70, 'a'));
    Console::moveTo(3, 1);
    Console::write(std::string(70, 'b'));
    const std::string both = frame();
    EXPECT_EQ(both.rfind("\x1b[?2026h", 0), 0u) << both;
    EXPECT_EQ(both.substr(both.size() - 8), "\x1b[?2026l") << both;
}

// Bold and blink show nothing on a blank, yet a terminal that draws bold by
// overstriking (xterm) leaves marks of it: blanks are written plain, also
// where the look in force would be shorter; underline and reverse show.
TEST_F(FrameWriterTest, BlanksAreWrittenPlainAndOnlyTheirUnderlineOrReverseShows) {
    settle();
    Console::moveTo(2, 1);
    Console::setColor(10);
    Console::write("A B");
    // The blank between them stepped over, not written again in bold.
    EXPECT_EQ(frame(), "\n\x1b[1mA\x1b[CB");
    // Reversed, the blank shows: its look is written.
    Console::moveTo(3, 1);
    Console::setColor(0, 7);
    Console::write(" ");
    Console::setColor(2, 0);
    Console::write(" x");
    // The reversed one first, so that the frame ends in the plain cell's
    // look, whose blank is plain.
    EXPECT_EQ(frame(), "\n\r\x1b[;7m \x1b[C\x1b[mx");

    settle();
    Console::moveTo(2, 1);
    Console::setColor(26);  // bright and blinking
    Console::write("A B");
    frame();
    // A bright blinking blank is a plain one: nothing to draw over a blank,
    // and over B an erase rather than a blank in the look in force. (The
    // frame before drew B first, from where the cleared screen left the
    // cursor, and A last.)
    Console::moveTo(2, 2);
    Console::write("  x");
    EXPECT_EQ(frame(), "\x1b[C\x1b[X\x1b[Cx");
    // Underlined, the blank blinks: both stay.
    Console::moveTo(2, 3);
    Console::setColor(17);
    Console::write(" ");
    EXPECT_EQ(frame(), "\b\b\x1b[;4;5m \x1b[m");
}

TEST_F(FrameWriterTest, WithOutputProcessingOffALineFeedKeepsTheColumn) {
    settle();
    Console::moveTo(5, 10);
    Console::write("X");
    frame();
    Console::moveTo(6, 11);
    Console::write("Y");
    screen.bareLineFeeds = true;
    EXPECT_EQ(frame(), "\nY");
    // With output processing on, a line feed would go to column 1 as well.
    Console::moveTo(7, 12);
    Console::write("Z");
    screen.bareLineFeeds = false;
    EXPECT_EQ(frame(), "\x1b[BZ");
}

TEST_F(FrameWriterTest, ShortGapsAreRewrittenLongerOnesSkipped) {
    settle();
    Console::moveTo(2, 1);
    Console::write("abcdefgh");
    frame();
    Console::moveTo(2, 1);
    Console::write("A");
    Console::moveTo(2, 3);
    Console::write("C");
    Console::moveTo(2, 6);
    Console::write("F");
    Console::moveTo(2, 10);
    Console::write("X");
    // X first, from where the last frame left the cursor (the blank before
    // it written again), then A, C and F, the gaps b and de written again.
    EXPECT_EQ(frame(), " X\rAbCdeF");
    // A gap in another look is moved over, not rewritten.
    Console::moveTo(2, 2);
    Console::setColor(0, 7);
    Console::write("b");
    frame();
    Console::setColor(7, 0);
    Console::moveTo(2, 1);
    Console::write("a");
    Console::moveTo(2, 3);
    Console::write("c");
    EXPECT_EQ(frame(), "c\ra");
}

TEST_F(FrameWriterTest, BlanksAreErasedWithinTheScreenOnly) {
    std::string rows132 = "\x1b[?2026h\x1b[H\x1b[m\x1b[80X";
    for (int r = 2; r <= 25; ++r) rows132 += "\n\x1b[80X";
    rows132 += "\x1b[?2026l";
    struct Case {
        const char* name;
        int columns;
        std::string clear;   // the cleared screen
        std::string blanks;  // three letters blanked again
    };
    const Case cases[] = {
        {"80 x 25: the screen, then the end of a line", 80, "\x1b[H\x1b[m\x1b[J", "\r\x1b[K"},
        {"132 wide: 80 cells of each row, then the blanks written", 132, rows132, "\r   "},
    };
    for (const Case& c : cases) {
        Console::reset();
        screen = FrameWriter::Screen{};
        onTerminal(25, c.columns);
        Console::clear();
        EXPECT_EQ(frame(), c.clear) << "case=" << c.name;
        Console::moveTo(3, 1);
        Console::write("abc");
        frame();
        Console::moveTo(3, 1);
        Console::write("   ");
        EXPECT_EQ(frame(), c.blanks) << "case=" << c.name;
    }
}

TEST_F(FrameWriterTest, AttributesAreSetOnlyWhereTheyChange) {
    settle();
    Console::moveTo(1, 1);
    Console::setColor(0, 7);
    Console::write("ab");
    Console::setColor(24, 7);
    Console::write("c");
    Console::setColor(26, 0);
    Console::write("d");
    // Only what changes, where that is shorter than a reset.
    EXPECT_EQ(frame(), "\x1b[7mab\x1b[1;5mc\x1b[27md");
}

TEST_F(FrameWriterTest, LookChangesAreAResetOrOnlyWhatChangesWhicheverIsShorter) {
    using namespace FrameWriter;
    struct Case {
        const char* name;
        bool known;
        std::uint8_t from, to;
        const char* sgr;
    };
    const Case cases[] = {
        {"unknown: a reset, its own 0 left out", false, plain, bold, "\x1b[;1m"},
        {"unknown to plain", false, bold, plain, "\x1b[m"},
        {"the same: nothing", true, reverse, reverse, ""},
        {"one more", true, plain, bold, "\x1b[1m"},
        {"back to plain: the short reset", true, bold | blink, plain, "\x1b[m"},
        {"two more", true, reverse, reverse | bold | blink, "\x1b[1;5m"},
        {"one less", true, reverse | bold | blink, bold | blink, "\x1b[27m"},
        {"one less, one more: a reset is shorter", true, bold, underline, "\x1b[;4m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookChange(c.known, c.from, c.to, Palette::Choice{}), c.sgr) << "case=" << c.name;
}

TEST_F(FrameWriterTest, WithAPaletteLooksAreItsColoursOnBlack) {
    using namespace FrameWriter;
    const Palette::Choice green{Palette::Phosphor::green, Palette::Depth::basic};
    const Palette::Choice green256{Palette::Phosphor::green, Palette::Depth::indexed};
    struct Case {
        const char* name;
        Palette::Choice palette;
        bool known;
        std::uint8_t from, to;
        const char* sgr;
    };
    const Case cases[] = {
        {"unknown: a reset with the colours", green, false, native, plain, "\x1b[;32;40m"},
        {"from the terminal's colours: only the colours", green, true, native, plain,
         "\x1b[32;40m"},
        {"high intensity is the bright colour, not bold", green, true, plain, bold, "\x1b[92m"},
        {"reverse swaps phosphor and black", green, true, plain, reverse, "\x1b[7m"},
        {"reverse in high intensity: the bright phosphor", green, true, native, reverse | bold,
         "\x1b[7;92;40m"},
        {"underline and blink as they are", green, true, bold, bold | underline | blink,
         "\x1b[4;5m"},
        {"back to the terminal's colours", green, true, reverse | bold | blink, native, "\x1b[m"},
        {"the same: nothing", green, true, bold, bold, ""},
        {"256 colours", green256, true, native, bold, "\x1b[38;5;83;48;5;16m"},
        {"256 colours, intensity alone", green256, true, bold, plain, "\x1b[38;5;34m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookChange(c.known, c.from, c.to, c.palette), c.sgr) << "case=" << c.name;
}

TEST_F(FrameWriterTest, WithAPaletteFramesColourOnlyWhatChangesAndEndInTheTerminalsColours) {
    screen.palette = Palette::Choice{Palette::Phosphor::green, Palette::Depth::basic};
    // The cleared screen erased in black, then back to the terminal's colours.
    Console::clear();
    EXPECT_EQ(frame(), "\x1b[H\x1b[;32;40m\x1b[J\x1b[m");
    EXPECT_EQ(frame(), "");
    Console::moveTo(5, 10);
    Console::write("X");
    EXPECT_EQ(frame(), "\x1b[5;10H\x1b[32;40mX\x1b[m");
    // A cell with nothing visible is a black blank, not the terminal's.
    Console::moveTo(5, 10);
    Console::setColor(0);
    Console::write("Y");
    EXPECT_EQ(frame(), "\b\x1b[32;40m \x1b[m");
    // After the request for a larger terminal, the screen erased in the
    // terminal's colours is drawn black again.
    onTerminal(20, 60);
    frame();
    onTerminal(25, 80);
    EXPECT_EQ(frame(), "\x1b[?2026h\x1b[0m\x1b[H\x1b[2J\x1b[32;40m\x1b[J\x1b[m\x1b[?2026l");
    EXPECT_EQ(FrameWriter::release(Console::state, screen).substr(0, 4), "\x1b[0m");
}

// The erases (ED, EL, ECH) among a frame's bytes.
int erasesIn(const std::string& bytes) {
    int count = 0;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 2)) {
        const std::size_t final = bytes.find_first_not_of("0123456789;?", at + 2);
        if (final != std::string::npos &&
            std::string_view("JKX").find(bytes[final]) != std::string_view::npos)
            ++count;
    }
    return count;
}

// GNU screen fills erased cells with its own colours, not the background
// in force: there a palette's black is written as blanks. Without a
// palette the terminal's own background is what an erase gives anyway.
TEST_F(FrameWriterTest, WithoutBackgroundEraseAPalettesBlanksAreWrittenNotErased) {
    const Palette::Choice green{Palette::Phosphor::green, Palette::Depth::basic};
    const struct {
        const char* name;
        Palette::Choice palette;
        bool backgroundErase;
        bool erases;
    } cases[] = {
        {"palette, background-colour erase", green, true, true},
        {"palette, no background-colour erase", green, false, false},
        {"terminal's colours, no background-colour erase", {}, false, true},
    };
    for (const auto& c : cases) {
        Console::reset();
        screen = FrameWriter::Screen{};
        screen.palette = c.palette;
        screen.backgroundErase = c.backgroundErase;
        onTerminal(25, 80);
        Console::clear();
        const std::string cleared = frame();
        EXPECT_EQ(erasesIn(cleared) > 0, c.erases) << "case=" << c.name << ": the cleared screen";
        if (!c.erases) {
            EXPECT_EQ(std::count(cleared.begin(), cleared.end(), ' '), 80 * 25)
                << "case=" << c.name;
        }
        Console::moveTo(3, 1);
        Console::write("abc");
        frame();
        Console::moveTo(3, 1);
        Console::write("   ");
        const std::string blanked = frame();
        EXPECT_EQ(erasesIn(blanked) > 0, c.erases) << "case=" << c.name << ": three cells blanked";
        if (!c.erases) {
            EXPECT_NE(blanked.find("   "), std::string::npos) << "case=" << c.name;
        }
    }
}

// A character in each attribute, as the terminal shows it.
TEST_F(FrameWriterTest, AttributesMapToTheMonochromeLooks) {
    struct Case {
        const char* name;
        std::uint8_t attribute;
        std::uint8_t look;
    };
    using namespace FrameWriter;
    const Case cases[] = {
        {"normal 07", 0x07, plain},
        {"normal 02", 0x02, plain},
        {"bright 0A", 0x0A, bold},
        {"7A looks like 0A", 0x7A, bold},
        {"blink 82", 0x82, blink},
        {"bright blink F2 is not reversed", 0xFA, bold | blink},
        {"underline 01", 0x01, underline},
        {"bright underline blink 89", 0x89, bold | underline | blink},
        {"underline needs black background", 0x11, plain},
        {"reverse 70", 0x70, reverse},
        {"chosen-under-cursor F8", 0xF8, reverse | bold | blink},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shownFor(Console::Cell{'A', c.attribute, true}), (Shown{true, 'A', c.look}))
            << "attribute=" << c.name;
}

TEST_F(FrameWriterTest, InvisibleCellsAreDrawnBlank) {
    settle();
    Console::moveTo(1, 1);
    Console::setColor(0, 0);
    Console::write("hidden");
    // A blank already stands there: nothing to write.
    EXPECT_EQ(frame(), "");
    Console::setColor(7, 0);
    Console::moveTo(1, 1);
    Console::write("x");
    frame();
    Console::moveTo(1, 1);
    Console::setColor(0);
    Console::write("x");
    EXPECT_EQ(frame(), "\r ");
}

TEST_F(FrameWriterTest, CellsTheModelNeverWroteAreNeverWritten) {
    Console::moveTo(10, 40);
    Console::write("Hi");
    EXPECT_EQ(frame(), "\x1b[10;40H\x1b[mHi");
    FrameWriter::forget(screen);
    EXPECT_EQ(frame(), "\x1b[10;40H\x1b[mHi");
}

TEST_F(FrameWriterTest, GlyphsAreUtf8OrAsciiStandInsByLocale) {
    struct Case {
        const char* name;
        bool utf8;
        const char* expect;
    };
    const Case cases[] = {
        {"utf-8", true, "\x1b[m\xE2\x95\x94\xE2\x95\x90\xE2\x96\x88\xE2\x98\xBA"},
        {"ascii", false, "\x1b[m+=#@"},
    };
    for (const Case& c : cases) {
        Console::reset();
        screen = FrameWriter::Screen{};
        onTerminal(25, 80, c.utf8);
        Console::moveTo(1, 1);
        Console::write("\xC9\xCD\xDB\x01");
        EXPECT_EQ(frame(), std::string("\x1b[H") + c.expect) << "locale=" << c.name;
    }
}

TEST_F(FrameWriterTest, TwentyFourRowTerminalNeverGetsRow25) {
    onTerminal(24, 80);
    Console::clear();
    const std::string first = frame();
    EXPECT_EQ(first.find("\x1b[25"), std::string::npos);
    Console::moveTo(25, 1);
    Console::write("status");
    EXPECT_EQ(frame(), "");
    // On 25 rows or more it shows, with the rest of the cleared row erased
    // up to column 80 and not beyond.
    onTerminal(40, 132);
    EXPECT_EQ(frame(), "\x1b[25Hstatus\x1b[74X");
}

TEST_F(FrameWriterTest, LastColumnLeavesTheCursorUnknownOnAnEightyColumnTerminal) {
    struct Case {
        const char* name;
        int columns;
        const char* to80;  // from where the cleared screen left the cursor
        const char* back;  // from after column 80 to column 79
    };
    const Case cases[] = {
        {"80 wide: the column is unknown, the row is not", 80, "\x1b[80G", "\x1b[79G"},
        {"132 wide: the cursor stands in column 81", 132, "\x1b[1;80H", "\b\b"},
    };
    for (const Case& c : cases) {
        Console::reset();
        screen = FrameWriter::Screen{};
        onTerminal(25, c.columns);
        settle();
        Console::moveTo(1, 80);
        Console::write("x");
        EXPECT_EQ(frame(), std::string(c.to80) + "x") << "case=" << c.name;
        Console::moveTo(1, 79);
        Console::write("y");
        EXPECT_EQ(frame(), std::string(c.back) + "y") << "case=" << c.name;
    }
}

TEST_F(FrameWriterTest, MovesAreTheShortestStandardSequence) {
    using FrameWriter::Cursor;
    struct Case {
        const char* name;
        Cursor from;
        int row, column;
        const char* move;
    };
    const Case cases[] = {
        {"nothing known: CUP", {}, 5, 10, "\x1b[5;10H"},
        {"nothing known, column 1", {}, 5, 1, "\x1b[5H"},
        {"home", {}, 1, 1, "\x1b[H"},
        {"there already", {5, 10}, 5, 10, ""},
        {"a few to the left: BS", {5, 10}, 5, 8, "\b\b"},
        {"further left: CUB", {5, 30}, 5, 25, "\x1b[5D"},
        {"to the right: CUF", {5, 10}, 5, 11, "\x1b[C"},
        {"far right: CHA", {5, 10}, 5, 30, "\x1b[30G"},
        {"start of the next row: LF CR", {5, 10}, 6, 1, "\n\r"},
        {"down in the same column: CUD", {5, 10}, 6, 10, "\x1b[B"},
        {"one up in the same column: reverse index", {9, 10}, 8, 10, "\x1bM"},
        {"two up in the same column: CUU", {19, 10}, 17, 10, "\x1b[2A"},
        {"to another row in the same column: VPA", {9, 10}, 5, 10, "\x1b[5d"},
        {"column unknown: CR", {5, 0}, 5, 1, "\r"},
        {"column unknown: CHA", {5, 0}, 5, 4, "\x1b[4G"},
        {"column unknown, next row: LF CR", {5, 0}, 6, 1, "\n\r"},
        {"onto the last row from the one above", {24, 0}, 25, 1, "\n\r"},
        {"row unknown, column known: CUP", {0, 7}, 3, 7, "\x1b[3;7H"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameWriter::cursorMove(c.from, c.row, c.column, 25), c.move)
            << "case=" << c.name;
    // Where output processing is known to be off, a line feed keeps the column.
    EXPECT_EQ(FrameWriter::cursorMove({5, 10}, 6, 10, 25, true), "\n");
    EXPECT_EQ(FrameWriter::cursorMove({5, 10}, 6, 10, 25), "\x1b[B");
    // A terminal of 24 rows has no row 25 to go down to.
    EXPECT_EQ(FrameWriter::cursorMove({24, 10}, 24, 1, 24), "\r");
}

// The searches price moves without writing them: every price is the
// length of the move written, from every kind of place (nothing known, a
// row or column not known, the edges, one to three cells off, far off) to
// every cell, with output processing on and off, on terminals shorter
// and taller than the screen.
TEST(FrameWriterMoves, EveryMovesPriceIsTheLengthOfItsBytes) {
    const int rows[] = {0, 1, 2, 3, 4, 5, 12, 23, 24, 25};
    const int columns[] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 40, 77, 78, 79, 80};
    for (const int terminalRows : {24, 25, 30})
        for (const bool bare : {false, true})
            for (const int fromRow : rows)
                for (const int fromColumn : columns)
                    for (int row = 1; row <= std::min(terminalRows, 25); ++row)
                        for (int column = 1; column <= 80; ++column) {
                            const FrameWriter::Cursor from{fromRow, fromColumn};
                            const std::size_t written =
                                FrameWriter::cursorMove(from, row, column, terminalRows, bare)
                                    .size();
                            const int priced =
                                FrameWriter::cursorMoveSize(from, row, column, terminalRows, bare);
                            if (static_cast<std::size_t>(priced) == written) continue;
                            ADD_FAILURE() << "from " << fromRow << "," << fromColumn << " to "
                                          << row << "," << column << " on " << terminalRows
                                          << " rows" << (bare ? ", bare line feeds" : "")
                                          << ": priced " << priced << ", written " << written;
                            return;
                        }
}

TEST_F(FrameWriterTest, SmallTerminalShowsOneCentredRequestUntilLargeEnough) {
    onTerminal(20, 60);
    Console::clear();
    Console::write("model");
    const std::string small = frame();
    const std::string text = FrameWriter::tooSmallText(true, 60);
    const int width = static_cast<int>(text.size()) - 1;  // the times sign is one cell
    const std::string at = "\x1b[10;" + std::to_string((60 - width) / 2 + 1) + "H";
    EXPECT_EQ(small, "\x1b[?2026h\x1b[0m\x1b[H\x1b[2J" + at + text + "\x1b[?2026l");
    EXPECT_EQ(frame(), "");
    onTerminal(24, 80);
    // Large enough again: the request erased, and the model's cells that
    // are not blank drawn on the erased screen.
    EXPECT_EQ(frame(), "\x1b[?2026h\x1b[0m\x1b[H\x1b[2Jmodel\x1b[?2026l");
    EXPECT_EQ(frame(), "");
}

TEST_F(FrameWriterTest, RequestTakesTheLongestFormThatFits) {
    struct Case {
        const char* name;
        int rows;
        int columns;
        bool utf8;
        const char* expect;
    };
    const Case cases[] = {
        {"79 wide", 30, 79, true, "\x1b[15;20HPlease make the terminal at least 80 \xC3\x97 24"},
        {"40 wide", 10, 40, true, "\x1b[5;10HNeeds at least 80 \xC3\x97 24"},
        {"40 wide ascii", 10, 40, false, "\x1b[5;10HNeeds at least 80 x 24"},
        {"10 wide", 3, 10, true, "\x1b[2;2H80 \xC3\x97 24"},
        {"5 wide", 1, 5, true, "\x1b[1;1H80 \xC3\x97 "},
    };
    for (const Case& c : cases) {
        Console::reset();
        screen = FrameWriter::Screen{};
        onTerminal(c.rows, c.columns, c.utf8);
        const std::string small = frame();
        EXPECT_NE(small.find(c.expect), std::string::npos) << "case=" << c.name << " got " << small;
    }
}

TEST_F(FrameWriterTest, EachBeepSinceTheLastFrameIsOneBell) {
    settle();
    Console::beep();
    Console::beep();
    EXPECT_EQ(frame(), "\a\a");
    EXPECT_EQ(frame(), "");
    Console::beep();
    EXPECT_EQ(frame(), "\a");
}

TEST_F(FrameWriterTest, ReleasePutsTheCursorWhereTheModelsStands) {
    struct Case {
        const char* name;
        int rows;
        int row;
        int column;
        bool pendingWrap;
        const char* expectMove;
    };
    const Case cases[] = {
        {"plain", 25, 1, 4, false, "\x1b[1;4H"},
        {"pending wrap goes to next row", 25, 3, 80, true, "\x1b[4;1H"},
        {"row 25 on 24 rows", 24, 25, 1, false, "\x1b[24;1H"},
    };
    for (const Case& c : cases) {
        Console::reset();
        screen = FrameWriter::Screen{};
        onTerminal(c.rows, 80);
        Console::moveTo(c.row, c.column);
        if (c.pendingWrap) Console::write("z");
        EXPECT_EQ(FrameWriter::release(Console::state, screen),
                  std::string("\x1b[0m\x1b[?7h\x1b[?25h") + c.expectMove)
            << "case=" << c.name;
    }
}

// In a monitor's colours a full block is a blank lit by reverse video
// (st and mlterm draw the glyph with gaps), bright where the block is, a
// reversed block an unlit cell; a blinking block stays a glyph, since no
// terminal blinks a background. In the terminal's own colours every block
// stays a glyph. Drawn, each is recorded as such: the same frame again
// writes nothing.
TEST_F(FrameWriterTest, FullBlocksAreLitBlanksInAMonitorsColoursOnly) {
    struct Case {
        const char* name;
        Palette::Choice palette;
        const char* expect;
    };
    const Case cases[] = {
        {"the terminal's colours",
         {},
         "\x1b[5;10H\x1b[1m\xE2\x96\x88\xE2\x96\x88\x1b[m\xE2\x96\x88\x1b[7m\xE2\x96\x88"
         "\x1b[;5m\xE2\x96\x88"},
        {"green",
         {Palette::Phosphor::green, Palette::Depth::basic},
         "\x1b[5;10H\x1b[7;92;40m  \x1b[32m \x1b[C\x1b[5;27m\xE2\x96\x88\x1b[m"},
    };
    for (const Case& c : cases) {
        Console::reset();
        screen = FrameWriter::Screen{};
        screen.palette = c.palette;
        settle();
        Console::moveTo(5, 10);
        Console::setColor(15);  // bright
        Console::write("\xDB\xDB");
        Console::setColor(7);
        Console::write("\xDB");
        Console::setColor(0, 7);  // reversed
        Console::write("\xDB");
        Console::setColor(7 + 16);  // blinking
        Console::write("\xDB");
        EXPECT_EQ(frame(), c.expect) << "case=" << c.name;
        EXPECT_EQ(frame(), "") << "case=" << c.name;
    }
}

// The searches of runs are kept between frames: what a kept one gives must
// be what a fresh search gives, whatever screen searched the same run
// before with other sizes, colours or glyphs.
TEST(FrameWriterKeptSearches, AKeyFrameIsTheSameWhateverScreenDrewItsRunsBefore) {
    using Palette::Depth;
    using Palette::Phosphor;
    struct Case {
        const char* name;
        std::function<void(FrameWriter::Screen&)> set;
    };
    const Case cases[] = {
        {"the terminal's colours", [](FrameWriter::Screen&) {}},
        {"ASCII", [](FrameWriter::Screen& s) { s.utf8 = false; }},
        {"green",
         [](FrameWriter::Screen& s) {
             s.palette = {Phosphor::green, Depth::basic};
         }},
        {"green in RGB",
         [](FrameWriter::Screen& s) {
             s.palette = {Phosphor::green, Depth::direct};
         }},
        {"green without erases",
         [](FrameWriter::Screen& s) {
             s.palette = {Phosphor::green, Depth::basic};
             s.backgroundErase = false;
         }},
        {"wider", [](FrameWriter::Screen& s) { s.columns = 100; }},
        {"24 rows", [](FrameWriter::Screen& s) { s.rows = 24; }},
    };
    // A menu row whose chosen option moves right and back, blanks between
    // them and a block in the last column, and a row below that changes
    // with it, so that what a run's search finds hangs on every one of
    // them; every frame's bytes, one after the other.
    auto draw = [](const Case& c) {
        Console::reset();
        FrameWriter::Screen screen;
        c.set(screen);
        std::string bytes = FrameWriter::frame(Console::state, screen);
        for (int key = 0; key < 3; ++key) {
            Console::moveTo(7, 1);
            Console::setColor(key % 2 ? 7 : 0, key % 2 ? 0 : 7);
            Console::write(" Normal ");
            Console::setColor(7, 0);
            Console::write(std::string(30, ' '));
            Console::setColor(key % 2 ? 0 : 7, key % 2 ? 7 : 0);
            Console::write(std::string(31, ' ') + " Graphics \xDB");
            Console::moveTo(8, 1);
            Console::setColor(15, 0);
            Console::write(key % 2 ? "on" : "off");
            bytes += "|" + FrameWriter::frame(Console::state, screen);
        }
        return bytes;
    };
    std::vector<std::string> fresh;
    for (const Case& c : cases) {
        FrameWriter::forgetKeptSearches();
        fresh.push_back(draw(c));
    }
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(draw(cases[i]), fresh[i]) << "case=" << cases[i].name << ", round " << round;
}

}  // namespace
