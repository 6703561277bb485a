/*
 * Checks how an attribute byte turns into a look on the monochrome adapter, and how a cell's code
 * and attribute turn into the picture drawn for it. Both tests are tables whose rows are compared
 * as whole values and named on a failure. The second builds on the first: its results carry the
 * same looks, except that cells with nothing to show fold into one default value.
 */
#include "console/appearance.h"

#include <gtest/gtest.h>

namespace {

using Appearance::Intensity;
using Appearance::Look;

// The flags follow the order underline, reverse, blink, invisible; the last defaults to false
// because few rows need it.
Look look(Intensity intensity, bool underline, bool reverse, bool blink, bool invisible = false) {
    Look l;
    l.intensity = intensity;
    l.underline = underline;
    l.reverse = reverse;
    l.blink = blink;
    l.invisible = invisible;
    return l;
}

// Bit 7 blinks and bit 3 is high intensity, while underline, reverse and invisible depend on
// foreground and background together. So 0x89 is blink, high intensity and, with foreground 1 on
// background 0, underline. 0x7A is not reversed, as its foreground is 2 and not 0.
TEST(AppearanceTest, AttributeBytesLookAsOnTheMonochromeAdapter) {
    constexpr Intensity normal = Intensity::normal, high = Intensity::high;
    struct Case {
        const char* name;
        std::uint8_t attribute;
        Look look;
    };
    const Case cases[] = {
        {"normal 07", 0x07, look(normal, false, false, false)},
        {"other foregrounds are normal too: 02", 0x02, look(normal, false, false, false)},
        {"high intensity 0A", 0x0A, look(high, false, false, false)},
        {"the background does not show: 7A as 0A", 0x7A, look(high, false, false, false)},
        {"blink 82", 0x82, look(normal, false, false, true)},
        {"underline 01", 0x01, look(normal, true, false, false)},
        {"underline only on background 000: 11", 0x11, look(normal, false, false, false)},
        {"high intensity, underline, blink 89", 0x89, look(high, true, false, true)},
        {"reverse 70", 0x70, look(normal, false, true, false)},
        {"reverse, high intensity, blink F8", 0xF8, look(high, false, true, true)},
        {"nothing visible 00", 0x00, look(normal, false, false, false, true)},
        {"nothing visible on any other background: 10", 0x10,
         look(normal, false, false, false, true)},
        {"nothing visible, blink bit set: 80", 0x80, look(normal, false, false, true, true)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Appearance::lookOf(c.attribute), c.look) << "case=" << c.name;
}

// What every display draws for a cell: the same picture for cells that look
// alike on the adapter.
TEST(AppearanceTest, CellsWithNothingToShowAreOnePlainBlank) {
    struct Case {
        const char* name;
        std::uint8_t code, attribute;
        Appearance::Shown shown;
    };
    // A default Shown is the expected blank, so a leftover blink or intensity flag fails the
    // comparison.
    const Appearance::Shown plainBlank{};
    const Case cases[] = {
        {"a character as it is", 'A', 0x0A, {'A', look(Intensity::high, false, false, false)}},
        {"nothing visible: a plain blank", 'A', 0x00, plainBlank},
        {"nothing visible, blinking: a plain blank", 'A', 0x80, plainBlank},
        {"a blank in high intensity, blinking: plain", ' ', 0x8A, plainBlank},
        {"code 0 is a blank too", 0, 0x0A, plainBlank},
        {"an underlined blank shows its line",
         ' ',
         0x01,
         {' ', look(Intensity::normal, true, false, false)}},
        {"a reversed blank shows a lit cell",
         ' ',
         0xF0,
         {' ', look(Intensity::normal, false, true, true)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Appearance::shownFor(Console::Cell{c.code, c.attribute, true}), c.shown)
            << "case=" << c.name;
}

}  // namespace
