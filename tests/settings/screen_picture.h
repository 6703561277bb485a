// Expected screens written as runs of text with one attribute each, laid
// over a background, and compared cell by cell with the console.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

#include "console/console.h"
#include "console/console_internal.h"
#include "settings/setting_table.h"

namespace settings_test {

struct Span {
    int row;
    int column;
    std::string text;
    std::uint8_t attribute;
};

using Picture = std::array<std::array<Console::Cell, Console::columnCount>, Console::rowCount>;

inline void overlay(Picture& p, std::initializer_list<Span> spans) {
    for (const Span& s : spans)
        for (std::size_t i = 0; i < s.text.size(); ++i) {
            auto& cell = p[s.row - 1][s.column - 1 + i];
            cell.code = static_cast<std::uint8_t>(s.text[i]);
            cell.attribute = s.attribute;
        }
}

// A screen of one character and attribute with the spans laid over it.
inline Picture pictureOf(std::uint8_t code, std::uint8_t attribute,
                         std::initializer_list<Span> spans = {}) {
    Picture p;
    for (auto& row : p)
        for (auto& cell : row) cell = Console::Cell{code, attribute, true};
    overlay(p, spans);
    return p;
}

inline Picture screenNow() {
    Picture p;
    for (int r = 1; r <= Console::rowCount; ++r)
        for (int c = 1; c <= Console::columnCount; ++c) p[r - 1][c - 1] = Console::cellAt(r, c);
    return p;
}

// Every differing cell of rows first..last, at most a screenful of them.
inline std::string differences(const Picture& expected, const Picture& actual, int first = 1,
                               int last = Console::rowCount) {
    std::ostringstream out;
    int shown = 0;
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= Console::columnCount; ++c) {
            const auto& e = expected[r - 1][c - 1];
            const auto& a = actual[r - 1][c - 1];
            if (e.code == a.code && e.attribute == a.attribute) continue;
            if (++shown > 25) return out.str() + " ...";
            out << " (" << r << "," << c << "): expected '" << char(e.code) << "' 0x" << std::hex
                << int(e.attribute) << ", got '" << char(a.code) << "' 0x" << int(a.attribute)
                << std::dec << ";";
        }
    return out.str();
}

// How an option shows, judged by the attribute of its first cell:
// 'c' chosen (reverse video), 'u' under the cursor (blinking reverse
// video), '-' anything else.
inline char shownStyle(const SettingTable::Row& setting, const SettingTable::Option& option) {
    const std::uint8_t a = Console::cellAt(setting.screenRow, option.screenColumn).attribute;
    return a == 0x70 ? 'c' : a == 0xF8 ? 'u' : '-';
}

// The styles of all options, a group per setting: "-u- c- c- c- c-".
inline std::string shownStyles() {
    std::string s;
    for (const SettingTable::Row& setting : SettingTable::rows) {
        if (!s.empty()) s += ' ';
        for (int i = 0; i < SettingTable::optionCount(setting); ++i)
            s += shownStyle(setting, setting.options[i]);
    }
    return s;
}

}  // namespace settings_test
