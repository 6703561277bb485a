#include "screen.h"

#include "support/utf8_text.h"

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
    for (int c = 1; c <= columns_; ++c) text += testing_support::utf8(at(row, c).glyph);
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
            if (!(before.at(r, c) == after.at(r, c))) bytes += static_cast<int>(testing_support::utf8(after.at(r, c).glyph).size());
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
    d += testing_support::utf8(cell.glyph);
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

}  // namespace bench
