#include "presentation/notice_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_internal.h"
#include "presentation/notice_screen_internal.h"
#include "runtime/clock.h"
#include "runtime/random.h"
#include "support/system_fixture.h"

namespace {

using Console::extendedKey;
using Console::key;

// Whole keys, not first bytes: a longer string that begins with the same byte, such as "\r\n", is
// another key to the notice and is dropped.
const std::string enter = key('\r');
const std::string esc = key('\x1B');

// What the notice reads, line by line, as the user sees it.
const char* const shownLines[15] = {
    "This program is the front end of KAVENTIR, the display-emulation product.",
    "It keeps the emulator settings you choose and starts the emulator with them.",
    "",
    "KAVENTIR needs all of its files in the current directory: zorimbel.com,",
    "kaventir.bat, tovas.com and melquard.exe. Start this program from the",
    "directory that holds them; it writes parm.dat and AUTOFIG.DAT there.",
    "",
    "This copy of KAVENTIR is licensed for use on one computer at a time. You may",
    "make copies for your own backup; any other copying, lending or resale of the",
    "programs or of their files is not permitted. The programs are provided as",
    "they are, without warranty of any kind, and the licence holder is not liable",
    "for lost data or for any other damage that may arise from their use.",
    "Use of the programs means that you accept these terms. This notice comes up",
    "at random, at about one start in five; press Enter to go on to the settings,",
    "or Esc to leave the program.",
};

// 27 blanks and 25 characters, so the text fills columns 28 to 52. The blanks belong to the prompt
// and carry its colour too.
const std::string prompt = "                           PRESS <Enter> TO CONTINUE";

class NoticeScreenTest : public testing_support::SystemFixture {
protected:
    // Something on the screen from before the program, in another colour, to
    // see what the notice covers and what it leaves.
    static void screenFoundAtStart() {
        Console::setColor(7, 0);
        Console::moveTo(10, 5);
        Console::write("left on the screen");
        Console::moveTo(1, 1);
    }

    // Compares cells, cursor and colours, but not the key queue, which callers check for
    // themselves when it matters.
    static void expectSameScreen(const Console::State& a, const Console::State& b,
                                 const std::string& name) {
        for (int r = 1; r <= Console::rowCount; ++r)
            for (int c = 1; c <= Console::columnCount; ++c) {
                // Ends the helper at the first differing cell, where EXPECT_EQ could report
                // thousands. Only the helper is left; the calling test goes on.
                ASSERT_EQ(a.cells[r - 1][c - 1], b.cells[r - 1][c - 1])
                    << "case=" << name << " row " << r << " column " << c;
            }
        EXPECT_EQ(a.row, b.row) << "case=" << name;
        EXPECT_EQ(a.column, b.column) << "case=" << name;
        EXPECT_EQ(a.foreground, b.foreground) << "case=" << name;
        EXPECT_EQ(a.background, b.background) << "case=" << name;
    }

    // `text` may be at most a row long: beyond that the unsigned subtraction wraps to a huge count
    // and the string constructor throws.
    static std::string padded(const std::string& text) {
        return text + std::string(Console::columnCount - text.size(), ' ');
    }

    static void expectRowAttribute(int row, int first, int last, std::uint8_t attribute,
                                   const std::string& name) {
        for (int c = first; c <= last; ++c)
            EXPECT_EQ(Console::cellAt(row, c).attribute, attribute)
                << "case=" << name << " row " << row << " column " << c;
    }

