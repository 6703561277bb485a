#include "screen.h"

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
