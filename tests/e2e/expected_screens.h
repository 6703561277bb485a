// What the terminal should show: the settings screen for given values and
// cursor, built from the screen's documented texts and looks, and compared
// cell by cell with what the terminal emulator holds.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_internal.h"
#include "e2e/terminal_session.h"
#include "presentation/title_screen.h"

namespace e2e {

// The five values in screen order.
using Values = std::array<int, 5>;
inline constexpr Values defaults{2, 1, 1, 1, 1};

inline std::string parmBytes(const Values& v) {
    std::string s;
    for (int x : v) s += static_cast<char>('0' + x);
    return s + "\r\n";
}

struct Piece {
    std::u32string text;
    bool bright;
};

struct OptionPlace {
    const char* name;
    int setting;  // 0..4
    int value;
    int row;
    int column;
    std::u32string first;   // chosen / under the cursor
    std::u32string second;  // its second line on row 17, if any
    std::vector<Piece> plain;
    std::u32string plainSecond;
};

inline const std::vector<OptionPlace>& optionPlaces() {
    // clang-format off
    static const std::vector<OptionPlace> places = {
        {"computationIntensive", 0, 1, 16, 16, U"Computation", U"Intensive  ",
         {{U"C", true}, {U"omputation", false}}, U"Intensive  "},
        {"normal", 0, 2, 16, 38, U"Normal", U"", {{U"N", true}, {U"ormal", false}}, U""},
        {"graphicsIntensive", 0, 3, 16, 55, U"Graphics ", U"Intensive",
         {{U"G", true}, {U"raphics ", false}}, U"Intensive"},
        {"off", 1, 1, 19, 38, U"Off", U"", {{U"O", true}, {U"ff", false}}, U""},
        {"invoke", 1, 2, 19, 55, U"Invoke", U"", {{U"I", true}, {U"nvoke", false}}, U""},
        {"maximum", 2, 1, 20, 38, U"Maximum", U"", {{U"M", true}, {U"aximum", false}}, U""},
        {"fortyCharMode", 2, 2, 20, 55, U"40 Char Mode", U"",
         {{U"4", true}, {U"0 Char Mode", false}}, U""},
        {"suspend", 3, 1, 21, 38, U"Suspend", U"", {{U"S", true}, {U"uspend ", false}}, U""},
        {"activate", 3, 2, 21, 55, U"Activate", U"", {{U"A", true}, {U"ctivate", false}}, U""},
        {"dosLoaded", 4, 1, 22, 38, U"DOS Loaded", U"", {{U"D", true}, {U"OS Loaded", false}}, U""},
        {"selfBooting", 4, 2, 22, 55, U"Self-Booting", U"",
         {{U"Self-", false}, {U"B", true}, {U"ooting", false}}, U""},
    };
    // clang-format on
    return places;
}

inline const OptionPlace& optionFor(int setting, int value) {
    for (const OptionPlace& o : optionPlaces())
        if (o.setting == setting && o.value == value) return o;
    throw std::runtime_error("no such option");
}

// An expected screen of 25 x 80 cells.
class Picture {
public:
    Picture() : cells_(25, std::vector<ScreenCell>(80)) {}

    void put(int row, int column, std::u32string_view text, const Look& look) {
        for (char32_t c : text) {
            if (column > 80) break;
            cells_[row - 1][column - 1] = ScreenCell{c, look};
            ++column;
        }
    }
    // Pieces written one after the other from (row, column).
    void run(int row, int column, const std::vector<Piece>& pieces) {
        for (const Piece& p : pieces) {
            put(row, column, p.text, p.bright ? brightLook : plainLook);
            column += static_cast<int>(p.text.size());
        }
    }
    const ScreenCell& at(int row, int column) const { return cells_[row - 1][column - 1]; }