    // The whole notice as it must stand once drawn on a start-up screen.
    static void expectNotice(const std::string& name) {
        EXPECT_EQ(Console::rowText(3), padded(std::string(33, ' ') + "N O T I C E "))
            << "case=" << name;
        expectRowAttribute(3, 34, 45, 0x0A, name);
        expectRowAttribute(3, 1, 33, 0x07, name);
        for (int r : {1, 2, 4, 5, 21, 22, 24, 25}) {
            EXPECT_EQ(Console::rowText(r), padded("")) << "case=" << name << " row " << r;
            expectRowAttribute(r, 1, 80, 0x07, name);
        }
        for (int i = 1; i <= 15; ++i) {
            const int row = 5 + i;
            const std::string line = shownLines[i - 1];
            EXPECT_EQ(Console::rowText(row), padded(" " + line))
                << "case=" << name << " line " << i;
            expectRowAttribute(row, 1, 1 + static_cast<int>(line.size()), 0x02, name);
            expectRowAttribute(row, 2 + static_cast<int>(line.size()), 80, 0x07, name);
        }
        EXPECT_EQ(Console::rowText(23), padded(prompt)) << "case=" << name;
        EXPECT_EQ(Console::rowText(23, 28, 52), "PRESS <Enter> TO CONTINUE") << "case=" << name;
        expectRowAttribute(23, 1, 52, 0x0A, name);
        expectRowAttribute(23, 53, 80, 0x07, name);
    }
};

TEST_F(NoticeScreenTest, StoredLinesUnscrambleToTheNoticeText) {
    // shownLines is read with the same index, so lineCount must not exceed its 15 entries.
    for (std::size_t i = 0; i < NoticeScreen::lineCount; ++i) {
        const std::string stored(NoticeScreen::storedLines[i]);
        const std::string shown = NoticeScreen::unscramble(stored);
        EXPECT_EQ(shown, shownLines[i]) << "case=line " << i + 1;
        EXPECT_LE(shown.size(), NoticeScreen::shownWidth) << "case=line " << i + 1;
        for (char c : shown) {
            EXPECT_TRUE(c >= 32 && c <= 126) << "case=line " << i + 1 << " code " << int(c);
        }
        // An empty line is the one case where the stored and the shown form are equal.
        if (!shown.empty()) {
            EXPECT_NE(stored, shown) << "case=line " << i + 1;
        }
    }
}

TEST_F(NoticeScreenTest, UnscrambleLowersEveryCodeByTheOffsetAndKeepsTheLength) {
    // The stored strings below are worked out for an offset of 3, so another offset stops the
    // build here. 'K' is 75 and becomes 72, 'H'; 0xFF becomes 0xFC; 0x01 goes to -2, which is 0xFE
    // as a byte.
    static_assert(NoticeScreen::noticeCodeOffset == 3);
    struct Case {
        const char* name;
        std::string stored;
        std::string shown;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"word", "Khoor", "Hello"},
        {"blanks and punctuation", "#1/=", " .,:"},
        {"codes above 127 stay unsigned", "\x80\xFF", "\x7D\xFC"},
        {"a low code wraps within the byte", std::string("\x01", 1), "\xFE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoticeScreen::unscramble(c.stored), c.shown) << "case=" << c.name;
}

TEST_F(NoticeScreenTest, DrawAtOrBelowTheLimitShowsTheNoticeAndAboveItTouchesNothing) {
    struct Case {
        const char* name;
        float drawn;
        bool shown;
    };
    // nextafter gives the neighbouring float, so the two cases around 0.19 pin the limit to the
    // last bit and show that it is inclusive.
    const Case cases[] = {
        {"draw 0", 0.0f, true},
        {"draw exactly 0.19", 0.19f, true},
        {"draw just above 0.19", std::nextafter(0.19f, 1.0f), false},
        {"draw 0.5", 0.5f, false},
        {"draw just below 1", std::nextafter(1.0f, 0.0f), false},
    };
    for (const Case& c : cases) {
        Console::reset();
        screenFoundAtStart();
        // A shown notice needs this key to return; a notice that is not shown must leave it in the
        // queue.
        scriptKeys({enter});
        const Console::State before = Console::state;

        const std::optional<int> ended = runToEnd([&] { NoticeScreen::showForDraw(c.drawn); });

        EXPECT_FALSE(ended) << "case=" << c.name;
        if (c.shown) {
            expectNotice(c.name);
            // The prompt in row 23 is followed by a line end, which puts the cursor here. The
            // colour left behind is 2 although the prompt's cells are 0x0A, so it is set again
            // after the prompt.
            EXPECT_EQ(Console::state.row, 24) << "case=" << c.name;
            EXPECT_EQ(Console::state.column, 1) << "case=" << c.name;
            EXPECT_EQ(Console::state.foreground, 2) << "case=" << c.name;
            EXPECT_EQ(Console::state.background, 0) << "case=" << c.name;
            EXPECT_TRUE(Console::state.keys.empty()) << "case=" << c.name;
        } else {
            expectSameScreen(Console::state, before, c.name);
            // Not even a key is read.
            EXPECT_EQ(Console::state.keys.size(), 1u) << "case=" << c.name;
        }
    }
}

TEST_F(NoticeScreenTest, KeyLoopTakesEnterOrEscAndDropsEveryOtherKey) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        enum { returns, ends, waits } outcome;
        std::vector<std::string> left;
    };
    const std::vector<std::string> others = {key('a'),
                                             key('N'),
                                             key(' '),
                                             key('1'),
                                             extendedKey(72),
                                             extendedKey(80),
                                             extendedKey(59),  // F1
                                             extendedKey(1),
                                             extendedKey(28),
                                             std::string("\x1B[", 2),
                                             std::string("\r\n", 2)};
    auto then = [&](const std::string& last) {
        std::vector<std::string> keys = others;
        keys.push_back(last);
        return keys;
    };
    const Case cases[] = {
        {"Enter", {enter}, Case::returns, {}},
        {"Esc", {esc}, Case::ends, {}},
        {"Esc before Enter", {esc, enter}, Case::ends, {enter}},
        {"Enter before Esc", {enter, esc}, Case::returns, {esc}},
        {"other keys dropped, then Enter", then(enter), Case::returns, {}},
        {"other keys dropped, then Esc", then(esc), Case::ends, {}},
        {"other keys alone keep it waiting", others, Case::waits, {}},
    };
    for (const Case& c : cases) {
        Console::reset();
        screenFoundAtStart();
        scriptKeys(c.keys);
        std::optional<int> ended;
        bool waited = false;
        try {
            ended = runToEnd([] { NoticeScreen::showForDraw(0.0f); });
        } catch (const testing_support::KeysExhausted&) {
            waited = true;
        }
        switch (c.outcome) {
            case Case::returns:
                EXPECT_FALSE(waited) << "case=" << c.name;
                EXPECT_FALSE(ended) << "case=" << c.name;
                break;
            case Case::ends:
                EXPECT_FALSE(waited) << "case=" << c.name;
                EXPECT_EQ(ended, std::optional<int>(0)) << "case=" << c.name;
                break;
            case Case::waits: EXPECT_TRUE(waited) << "case=" << c.name; break;
        }
        // Whatever the keys, nothing is written after the prompt.
        expectNotice(c.name);
        EXPECT_EQ(Console::state.row, 24) << "case=" << c.name;
        EXPECT_EQ(Console::state.column, 1) << "case=" << c.name;
        const std::vector<std::string> left(Console::state.keys.begin(), Console::state.keys.end());
        EXPECT_EQ(left, c.left) << "case=" << c.name;
    }
}

