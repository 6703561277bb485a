// The settings screen's key handling: key sequences and what they leave in
// the record and the cursor, step by step, and what the key loop built on
// the step shows on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "ground/display.h"
#include "ground/step.h"
#include "record_text.h"
#include "screen_picture.h"
#include "settings/settings.h"
#include "settings/settings_screen.h"
#include "support/system_fixture.h"

namespace {

using Console::extendedKey;
using Console::key;
using Settings::Record;
using settings_test::differences;
using settings_test::digitsOf;
using settings_test::Picture;
using settings_test::screenNow;
using settings_test::shownStyles;

// Arrows are extended keys told apart by their scan code, so up is a different key from the letter
// H, although both carry the code 72. The test of unhandled keys below depends on that difference.
const std::string up = extendedKey(72);
const std::string left = extendedKey(75);
const std::string right = extendedKey(77);
const std::string down = extendedKey(80);
const std::string enter = key('\r');
const std::string space = key(' ');
const std::string esc = key('\x1b');

// The state after the keys, step by step from the opening for a record
// as the file would have left it; each key must keep the screen open.
SettingsScreen::State walk(const Settings::Record& loaded, const std::vector<std::string>& keys) {
    // The opening settles the record before the first key: a 0 becomes the row's default, so {0,
    // 0, 0, 0, 0} starts as 21111 with the cursor at column 2 of row 1. With no keys, that opening
    // state is what the caller gets.
    SettingsScreen::State state = SettingsScreen::opening(loaded);
    for (const std::string& k : keys) {
        const SettingsScreen::StepResult result = SettingsScreen::step(state, k);
        // A failed expectation does not stop the walk; the remaining keys are still applied to
        // whatever state came back. Space and Esc end the screen, so a test of them has to call
        // step directly instead of putting them in keys.
        EXPECT_EQ(result.outcome, SettingsScreen::Outcome::stay) << "a key ended the screen";
        state = result.state;
    }
    return state;
}

// Runs the real key loop, SettingsScreen::run, against the console, as the counterpart to walk,
// which uses the step alone. runToEnd gives no value when run returns after Space and 0 when Esc
// ends the program, and the tests tell the two endings apart by that.
class SettingsNavigationTest : public testing_support::SystemFixture {
protected:
    // The record the screen works on.
    Settings::Record record;

    // A fresh screen and record for the next case of a table.
    void restart() {
        // One test puts many cases through the same fixture object, so the console and the record
        // left by the case before have to be replaced first. A highlight's background 7, for
        // instance, would otherwise still be in force.
        Console::reset();
        record = Settings::Record{};
    }

    // The labels, a record as the file would have left it, and the screen
    // run until the keys, followed by Space, are used up.
    void runWith(const Settings::Record& loaded, std::vector<std::string> keys) {
        Console::clear();
        SettingsScreen::drawLabels();
        record = loaded;
        // The list is taken by value, so Space can be added without touching the caller's copy.
        // Space is what makes run return; when the case has no keys, it is the one key read, and
        // the opening's picture is what stays on the screen.
        keys.push_back(space);
        scriptKeys(keys);
        // A fatal assertion returns from runWith alone, not from the test that called it, so the
        // caller's own checks still run on the record and the screen as they stand.
        ASSERT_EQ(runToEnd([this] { SettingsScreen::run(record); }), std::nullopt);
        EXPECT_TRUE(Console::state.keys.empty()) << "Space ended the screen early";
    }

