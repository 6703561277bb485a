#include "screen.h"

#include <cstdio>
#include <stdexcept>

namespace bench {

Screen::Screen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

ScreenCell& Screen::at(int row, int column) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_)
        throw std::out_of_range("screen position out of range");
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

const ScreenCell& Screen::at(int row, int column) const {
    return const_cast<Screen*>(this)->at(row, column);
}

std::string Screen::rowText(int row) const {
    std::string text;
    for (int c = 1; c <= columns_; ++c) appendUtf8(text, at(row, c).glyph);
    return text;
}

bool Screen::contains(std::string_view utf8) const {
    for (int r = 1; r <= rows_; ++r)
        if (rowText(r).find(utf8) != std::string::npos) return true;
    return false;
}

int changedCells(const Screen& before, const Screen& after) {
    int changed = 0;
    for (int r = 1; r <= after.rows(); ++r)
        for (int c = 1; c <= after.columns(); ++c)
            if (!(before.at(r, c) == after.at(r, c))) ++changed;
    return changed;
}

long lowerBoundBytes(const Screen& before, const Screen& after) {
    long bytes = 0;
    for (int r = 1; r <= after.rows(); ++r)
        for (int c = 1; c <= after.columns(); ++c)
            if (!(before.at(r, c) == after.at(r, c))) bytes += utf8Length(after.at(r, c).glyph);
    return bytes;
}

namespace {

std::string describe(const Colour& c) {
    switch (c.kind) {
    case Colour::Kind::standard: return "default";
    case Colour::Kind::indexed: return "colour " + std::to_string(c.value);
    case Colour::Kind::rgb: {
        char b[16];
        std::snprintf(b, sizeof b, "#%06x", static_cast<unsigned>(c.value));
        return b;
    }
    }
    return "?";
}

}  // namespace

std::string describe(const ScreenCell& cell) {
    std::string d = "'";
    appendUtf8(d, cell.glyph);
    d += "'";
    const Pen& p = cell.pen;
    if (p.bold) d += " bold";
    if (p.underline) d += " underline";
    if (p.italic) d += " italic";
    if (p.blink) d += " blink";
    if (p.reverse) d += " reverse";
    if (p.strike) d += " strike";
    d += " on " + describe(p.foreground) + "/" + describe(p.background);
    return d;
}

std::string firstDifference(const Screen& a, const Screen& b) {
    for (int r = 1; r <= a.rows(); ++r)
        for (int c = 1; c <= a.columns(); ++c)
            if (!(a.at(r, c) == b.at(r, c)))
                return "row " + std::to_string(r) + ", column " + std::to_string(c) + ": " +
                       describe(a.at(r, c)) + " against " + describe(b.at(r, c));
    return {};
}

int utf8Length(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace bench