    void paint(const OptionPlace& o, int style /*0 chosen, 1 cursor, 2 plain*/) {
        if (style == 2) {
            run(o.row, o.column, o.plain);
            if (!o.plainSecond.empty()) put(17, o.column, o.plainSecond, plainLook);
            return;
        }
        const Look& look = style == 0 ? chosenLook : cursorLook;
        put(o.row, o.column, o.first, look);
        if (!o.second.empty()) put(17, o.column, o.second, look);
    }

private:
    std::vector<std::vector<ScreenCell>> cells_;
};

// The emblem as the system's own drawing routine lays it out, in terminal
// terms: the terminal must show exactly these glyphs and looks.
inline void drawEmblemInto(Picture& p) {
    Console::reset();
    TitleScreen::drawEmblem();
    for (int r = 1; r <= 9; ++r)
        for (int c = 1; c <= 80; ++c) {
            const Console::Cell& cell = Console::cellAt(r, c);
            if (!cell.written) continue;
            Look look = lookOf(cell.attribute);
            bool visible = (cell.attribute & 7) != 0 || ((cell.attribute >> 4) & 7) != 0;
            p.put(r, c, std::u32string(1, visible ? cp437(cell.code) : U' '), look);
        }
    Console::reset();
}

// The settings screen with `values` and the cursor on option (`setting`,
// `cursorValue`), after a repaint pass.
inline Picture settingsPicture(const Values& values, int cursorSetting, int cursorValue) {
    Picture p;
    drawEmblemInto(p);
    // The frame.
    p.put(13, 12, U"╔" + std::u32string(55, U'═') + U"╗", brightLook);
    p.put(23, 12, U"╚" + std::u32string(55, U'═') + U"╝", brightLook);
    for (int r = 14; r <= 22; ++r) {
        p.put(r, 12, U"║", brightLook);
        p.put(r, 68, U"║", brightLook);
    }
    // The fixed text.
    p.put(10, 58, U"Version 5.0 (R)", plainLook);
    // clang-format off
    p.run(22, 16, {{U"Program Type:         D", true}, {U"os Loaded       Self-", false},
                   {U"B", true}, {U"ooting", false}});
    p.run(19, 16, {{U"QVX Image Control:    O", true}, {U"ff              ", false},
                   {U"I", true}, {U"nvoke", false}});
    p.put(17, 16, U"Intensive                              Intensive", plainLook);
    p.run(20, 16, {{U"Resolution:           M", true}, {U"aximum         ", false},
                   {U" 4", true}, {U"0 Char Mode", false}});
    p.run(21, 16, {{U"Command Wardenloop:   S", true}, {U"uspend         ", false},
                   {U" A", true}, {U"ctivate", false}});
    // clang-format on
    p.put(14, 16, U"APPLICATION PROGRAM:", brightLook);
    p.put(24, 26, U"<< Tap Space Bar To Accept >>", brightLook);
    // The options: every row by its value, then the cursor.
    for (const OptionPlace& o : optionPlaces()) {
        int v = values[static_cast<size_t>(o.setting)];
        bool inDomain = v >= 1 && v <= (o.setting == 0 ? 3 : 2);
        if (!inDomain) continue;
        p.paint(o, v == o.value ? 0 : 2);
    }
    if (cursorSetting >= 0) p.paint(optionFor(cursorSetting, cursorValue), 1);
    return p;
}

// The cursor on the value of the first setting, as at the screen's start.
inline Picture settingsPicture(const Values& values) {
    return settingsPicture(values, 0, values[0]);
}

// Compares the terminal's top-left 80 columns and `rows` rows with the
// picture. Blanks are compared by what they show.
inline ::testing::AssertionResult matches(const Screen& s, const Picture& p, int rows = 25) {
    int mismatches = 0;
    std::string report;
    for (int r = 1; r <= rows && r <= s.rows(); ++r) {
        for (int c = 1; c <= 80 && c <= s.columns(); ++c) {
            const ScreenCell& want = p.at(r, c);
            const ScreenCell& got = s.at(r, c);
            const bool same = showsAs(got, want.glyph, want.pen);
            if (!same && mismatches++ < 8) {
                report += "  row " + std::to_string(r) + " col " + std::to_string(c) + ": '" +
                          utf8(got.glyph) + "' " + describe(got.pen) + " instead of '" +
                          utf8(want.glyph) + "' " + describe(want.pen) + "\n";
            }
        }
    }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches << " cells differ:\n" << report << s.dump();
}

// The loading banner on `row`, the rest of the row blank.
inline ::testing::AssertionResult showsBanner(const Screen& s, int row = 24) {
    if (auto r = showsAt(s, row, 23, U"<< ", brightLook); !r) return r;
    if (auto r = showsAt(s, row, 26, U" LOADING AND AUTOCONFIGURING ",
                         Look{.bold = true, .blink = true});
        !r)
        return r;
    if (auto r = showsAt(s, row, 55, U" >>", brightLook); !r) return r;
    if (!s.rowBlank(row, 1, 22) || !s.rowBlank(row, 58, 80))
        return ::testing::AssertionFailure() << "the banner's row holds more than the banner\n"
                                             << s.dump();
    return ::testing::AssertionSuccess();
}

inline constexpr const char* bannerText = "LOADING AND AUTOCONFIGURING";

// The program's last screen before the hand-over: the 25 rows that end one
// below the banner, wherever the emulator's output has scrolled them.
inline std::optional<Screen> lastScreenBeforeHandOver(const Screen& history) {
    int row = history.lastRowWith(bannerText);
    if (row == 0) return std::nullopt;
    return history.window(row - 23, 25);
}

// The settings screen as the launch leaves it: the banner on row 24.
inline Picture handOverPicture(const Values& values, int cursorSetting, int cursorValue) {
    Picture p = settingsPicture(values, cursorSetting, cursorValue);
    p.put(24, 1, std::u32string(80, U' '), plainLook);
    p.put(24, 23, U"<< ", brightLook);
    p.put(24, 26, U" LOADING AND AUTOCONFIGURING ", Look{.bold = true, .blink = true});
    p.put(24, 55, U" >>", brightLook);
    return p;
}

// AUTOFIG.DAT: the fixed layout with the five digits, and its time fields.
struct Autofig {
    Values values{};
    int minutes = -1, seconds = -1, hours = -1;
};

inline ::testing::AssertionResult parseAutofig(const std::string& b, Autofig& out) {
    auto fail = [&](const std::string& why) {
        return ::testing::AssertionFailure() << why << " in \"" << escaped(b) << "\"";
    };
    if (b.size() < 49 || b.size() > 52) return fail("length " + std::to_string(b.size()));
    auto digits = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
            if (b[i] < '0' || b[i] > '9') return false;
        return true;
    };
    // Byte positions of the fixed part, from 0.
    struct Field {
        size_t at;
        size_t count;
    };
    for (Field f :
         {Field{1, 4}, Field{8, 4}, Field{15, 4}, Field{23, 3}, Field{29, 3}, Field{35, 3}})
        if (!digits(f.at, f.count)) return fail("fixed token at " + std::to_string(f.at + 1));
    if (b[1] == '0' || b[23] == '0') return fail("fixed number with a leading zero");
    for (size_t blank : {0u, 5u, 7u, 12u, 14u, 19u, 21u, 22u, 26u, 28u, 32u, 34u, 38u})
        if (b[blank] != ' ') return fail("no blank at " + std::to_string(blank + 1));
    const size_t settingAt[5] = {6, 13, 20, 27, 33};
    for (int i = 0; i < 5; ++i) {
        if (!digits(settingAt[i], 1)) return fail("setting digit " + std::to_string(i + 1));
        out.values[static_cast<size_t>(i)] = b[settingAt[i]] - '0';
    }
    size_t at = 39;
    auto timeField = [&](int& value, int limit) {
        if (at + 2 > b.size()) return false;
        if (b[at] == '0' && digits(at + 1, 1)) {
            value = b[at + 1] - '0';
            at += 2;
            return true;
        }
        if (b[at] == ' ' && at + 3 <= b.size() && digits(at + 1, 2)) {
            value = (b[at + 1] - '0') * 10 + (b[at + 2] - '0');
            at += 3;
            return value >= 10 && value <= limit;
        }
        return false;
    };
    if (!timeField(out.minutes, 59)) return fail("minutes field");
    if (at >= b.size() || b[at++] != ' ') return fail("blank after minutes");
    if (!timeField(out.seconds, 59)) return fail("seconds field");
    if (at >= b.size() || b[at++] != ' ') return fail("blank after seconds");
    if (!timeField(out.hours, 23)) return fail("hours field");
    if (b.substr(at) != "\r\n") return fail("line end");
    return ::testing::AssertionSuccess();
}

// The configuration's time is the time of day, rounded to the second, plus
// one second, taken between `from` and `to` (local seconds since midnight).
inline ::testing::AssertionResult timeWithin(const Autofig& a, double from, double to) {
    auto round = [](double t) { return static_cast<long>(t + 0.5); };
    long written = a.hours * 3600L + a.minutes * 60L + a.seconds;
    long earliest = (round(from) + 1) % 86400;
    long span = ((round(to) - round(from)) % 86400 + 86400) % 86400;
    long offset = ((written - earliest) % 86400 + 86400) % 86400;
    if (offset <= span) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "time " << a.hours << ":" << a.minutes << ":" << a.seconds << " outside the run ("
           << from << " s to " << to << " s since midnight)";
}

}  // namespace e2e