    // Hands the keys over one at a time and keeps the screen as it stood
    // at each wait for a key.
    std::vector<Picture> runKeyByKey(std::vector<std::string> keys) {
        std::vector<Picture> screens;
        std::size_t next = 0;
        // Handing over one key per call makes the loop act on it and then come back for the next.
        // Picture i is therefore the screen before keys[i] is read, and the effect of keys[i]
        // first shows in picture i + 1. The last key has to end the screen, and its own effect is
        // not pictured.
        Display::shown.fetchKeys = [&](int) {
            screens.push_back(screenNow());
            // A wait beyond the last key has nothing to hand over, so it throws to break out of
            // the loop. Its picture has been added by then, which leaves one more screen than
            // there are keys.
            if (next == keys.size()) throw testing_support::KeysExhausted{};
            Console::state.keys.push_back(keys[next++]);
        };
        EXPECT_EQ(runToEnd([this] { SettingsScreen::run(record); }), std::nullopt);
        return screens;
    }
};

// A record the file gave no value for, so that the defaults apply.
constexpr Settings::Record defaults{0, 0, 0, 0, 0};

TEST_F(SettingsNavigationTest, KeySequencesMoveTheCursorAndChooseValues) {
    struct Case {
        const char* name;
        Settings::Record loaded;
        std::vector<std::string> keys;
        Settings::Record expected;
        // Where the cursor must stand at the end. Row 1 uses columns 1 to 3, the other rows
        // columns 2 and 3, so value v sits at column v in row 1 and at column v + 1 below it:
        // Invoke, value 2 of row 2, is at column 3.
        int column, row;
        const char* shown;  // styles of the options (shownStyles); nullptr: not checked
    };
    // The groups of a styles string are rows 1 to 5, the characters their options from left to
    // right: u under the cursor, c chosen elsewhere, - neither. From {3, 2, 0, 0, 0}, the keys i
    // and Up give "--u -c c- c- c-": the cursor is back on Graphics and Invoke stays chosen.
    // Sideways moves choose at once, while vertical moves go to the value the new row already has,
    // if that value is in its domain.
    const Case cases[] = {
        {"opens on Normal", defaults, {}, {2, 1, 1, 1, 1}, 2, 1, "-u- c- c- c- c-"},
        {"Left at column 1 stays",
         defaults,
         {key('c'), left},
         {1, 1, 1, 1, 1},
         1,
         1,
         "u-- c- c- c- c-"},
        {"Right at column 3 of row 1 stays",
         defaults,
         {key('g'), right},
         {3, 1, 1, 1, 1},
         3,
         1,
         "--u c- c- c- c-"},
        {"Right at column 3 of row 2 stays",
         defaults,
         {key('i'), right},
         {2, 2, 1, 1, 1},
         3,
         2,
         "-c- -u c- c- c-"},
        {"Right from Computation makes Normal",
         defaults,
         {key('c'), right},
         {2, 1, 1, 1, 1},
         2,
         1,
         "-u- c- c- c- c-"},
        {"Left from Invoke makes Off",
         defaults,
         {key('i'), left},
         {2, 1, 1, 1, 1},
         2,
         2,
         "-c- u- c- c- c-"},
        {"Left on row 2 column 2 stays",
         defaults,
         {enter, left},
         {2, 1, 1, 1, 1},
         2,
         2,
         "-c- u- c- c- c-"},
        {"Right then Left on row 4",
         defaults,
         {key('s'), right, left, right},
         {2, 1, 1, 2, 1},
         3,
         4,
         "-c- c- c- -u c-"},
        {"Up on row 1 stays", defaults, {up}, {2, 1, 1, 1, 1}, 2, 1, "-u- c- c- c- c-"},
        {"Up from row 2 lands on the value",
         {3, 2, 0, 0, 0},
         {key('i'), up},
         {3, 2, 1, 1, 1},
         3,
         1,
         "--u -c c- c- c-"},
        {"Down on row 5 stays",
         defaults,
         {key('b'), down},
         {2, 1, 1, 1, 2},
         3,
         5,
         "-c- c- c- c- -u"},
        {"Enter on row 5 stays",
         defaults,
         {key('d'), enter},
         {2, 1, 1, 1, 1},
         2,
         5,
         "-c- c- c- c- u-"},
        {"Enter walks down the rows",
         defaults,
         {enter, enter, enter, enter},
         {2, 1, 1, 1, 1},
         2,
         5,
         "-c- c- c- c- u-"},
        {"Down from column 1 of row 1 to Off",
         defaults,
         {key('c'), down},
         {1, 1, 1, 1, 1},
         2,
         2,
         "c-- u- c- c- c-"},
        {"Down from column 1 of row 1 to Invoke",
         {0, 2, 0, 0, 0},
         {key('c'), down},
         {1, 2, 1, 1, 1},
         3,
         2,
         "c-- -u c- c- c-"},
        {"Enter from column 1 of row 1 to Invoke",
         {0, 2, 0, 0, 0},
         {key('c'), enter},
         {1, 2, 1, 1, 1},
         3,
         2,
         "c-- -u c- c- c-"},
        {"Down lands on each row's value",
         {0, 0, 2, 0, 2},
         {down, down, down, down},
         {2, 1, 2, 1, 2},
         3,
         5,
         "-c- c- -c c- -u"},
        {"Up and Down together",
         defaults,
         {down, down, up},
         {2, 1, 1, 1, 1},
         2,
         2,
         "-c- u- c- c- c-"},
        {"the cursor shows where the file's values are",
         {3, 2, 2, 2, 2},
         {},
         {3, 2, 2, 2, 2},
         3,
         1,
         "--u -c -c -c -c"},
        // A digit outside its domain, straight from parm.dat.
        {"processingMode 7 opens on row 2",
         {7, 0, 0, 0, 0},
         {},
         {7, 1, 1, 1, 1},
         2,
         2,
         "--- u- c- c- c-"},
        {"processingMode 7: Up passes back to row 2",
         {7, 0, 0, 0, 0},
         {up},
         {7, 1, 1, 1, 1},
         2,
         2,
         "--- u- c- c- c-"},
        {"processingMode 7: Down then Up",
         {7, 0, 0, 0, 0},
         {down, up},
         {7, 1, 1, 1, 1},
         2,
         2,
         "--- u- c- c- c-"},
        {"processingMode 7: C chooses",
         {7, 0, 0, 0, 0},
         {key('C')},
         {1, 1, 1, 1, 1},
         1,
         1,
         "u-- c- c- c- c-"},
        {"processingMode 7: N chooses",
         {7, 0, 0, 0, 0},
         {key('n')},
         {2, 1, 1, 1, 1},
         2,
         1,
         "-u- c- c- c- c-"},
        {"processingMode 7: G chooses",
         {7, 0, 0, 0, 0},
         {key('G')},
         {3, 1, 1, 1, 1},
         3,
         1,
         "--u c- c- c- c-"},
        {"rows 1-3 outside the domain open on row 4",
         {9, 9, 9, 0, 0},
         {up},
         {9, 9, 9, 1, 1},
         2,
         4,
         "--- -- -- u- c-"},
        // A programType outside its domain: entering row 5 leaves the cursor
        // where it was, and the value stays until the user picks one there.
        {"programType 7: Down to row 5 keeps the cursor",
         {0, 0, 0, 0, 7},
         {down, down, down, down},
         {2, 1, 1, 1, 7},
         2,
         5,
         "-c- c- c- c- u-"},
        {"programType 7: a sideways move chooses",
         {0, 0, 0, 0, 7},
         {down, down, down, down, right},
         {2, 1, 1, 1, 2},
         3,
         5,
         "-c- c- c- c- -u"},
        {"programType 7: from Activate",
         {0, 0, 0, 0, 7},
         {key('a'), down},
         {2, 1, 1, 2, 7},
         3,
         5,
         "-c- c- c- -c -u"},
        {"programType 7: back up to row 4",
         {0, 0, 0, 0, 7},
         {key('s'), down, up},
         {2, 1, 1, 1, 7},
         2,
         4,
         nullptr},
        {"every value outside: the cursor stays at the start",
         {9, 9, 9, 9, 9},
         {},
         {9, 9, 9, 9, 9},
         2,
         1,
         "-u- -- -- -- --"},
        {"every value outside: Right chooses on row 1",
         {9, 9, 9, 9, 9},
         {right},
         {3, 9, 9, 9, 9},
         3,
         1,
         "--u -- -- -- --"},
        {"every value outside: Down keeps the cursor on row 2",
         {9, 9, 9, 9, 9},
         {down},
         {9, 9, 9, 9, 9},
         2,
         2,
         nullptr},
    };
    // Each case goes through the step alone, where the cursor can be read directly, and then
    // through the key loop, where it shows in the painted styles. One set of expected values
    // serves both, so the loop cannot drift from the step unnoticed.
    for (const Case& c : cases) {
        const SettingsScreen::State state = walk(c.loaded, c.keys);
        EXPECT_EQ(digitsOf(state.settings), digitsOf(c.expected)) << "keys=" << c.name;
        EXPECT_EQ(state.cursor.column, c.column) << "keys=" << c.name;
        EXPECT_EQ(state.cursor.row, c.row) << "keys=" << c.name;
        // Once a key has been dealt with, lastRow must have caught up with row, even where the
        // cursor was sent back: with processingMode 7, Up from row 2 has to end with both at 2.
        EXPECT_EQ(state.cursor.lastRow, c.row) << "keys=" << c.name;

        // The key loop gives the record the step's values, and the screen
        // shows them.
        restart();
        // The Space that runWith appends changes no value, so the result can be held against the
        // same expectation as the walk, which ran without it.
        runWith(c.loaded, c.keys);
        EXPECT_EQ(digitsOf(record), digitsOf(c.expected)) << "keys=" << c.name;
        // A null here marks a case whose values and cursor are checked but whose styles are left
        // open, so there is no string to compare with.
        if (c.shown) {
            EXPECT_EQ(shownStyles(), c.shown) << "keys=" << c.name;
        }
    }
}

TEST_F(SettingsNavigationTest, HotKeysChooseFromAnywhereInBothCases) {
    struct HotKey {
        const char* keys;  // one or two keys that act alike
        // A pointer to member lets one loop set whichever setting the key belongs to: h.field
        // picks processingMode for c and programType for b.
        int Record::*field;
        int value;
        int column, row;
    };
    // Value and column differ outside row 1, so both are listed: i gives imageControl 2 at column
    // 3 of row 2. The entry for 4 has a single key because $, its shifted form, counts as
    // unhandled.
    const HotKey hotKeys[] = {
        {"cC", &Record::processingMode, 1, 1, 1}, {"nN", &Record::processingMode, 2, 2, 1},
        {"gG", &Record::processingMode, 3, 3, 1}, {"oO", &Record::imageControl, 1, 2, 2},
        {"iI", &Record::imageControl, 2, 3, 2},   {"mM", &Record::resolution, 1, 2, 3},
        {"4", &Record::resolution, 2, 3, 3},      {"sS", &Record::commandMonitor, 1, 2, 4},
        {"aA", &Record::commandMonitor, 2, 3, 4}, {"dD", &Record::programType, 1, 2, 5},
        {"bB", &Record::programType, 2, 3, 5},
    };
    // Where the cursor stands when the hot key comes, and the record then.
    struct From {
        const char* name;
        std::vector<std::string> keys;
        // Must agree with keys as applied to the defaults: Left from Normal moves to Computation,
        // hence the 1 in the first field of "column 1".
        Settings::Record record;
    };
    // The starts differ in row, column and chosen values, so a hot key that worked relative to the
    // cursor or reset another row would fail from one of them. From Self-Booting, d has to turn
    // programType from 2 back to 1, while b has to leave it at 2.
    const From froms[] = {
        {"start", {}, {2, 1, 1, 1, 1}},
        {"row 5", {enter, enter, enter, enter}, {2, 1, 1, 1, 1}},
        {"column 1", {left}, {1, 1, 1, 1, 1}},
        {"row 3 column 3", {key('4')}, {2, 1, 2, 1, 1}},
        {"Self-Booting", {key('b')}, {2, 1, 1, 1, 2}},
    };
    for (const HotKey& h : hotKeys) {
        // Stops at the string's terminating zero, so both cases of a letter are tried separately.
        // That makes 21 keys from five starts, 105 combinations in all.
        for (const char* k = h.keys; *k; ++k) {
            for (const From& f : froms) {
                std::vector<std::string> keys = f.keys;
                keys.push_back(key(*k));
                const SettingsScreen::State state = walk(defaults, keys);
                Settings::Record expected = f.record;
                expected.*h.field = h.value;
                const std::string name = std::string(1, *k) + " from " + f.name;
                EXPECT_EQ(digitsOf(state.settings), digitsOf(expected)) << "keys=" << name;
                EXPECT_EQ(state.cursor.column, h.column) << "keys=" << name;
                EXPECT_EQ(state.cursor.row, h.row) << "keys=" << name;

                restart();
                runWith(defaults, keys);
                EXPECT_EQ(digitsOf(record), digitsOf(expected)) << "keys=" << name;
            }
        }
    }
}

TEST_F(SettingsNavigationTest, UnhandledKeysRepaintTheScreenIdentically) {
    struct Case {
        const char* name;
        std::string key;
    };
    // Near misses of the handled keys. The digit 5 and $ lie close to the hot key 4, and the
    // groups below swap the plain and the extended form of a code, so a lookup that ignored the
    // form would take H for Up.
    const Case cases[] = {
        {"x", key('x')},
        {"F1", extendedKey(59)},
        {"Tab", key('\t')},
        {"Backspace", key('\b')},
        {"digit 5", key('5')},
        {"dollar (shifted 4)", key('$')},
        // One-character keys whose codes are the arrows' scan codes.
        {"H (72)", key('H')},
        {"K (75)", key('K')},
        {"P (80)", key('P')},
        // Extended keys whose scan codes are hot-key letters or Enter.
        {"Alt-C (0,46)", extendedKey(46)},
        {"code 0 then 'c'", extendedKey('c')},
        {"code 0 then Enter", extendedKey(13)},
        {"code 0 then Space", extendedKey(32)},
        {"code 0 then Esc", extendedKey(27)},
        {"Delete (0,83)", extendedKey(83)},
    };
    for (const Case& c : cases) {
        // Away from the opening position as well, because a key that wrongly sent the cursor back
        // to the start would go unnoticed there.
        for (bool onRow3 : {false, true}) {
            const std::string name = std::string(c.name) + (onRow3 ? " on row 3" : " at start");
            // The step leaves the state as it was.
            const SettingsScreen::State before = walk(defaults, {onRow3 ? key('4') : key('n')});
            // The key n chooses Normal, which the defaults already have, so that state equals the
            // opening one; 4 goes to column 3 of row 3 and sets resolution to 2. Both take one
            // key, which keeps the picture indices below the same.
            const SettingsScreen::StepResult result = SettingsScreen::step(before, c.key);
            EXPECT_EQ(result.outcome, SettingsScreen::Outcome::stay) << "keys=" << name;
            EXPECT_EQ(result.state, before) << "keys=" << name;

            restart();
            // runKeyByKey neither clears the screen nor draws the labels, unlike runWith, so both
            // are done before it.
            Console::clear();
            SettingsScreen::drawLabels();
            // A first key that changes nothing settles the colours: the
            // opening pass paints Computation before any highlight has set
            // background 7, every later pass after one.
            std::vector<std::string> keys = {onRow3 ? key('4') : key('n')};
            keys.push_back(c.key);
            keys.push_back(space);
            const std::vector<Picture> screens = runKeyByKey(keys);
            // Fatal, because with too few pictures the indices below would run past the end of the
            // vector.
            ASSERT_EQ(screens.size(), keys.size()) << "keys=" << name;
            // The three keys give picture 0 before the first key, 1 after it and 2 after the key
            // under test, so this compares 1 with 2. No wait follows Space, hence no picture of
            // its effect.
            EXPECT_EQ(differences(screens[keys.size() - 2], screens[keys.size() - 1]), "")
                << "keys=" << name;
            EXPECT_EQ(digitsOf(record), onRow3 ? "21211" : "21111") << "keys=" << name;
        }
    }
}

TEST_F(SettingsNavigationTest, SpaceAndEscEndTheScreenAndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
    };
    // In the second case b turns programType from 9 into 2 and Up goes to row 4, so the ending
    // keys meet 32112 there and 32119 at the start.
    const Case cases[] = {{"at start", {}}, {"after a move", {key('b'), up}}};
    for (const Case& c : cases) {
        const SettingsScreen::State state = walk({3, 2, 0, 0, 9}, c.before);
        // The step tells the two endings apart by the outcome alone. Neither may tidy the state on
        // the way out: a programType of 9 has to come back as 9.
        for (const auto& [k, outcome] : {std::pair{space, SettingsScreen::Outcome::accept},
                                         std::pair{esc, SettingsScreen::Outcome::leave}}) {
            const SettingsScreen::StepResult result = SettingsScreen::step(state, k);
            EXPECT_EQ(result.outcome, outcome) << "keys=" << c.name;
            EXPECT_EQ(result.state, state) << "keys=" << c.name;
        }
    }
}

