// How the monochrome adapter shows a cell: the look of each attribute byte
// and what a cell shows in it. Every display draws the model's cells by
// these rules and turns the look into its own means (terminal attributes,
// pixels).
#pragma once

#include <cstdint>

#include "console/console.h"

namespace Appearance {

enum class Intensity : std::uint8_t { normal, high };

struct Look {
    Intensity intensity = Intensity::normal;
    bool underline = false;
    // A lit cell with a dark character.
    bool reverse = false;
    bool blink = false;
    // Nothing of the cell shows, neither character nor underline.
    bool invisible = false;
    bool operator==(const Look&) const = default;
};

// The look of an attribute byte on the monochrome adapter: foreground bits
// 000 with background 111 are reverse video, 000 with any other background
// nothing visible, 001 on background 000 underlined; other backgrounds do
// not show. Bit 3 is high intensity, bit 7 blink (the adapter in the mode
// where bit 7 blinks).
constexpr Look lookOf(std::uint8_t attribute) {
    const int foreground = attribute & 0x07;
    const int background = (attribute >> 4) & 0x07;
    Look look;
    look.intensity = (attribute & 0x08) ? Intensity::high : Intensity::normal;
    look.blink = (attribute & 0x80) != 0;
    look.reverse = foreground == 0 && background == 7;
    look.invisible = foreground == 0 && background != 7;
    look.underline = foreground == 1 && background == 0;
    return look;
}

// A blank shows nothing in this look but a cell without underline or
// reverse video: intensity and blink show nothing on a blank.
constexpr bool blankShowsPlainIn(const Look& look) { return !look.underline && !look.reverse; }

// What a cell shows: a character and the look it is shown in.
struct Shown {
    std::uint8_t code = ' ';
    Look look;
    bool operator==(const Shown&) const = default;
};

// What a display shows for a cell: a cell with nothing visible is a blank,
// and a blank (code 32 or 0) that is neither underlined nor reversed is a
// plain blank whatever its attribute says, so that every display draws
// such cells alike.
constexpr Shown shownFor(std::uint8_t code, std::uint8_t attribute) {
    Shown shown{code, lookOf(attribute)};
    if (shown.look.invisible) shown = Shown{};
    if ((shown.code == ' ' || shown.code == 0) && blankShowsPlainIn(shown.look)) shown = Shown{};
    return shown;
}

constexpr Shown shownFor(const Console::Cell& cell) { return shownFor(cell.code, cell.attribute); }

}  // namespace Appearance
