// The harness that every terminal test and the benchmark read the program
// through: if it drew or sent wrongly, they would all judge wrongly.
#include "support/terminal_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf8_text.h"

namespace harness {
namespace {

// Tests two things the terminal tests rest on: the cut that holds back an unfinished UTF-8
// character, and a virtual terminal that takes output bytes and is then asked for its cells, pens,
// key bytes and replies. Each terminal test makes a terminal of its own, so no mode or pen carries
// over. Within a test the order counts, since what was fed decides what keyBytes gives later.
TEST(Utf8Prefix, HoldsBackOnlyAnUnfinishedLastCharacter) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t complete;
    };
    // In a, E2, 96 the scan passes 96 and finds E2 two bytes from the end but needing three, so 3
    // - 2 = 1 byte is complete.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"ASCII", "abc", 3},
        {"three-byte character complete", "a\xE2\x96\x88", 4},
        {"three-byte character missing one", "a\xE2\x96", 1},
        {"three-byte character missing two", "a\xE2", 1},
        {"two-byte character complete", "a\xC3\xA9", 3},
        {"two-byte character missing one", "a\xC3", 1},
        {"four-byte character missing one", "\xF0\x9F\x98", 0},
        {"stray continuation byte", "a\x88", 2},
        {"escape sequence ends the bytes", "\x1b[0m", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing_support::completeUtf8Prefix(c.bytes), c.complete) << c.name;
}

// The literal is split before B because a hex escape takes in the hex digits after it, so 88B
// would become one escape.
TEST(VirtualTerminal, DrawsACharacterThatArrivesInPieces) {
    VirtualTerminal t(25, 80);
    // clang-format off
    const std::string bytes = "A\xE2\x96\x88" "B\xE2\x95\x90";
    // clang-format on
    for (char b : bytes) t.feed(std::string_view(&b, 1));
    const Screen s = t.screen();
    EXPECT_EQ(s.at(1, 1).glyph, U'A');
    EXPECT_EQ(s.at(1, 2).glyph, U'\u2588');
    EXPECT_EQ(s.at(1, 3).glyph, U'B');
    EXPECT_EQ(s.at(1, 4).glyph, U'\u2550');
}

TEST(VirtualTerminal, ReadsPensAndColours) {
    VirtualTerminal t(25, 80);
    // The 0 that opens each later sequence clears the pen first; without it B would still be bold.
    const std::string bytes = "\x1b[1;5;7mA\x1b[0;4;32mB\x1b[0;38;5;200;48;2;1;2;3mC\x1b[0mD";
    t.feed(bytes);
    const Screen s = t.screen();
    EXPECT_TRUE(s.at(1, 1).pen.bold && s.at(1, 1).pen.blink && s.at(1, 1).pen.reverse);
    EXPECT_TRUE(s.at(1, 2).pen.underline);
    EXPECT_EQ(s.at(1, 2).pen.foreground, (Colour{Colour::Kind::indexed, 2}));
    EXPECT_EQ(s.at(1, 3).pen.foreground, (Colour{Colour::Kind::indexed, 200}));
    EXPECT_EQ(s.at(1, 3).pen.background, (Colour{Colour::Kind::rgb, 0x010203}));
    EXPECT_EQ(s.at(1, 4).pen, Pen{});
}

TEST(VirtualTerminal, SendsKeysAsATerminalInItsModes) {
    VirtualTerminal t(25, 80);
    EXPECT_EQ(t.keyBytes(namedKey(KeyName::up)), "\x1b[A");
    EXPECT_EQ(t.keyBytes(namedKey(KeyName::enter)), "\r");
    EXPECT_EQ(t.keyBytes(charKey('b')), "b");
    const std::string applicationCursor = "\x1b[?1h";
    t.feed(applicationCursor);
    EXPECT_EQ(t.keyBytes(namedKey(KeyName::up)), "\x1bOA");
    // Key bytes are not mixed up with the answers to queries.
    const std::string query = "\x1b[6n";
    t.feed(query);
    EXPECT_EQ(t.keyBytes(charKey('x')), "x");
    // Nothing was drawn, so the cursor is still at row 1, column 1.
    EXPECT_EQ(t.takeReplies(), "\x1b[1;1R");
}

}  // namespace
}  // namespace harness