// The opening and the step only compute: no step number, no screen, no key
// taken, whatever the key does.
TEST_F(SettingsNavigationTest, TheOpeningAndTheStepTouchNothingButTheirResult) {
    // A mix of ending, choosing, moving and unhandled keys. Space and Esc can stand at the front
    // because the loop below ignores the outcome and carries the state on to the next key.
    const std::string keys[] = {space, esc,   key('b'), key('I'),       up, down, left,
                                right, enter, key('x'), extendedKey(59)};
    // The second record has rows 1, 3 and 5 outside their domains, so the handling of such values
    // is held to the same rule as the defaults.
    for (const Settings::Record& loaded : {defaults, Settings::Record{7, 2, 9, 0, 7}}) {
        Console::clear();
        SettingsScreen::drawLabels();
        // One key is left waiting on purpose: if the step read the console's queue instead of its
        // argument, the n would be gone and the comparison of the queues would fail.
        Console::state.keys = {key('n')};
        Step::current = 4242;
        // A copy by value, so it keeps the old state for comparison whatever happens to
        // Console::state afterwards.
        const Console::State before = Console::state;
        const Picture shown = screenNow();
        SettingsScreen::State state = SettingsScreen::opening(loaded);
        for (const std::string& k : keys) state = SettingsScreen::step(state, k).state;
        const std::string name = "record=" + digitsOf(loaded);
        EXPECT_EQ(Step::current, 4242) << name;
        EXPECT_EQ(differences(shown, screenNow()), "") << name;
        EXPECT_EQ(Console::state.revision, before.revision) << name;
        EXPECT_EQ(Console::state.row, before.row) << name;
        EXPECT_EQ(Console::state.column, before.column) << name;
        EXPECT_EQ(Console::state.attribute, before.attribute) << name;
        EXPECT_EQ(Console::state.keys, before.keys) << name;
    }
}

