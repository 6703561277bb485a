/*
 * Exercises the console model: a screen of 25 rows by 80 columns with a cursor, a current
 * attribute, a key queue and some counters. The tests drive it through calls such as moveTo,
 * setColor and write, then read the result from Console::state or from the cells. That state is
 * global, so the fixture resets it before each test, and tests that loop over cases reset it again
 * for each case.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_internal.h"
#include "ground/display.h"
#include "ground/failure.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { Console::reset(); }
    static std::string repeat(char c, int n) { return std::string(n, c); }
    // Letters cycle from A to Z, so text that lands a few columns off no longer matches; a run of
    // one character would hide that.
    static std::string numbered(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
        return s;
    }
};

// After column 80 is filled the cursor stands at column 81 of the same row, and the wrap waits for
// more output. Wrapping at once from row 24 would scroll "top" off row 1.
TEST_F(ConsoleTest, WriteOfEightyBlanksOnRow24LeavesAPendingWrapAndScrollsNothing) {
    Console::clear();
    Console::moveTo(1, 1);
    Console::write("top");
    Console::moveTo(24, 1);
    Console::write(repeat(' ', 80));
    EXPECT_EQ(Console::state.row, 24);
    EXPECT_EQ(Console::state.column, 81);
    EXPECT_EQ(Console::rowText(1, 1, 3), "top");
}

// The 106 characters split into 80 on row 1 and 26 on row 2, so column 27 is the first blank. The
// line end then moves the cursor to row 3.
TEST_F(ConsoleTest, LongLineWrapsOntoTheNextRowAndEndsOneRowBelow) {
    Console::clear();
    const std::string text = numbered(106);
    Console::writeLine(text);
    EXPECT_EQ(Console::rowText(1), text.substr(0, 80));
    EXPECT_EQ(Console::rowText(2, 1, 26), text.substr(80));
    EXPECT_EQ(Console::cellAt(2, 27).code, ' ');
    EXPECT_EQ(Console::state.row, 3);
    EXPECT_EQ(Console::state.column, 1);
}

// A text moves when its last column, column + length - 1, would pass 80 and it does not start in
// column 1. From 61, 20 characters end at 80 and stay; from 62 they would end at 81 and move. From
// column 1 a new row would gain nothing, so a long text stays and wraps.
TEST_F(ConsoleTest, FitTestMovesATextThatWouldRunOverToTheNextRow) {
    struct Case {
        const char* name;
        int column;
        int length;
        int expectRow;
        int expectColumn;
    };
    const Case cases[] = {
        {"fits exactly", 61, 20, 5, 61},
        {"one too long", 62, 20, 6, 1},
        {"twenty at 70", 70, 20, 6, 1},
        {"long text from column 1 stays", 1, 100, 5, 1},
        {"long text from column 2 moves", 2, 100, 6, 1},
    };
    for (const Case& c : cases) {
        Console::reset();
        Console::clear();
        Console::moveTo(5, c.column);
        Console::write(repeat('x', c.length));
        int firstRow = 0, firstColumn = 0;
        // The break leaves only the column loop; the test of firstRow ends the row loop, which
        // keeps the first x found. If none is found both values stay 0, which no case expects.
        for (int r = 1; r <= 25 && !firstRow; ++r)
            for (int col = 1; col <= 80; ++col)
                if (Console::cellAt(r, col).code == 'x') {
                    firstRow = r;
                    firstColumn = col;
                    break;
                }
        EXPECT_EQ(firstRow, c.expectRow) << "case=" << c.name;
        EXPECT_EQ(firstColumn, c.expectColumn) << "case=" << c.name;
    }
}

// The pending wrap and the line end together make one move down: the cursor goes to row 2, not to
// row 3 with an empty row between.
TEST_F(ConsoleTest, LineEndAfterColumnEightyConsumesThePendingWrap) {
    Console::clear();
    Console::writeLine(repeat('a', 80));
    EXPECT_EQ(Console::state.row, 2);
    EXPECT_EQ(Console::state.column, 1);
}

TEST_F(ConsoleTest, LineEndOnRows24And25ScrollsRowsOneTo24AndKeepsRow25) {
    for (int fromRow : {24, 25}) {
        Console::reset();
        Console::clear();
        for (int r = 1; r <= 25; ++r) {
            Console::moveTo(r, 1);
            Console::write("row" + std::to_string(r));
        }
        // Set only after the rows are written, so 0x0A in row 24 below proves that the row
        // scrolled in takes the attribute in force at the scroll.
        Console::setColor(10);
        Console::moveTo(fromRow, 10);
        Console::writeLine();
        EXPECT_EQ(Console::rowText(1, 1, 4), "row2") << "from row " << fromRow;
        EXPECT_EQ(Console::rowText(23, 1, 5), "row24") << "from row " << fromRow;
        EXPECT_EQ(Console::rowText(24), repeat(' ', 80)) << "from row " << fromRow;
        EXPECT_EQ(Console::cellAt(24, 1).attribute, 0x0A) << "from row " << fromRow;
        EXPECT_EQ(Console::rowText(25, 1, 5), "row25") << "from row " << fromRow;
        EXPECT_EQ(Console::state.row, 24);
        EXPECT_EQ(Console::state.column, 1);
    }
}

// The foreground's low four bits go to bits 0 to 3, its 16 becomes the blink bit 7, and the
// background's low three bits go to bits 4 to 6. Thus 25 gives 0x80 + 0x09 = 0x89, and 2 on 15
// gives 0x72, because bit 3 of the background is dropped.
TEST_F(ConsoleTest, ColourSettingsGiveTheirAttributes) {
    struct Case {
        const char* name;
        int foreground;
        int background;  // -1: foreground alone
        int expect;
    };
    const Case cases[] = {
        {"0 alone", 0, -1, 0x00}, {"2", 2, -1, 0x02},       {"10", 10, -1, 0x0A},
        {"18", 18, -1, 0x82},     {"25", 25, -1, 0x89},     {"26", 26, -1, 0x8A},
        {"0 on 7", 0, 7, 0x70},   {"24 on 7", 24, 7, 0xF8}, {"bit 3 of bg", 2, 15, 0x72},
        {"31 on 0", 31, 0, 0x8F},
    };
    for (const Case& c : cases) {
        Console::reset();
        if (c.background < 0) Console::setColor(c.foreground);
        else Console::setColor(c.foreground, c.background);
        EXPECT_EQ(Console::state.attribute, c.expect) << "colour=" << c.name;
    }
}

// With background 7 set first, foreground 18 alone gives 0x80 + 0x70 + 0x02 = 0xF2; a background
// put back to 0 would give 0x82.
TEST_F(ConsoleTest, ForegroundAloneKeepsTheBackgroundInForce) {
    struct Case {
        int foreground;
        int expect;
    };
    for (Case c : {Case{2, 0x72}, Case{10, 0x7A}, Case{18, 0xF2}, Case{26, 0xFA}, Case{0, 0x70}}) {
        Console::reset();
        Console::setColor(0, 7);
        Console::setColor(c.foreground);
        EXPECT_EQ(Console::state.attribute, c.expect) << "foreground=" << c.foreground;
    }
}

// The text and the cursor are first put away from the top left, so that clear has both a cell to
// overwrite and a cursor to bring home.
TEST_F(ConsoleTest, ClearFillsEveryCellWithTheCurrentAttribute) {
    Console::moveTo(7, 9);
    Console::write("zz");
    Console::setColor(0, 7);
    Console::clear();
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            // ASSERT stops at the first wrong cell; EXPECT could report up to 2000 of them.
            ASSERT_EQ(Console::cellAt(r, c).code, ' ');
            ASSERT_EQ(Console::cellAt(r, c).attribute, 0x70);
        }
    EXPECT_EQ(Console::state.row, 1);
    EXPECT_EQ(Console::state.column, 1);
}

// A cell stores the attribute in force when it was written, so a later setColor affects only what
// is written after it.
TEST_F(ConsoleTest, CellsKeepTheirAttributeWhenTheColourChanges) {
    Console::clear();
    Console::setColor(10);
    Console::write("A");
    Console::setColor(2);
    Console::write("B");
    EXPECT_EQ(Console::cellAt(1, 1).attribute, 0x0A);
    EXPECT_EQ(Console::cellAt(1, 2).attribute, 0x02);
}

TEST_F(ConsoleTest, CellsNotYetWrittenAreMarkedSo) {
    EXPECT_FALSE(Console::cellAt(10, 25).written);
    Console::moveTo(10, 25);
    Console::write("I");
    EXPECT_TRUE(Console::cellAt(10, 25).written);
    EXPECT_FALSE(Console::cellAt(10, 26).written);
}

// The third argument is optional: left out, the cursor's visibility stays as it was, both when
// hidden and when shown.
TEST_F(ConsoleTest, MoveToDropsThePendingWrapAndSetsVisibilityOnlyWhenAsked) {
    Console::write(repeat('q', 80));
    ASSERT_EQ(Console::state.column, 81);
    Console::moveTo(3, 4);
    EXPECT_EQ(Console::state.column, 4);
    EXPECT_FALSE(Console::state.cursorVisible);
    Console::moveTo(1, 4, true);
    EXPECT_TRUE(Console::state.cursorVisible);
    Console::moveTo(2, 2);
    EXPECT_TRUE(Console::state.cursorVisible);
}

// Arguments must be checked before anything is stored, since the handler installed here returns
// and the call carries on after raising its error.
TEST_F(ConsoleTest, OutOfRangeArgumentsRaiseErrorFiveAndChangeNothing) {
    struct Case {
        const char* name;
        void (*call)();
    };
    const Case cases[] = {
        {"row 0", [] { Console::moveTo(0, 1); }},
        {"row 26", [] { Console::moveTo(26, 1); }},
        {"column 81", [] { Console::moveTo(1, 81); }},
        {"column 0 hidden", [] { Console::moveTo(1, 0, false); }},
        {"foreground 32", [] { Console::setColor(32); }},
        {"foreground -1", [] { Console::setColor(-1); }},
        {"background 16", [] { Console::setColor(2, 16); }},
    };
    // Static, because the handler is a lambda without captures and could not reach a local vector.
    static std::vector<int> raised;
    Failure::install([](int error) { raised.push_back(error); });
    for (const Case& c : cases) {
        Console::reset();
        Console::clear();
        Console::moveTo(5, 5);
        const Console::State before = Console::state;
        // Emptied after the setup calls, so that only errors from the call under test count.
        raised.clear();
        c.call();
        // The braces make a vector of one element, 5: the error must be raised exactly once.
        EXPECT_EQ(raised, std::vector<int>{5}) << "case=" << c.name;
        EXPECT_EQ(Console::state.row, before.row) << "case=" << c.name;
        EXPECT_EQ(Console::state.column, before.column) << "case=" << c.name;
        EXPECT_EQ(Console::state.attribute, before.attribute) << "case=" << c.name;
        EXPECT_EQ(Console::state.foreground, before.foreground) << "case=" << c.name;
        EXPECT_EQ(Console::state.background, before.background) << "case=" << c.name;
    }
    // Takes the handler out again, so that errors in later tests do not land in this test's
    // vector.
    Failure::install(nullptr);
}

TEST_F(ConsoleTest, PollKeyTakesKeysInOrderAndIsEmptyWithoutThem) {
    EXPECT_EQ(Console::pollKey(), "");
    Console::state.keys = {Console::extendedKey(72), Console::key('\r'), Console::key('x')};
    // An extended key is two bytes, a zero and then its code. The braces keep the zero, where a C
    // string would end at it.
    EXPECT_EQ(Console::pollKey(), std::string({'\0', 72}));
    EXPECT_EQ(Console::pollKey(), "\r");
    EXPECT_EQ(Console::pollKey(), "x");
    EXPECT_EQ(Console::pollKey(), "");
}

// One fetch queues two keys: the first poll returns "k", and the second finds "l" still queued and
// must not fetch again, since a wait without limit could hold up a key already there.
TEST_F(ConsoleTest, PollKeyAsksTheDeviceOnlyWhenTheQueueIsEmpty) {
    int fetches = 0;
    Display::shown.fetchKeys = [&](int waitMs) {
        EXPECT_EQ(waitMs, Console::waitWithoutLimit);
        ++fetches;
        Console::state.keys.push_back("k");
        Console::state.keys.push_back("l");
    };
    EXPECT_EQ(Console::pollKey(), "k");
    EXPECT_EQ(Console::pollKey(), "l");
    EXPECT_EQ(fetches, 1);
}

// Different counts, one beep and two resets, show that the counters are separate. The cursor is
// put at 4, 4 so that a reset that moved it home would be noticed.
TEST_F(ConsoleTest, BeepAndAdapterResetAreCountedAndTouchNoCell) {
    Console::clear();
    Console::moveTo(4, 4);
    Console::beep();
    Console::resetAdapter();
    Console::resetAdapter();
    EXPECT_EQ(Console::state.beeps, 1);
    EXPECT_EQ(Console::state.adapterResets, 2);
    EXPECT_EQ(Console::state.row, 4);
    EXPECT_EQ(Console::state.column, 4);
}

}  // namespace
