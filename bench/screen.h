// What a terminal shows, cell by cell, as a value: taken from a terminal
// emulator after the bytes of a frame, compared between frames and handed
// to the reference renderer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// A colour as the terminal keeps it: the default, a palette index or RGB.
struct Colour {
    enum class Kind : std::uint8_t { standard, indexed, rgb };
    Kind kind = Kind::standard;
    std::uint32_t value = 0;  // palette index, or 0xRRGGBB

    bool operator==(const Colour&) const = default;
};

struct Pen {
    bool bold = false;
    bool underline = false;
    bool italic = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    Colour foreground;
    Colour background;

    bool operator==(const Pen&) const = default;
};

struct ScreenCell {
    char32_t glyph = U' ';  // one code point; a blank for an empty cell
    Pen pen;

    bool operator==(const ScreenCell&) const = default;
};

class Screen {
public:
    Screen(int rows = 25, int columns = 80);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // Rows and columns count from 1, as on the screen of the system.
    ScreenCell& at(int row, int column);
    const ScreenCell& at(int row, int column) const;

    // One row's glyphs in UTF-8, trailing blanks kept.
    std::string rowText(int row) const;
    bool contains(std::string_view utf8) const;

    bool operator==(const Screen&) const = default;

private:
    int rows_;
    int columns_;
    std::vector<ScreenCell> cells_;
};

// The cells whose glyph or pen differ between two screens of one size.
int changedCells(const Screen& before, const Screen& after);

// The fewest bytes any renderer must send to turn `before` into `after`:
// every changed cell's glyph in UTF-8, and nothing for cursor movement or
// attributes. No real renderer reaches it; it is the floor.
long lowerBoundBytes(const Screen& before, const Screen& after);

// Where two screens of one size first differ and how, or empty.
std::string firstDifference(const Screen& a, const Screen& b);
std::string describe(const ScreenCell& cell);

// Bytes of one code point in UTF-8.

}  // namespace bench