TEST_F(SettingsNavigationTest, SpaceAcceptsAtOnceWithTheValuesShown) {
    Console::clear();
    SettingsScreen::drawLabels();
    // The two zeros take their defaults, while the 9 outside programType's domain is kept, so
    // accepting at once gives 32119.
    record = {3, 2, 0, 0, 9};
    // If the loop read on past Space, c would make processingMode 1; it must still be in the queue
    // afterwards.
    scriptKeys({space, key('c')});
    EXPECT_EQ(runToEnd([this] { SettingsScreen::run(record); }), std::nullopt);
    EXPECT_EQ(digitsOf(record), "32119");
    // Fatal, since calling front on an empty queue is undefined.
    ASSERT_EQ(Console::state.keys.size(), 1u);
    EXPECT_EQ(Console::state.keys.front(), key('c'));
}

TEST_F(SettingsNavigationTest, EscClearsTheScreenInForeground2AndEndsTheProgram) {
    for (const char* before : {"at start", "after a move"}) {
        restart();
        Console::clear();
        SettingsScreen::drawLabels();
        std::vector<std::string> keys;
        // Compared as std::string because two char pointers would compare addresses, not text. The
        // keys b and Up leave the cursor on row 4, so Esc is also tried away from the opening
        // position.
        if (std::string(before) == "after a move") keys = {key('b'), up};
        keys.push_back(esc);
        // This Space has to stay unread behind Esc; the queue length of 1 at the end confirms it.
        keys.push_back(space);
        scriptKeys(keys);
        // The 0 is the program's exit result, where Space would give no value. The picture
        // expected next is blank in every cell, labels included, with attribute 0x72: background 7
        // in the high digit, foreground 2 in the low one.
        EXPECT_EQ(runToEnd([this] { SettingsScreen::run(record); }), 0) << "keys=" << before;
        // The foreground alone changes: the highlight's background stays.
        EXPECT_EQ(differences(settings_test::pictureOf(' ', 0x72), screenNow()), "")
            << "keys=" << before;
        EXPECT_EQ(Console::state.row, 1) << "keys=" << before;
        EXPECT_EQ(Console::state.column, 1) << "keys=" << before;
        EXPECT_EQ(Console::state.keys.size(), 1u) << "keys=" << before;
    }
}

TEST_F(SettingsNavigationTest, WaitingForAKeyKeepsPollingThroughEmptyPolls) {
    Console::clear();
    SettingsScreen::drawLabels();
    int polls = 0;
    int limitedWaits = 0;
    // Four polls leave the queue empty and the fifth adds Space, so the loop has to ask again
    // after an empty poll instead of returning or acting on a key that is not there.
    Display::shown.fetchKeys = [&](int waitMs) {
        if (waitMs != Console::waitWithoutLimit) ++limitedWaits;
        if (++polls == 5) Console::state.keys.push_back(space);
        // Breaks out of a loop that went on polling after Space, which would otherwise never let
        // the test finish.
        if (polls > 5) throw testing_support::KeysExhausted{};
    };
    EXPECT_EQ(runToEnd([this] { SettingsScreen::run(record); }), std::nullopt);
    // Fewer polls would mean that the loop gave up on an empty queue, more that Space did not end
    // it at once.
    EXPECT_EQ(polls, 5);
    // Each empty poll lets the terminal wait until something happens,
    // rather than spin or wake at intervals.
    EXPECT_EQ(limitedWaits, 0);
}

}  // namespace
