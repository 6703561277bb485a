#include "console/code_page_437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The code point of a UTF-8 text that holds exactly one character; -1 otherwise.
long singleCodePoint(std::string_view s) {
    if (s.empty()) return -1;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The lead byte gives the length: 110xxxxx is two bytes, 1110xxxx three; 0 rejects the rest.
    std::size_t length = b(0) < 0x80 ? 1 : (b(0) >> 5) == 6 ? 2 : (b(0) >> 4) == 14 ? 3 : 0;
    if (length == 0 || s.size() != length) return -1;
    long cp = length == 1 ? b(0) : length == 2 ? (b(0) & 0x1F) : (b(0) & 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) >> 6) != 2) return -1;
        // Each further byte adds six bits: E2 95 94 goes 0x2, 0x95, 0x2554.
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    return cp;
}

TEST(CodePage437, EveryCodeIsOneDistinctCharacter) {
    std::set<long> seen;
    // Code 0 is checked apart, below: it shows the same blank as 32 and would fail the
    // distinctness check.
    for (int code = 1; code < 256; ++code) {
        const long cp = singleCodePoint(CodePage437::utf8(static_cast<std::uint8_t>(code)));
        ASSERT_GE(cp, 32) << "code=" << code;
        EXPECT_NE(cp, 127) << "code=" << code;
        EXPECT_TRUE(seen.insert(cp).second) << "code=" << code << " repeats U+" << std::hex << cp;
        const char a = CodePage437::ascii(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(a >= 32 && a < 127) << "code=" << code;
        if (code >= 32 && code < 127) {
            EXPECT_EQ(cp, code) << "code=" << code;
            EXPECT_EQ(a, code) << "code=" << code;
        }
    }
    EXPECT_EQ(CodePage437::utf8(0), " ");
}

TEST(CodePage437, FrameAndBlockGlyphs) {
    struct Case {
        int code;
        long codePoint;
        char ascii;
    };
    const Case cases[] = {
        {186, 0x2551, '|'}, {187, 0x2557, '+'}, {188, 0x255D, '+'}, {200, 0x255A, '+'},
        {201, 0x2554, '+'}, {205, 0x2550, '='}, {219, 0x2588, '#'}, {220, 0x2584, '#'},
        {223, 0x2580, '#'}, {1, 0x263A, '@'},   {127, 0x2302, '^'}, {130, 0x00E9, 'e'},
        {196, 0x2500, '-'}, {179, 0x2502, '|'}, {255, 0x00A0, ' '},
    };
    for (const Case& c : cases) {
        const auto code = static_cast<std::uint8_t>(c.code);
        EXPECT_EQ(singleCodePoint(CodePage437::utf8(code)), c.codePoint) << "code=" << c.code;
        EXPECT_EQ(CodePage437::ascii(code), c.ascii) << "code=" << c.code;
    }
}

}  // namespace