TEST_F(NoticeScreenTest, LineIsCutAtSeventyEightCharactersAndNeverReachesColumn80) {
    struct Case {
        const char* name;
        std::size_t length;
    };
    const Case cases[] = {{"77", 77}, {"78", 78}, {"79", 79}, {"100", 100}, {"200", 200}};
    for (const Case& c : cases) {
        Console::reset();
        Console::setColor(7, 0);
        Console::clear();
        Console::moveTo(1, 1);
        Console::write("row 1 stays");
        Console::moveTo(20, 80);
        Console::write("#");
        Console::moveTo(21, 1);
        Console::write("row 21 stays");
        std::string plain;
        for (std::size_t i = 0; i < c.length; ++i) plain += static_cast<char>('A' + i % 26);
        std::string stored;
        for (char ch : plain) stored += static_cast<char>(ch + NoticeScreen::noticeCodeOffset);
        Console::setColor(2);
        Console::moveTo(20, 1);

        NoticeScreen::writeNoticeLine(stored);

        const std::size_t shown = std::min<std::size_t>(c.length, 78);
        EXPECT_EQ(Console::rowText(20, 1, 1 + static_cast<int>(shown)),
                  " " + plain.substr(0, shown))
            << "case=" << c.name;
        EXPECT_EQ(Console::rowText(20, 80, 80), "#") << "case=" << c.name;
        EXPECT_EQ(Console::rowText(21, 1, 12), "row 21 stays") << "case=" << c.name;
        EXPECT_EQ(Console::rowText(1, 1, 11), "row 1 stays") << "case=" << c.name;
        EXPECT_EQ(Console::state.row, 21) << "case=" << c.name;
        EXPECT_EQ(Console::state.column, 1) << "case=" << c.name;
    }
}

TEST_F(NoticeScreenTest, MaybeShowDrawsOnceFromTheGeneratorSeededWithTheClock) {
    // A fatal failure inside the helper would leave only the helper, and the test would go on with
    // a clock that gives no known draw. Both times are found first and kept, since each call
    // changes clockMs.
    ASSERT_NO_FATAL_FAILURE(setClockForNotice(true));
    const std::int64_t showing = clockMs;
    ASSERT_NO_FATAL_FAILURE(setClockForNotice(false));
    const std::int64_t hiding = clockMs;

    screenFoundAtStart();
    const Console::State before = Console::state;
    clockMs = hiding;
    scriptKeys({enter});
    // Called without runToEnd, because above the limit it neither reads a key nor ends the
    // program. The scripted Enter therefore stays queued and is the key that closes the notice in
    // the next run.
    NoticeScreen::maybeShow();
    expectSameScreen(Console::state, before, "above the limit");

    clockMs = showing;
    EXPECT_FALSE(runToEnd([] { NoticeScreen::maybeShow(); }));
    expectNotice("at most the limit");

    // A second start at the same second draws the same number again.
    Console::reset();
    screenFoundAtStart();
    scriptKeys({esc});
    // The generator has already been used, so the same draw depends on each start seeding it anew
    // from the unchanged clock. Esc ends this run with status 0, where Enter let the one before
    // return.
    EXPECT_EQ(runToEnd([] { NoticeScreen::maybeShow(); }), std::optional<int>(0));
    expectNotice("the same second again");
}

}  // namespace
