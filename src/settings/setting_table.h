// Everything the program knows of each setting, one row per setting: its
// field of the record, its default, its place and texts on the settings
// screen, its options with their hot keys, its character in parm.dat and its
// field in AUTOFIG.DAT, each with the step numbers DOS gave them. The screen,
// the settings file and the emulator's configuration all read this table; a
// new setting is a new row (and room for it on the screen).
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

#include "settings/settings.h"

namespace Settings {
// The options of all settings, in the order of the table's rows and of
// their options within a row.
enum class Option {
    computationIntensive,
    normal,
    graphicsIntensive,
    off,
    invoke,
    maximum,
    fortyCharMode,
    suspend,
    activate,
    dosLoaded,
    selfBooting,
};
}  // namespace Settings

namespace SettingTable {

// The colours of the screen's fixed texts: hot-key letters and the rest.
inline constexpr int hotKeyColour = 10;
inline constexpr int textColour = 2;

// No change: a place or colour that a piece of text leaves as it stands.
inline constexpr int keep = -1;

// One piece of fixed text: the cursor moved (when it has a row), the
// foreground set (when it has one), the text written (when there is one).
struct TextPiece {
    int row = keep;
    int column = 0;
    int foreground = keep;
    const char* text = nullptr;
    bool lineEnd = false;  // written with a line end
};

// Pieces drawn one after another; the calls they make are numbered from
// `firstStep` on, each 10 above the one before.
struct LabelLine {
    int firstStep = 0;  // 0: no line
    TextPiece pieces[4] = {};
};

struct Piece {
    int foreground = keep;
    const char* text = nullptr;
};

struct Option {
    Settings::Option id{};
    int cursorColumn = 0;  // 1 to lastColumn, consecutive within a row
    int screenColumn = 0;
    const char* hotKeys = nullptr;  // each one-character key that chooses it
    int firstStep = 0;              // its painting steps count up from here
    const char* text = nullptr;     // first line in the chosen and underCursor styles
    // On the screen row below, the same in every style; nullptr for a
    // one-line option.
    const char* secondLine = nullptr;
    Piece plain[3] = {};  // the plain style's first line, piece by piece
};

inline constexpr std::size_t mostOptions = 3;

struct Row {
    int Settings::Record::*field = nullptr;
    int defaultValue = 0;  // the value a 0 (not given) becomes
    // The screen row of its options; the cursor row is the table row's
    // number, counted from 1.
    int screenRow = 0;
    // Its labels, drawn with the screen's other labels in the order of
    // their step numbers.
    LabelLine labels[2] = {};
    Option options[mostOptions] = {};  // value 1 first; unused ones have no text
    int repaintStep = 0;
    int filePosition = 0;  // of its character in parm.dat's line, from 0
    int loadStep = 0;
    int configurationField = 0;  // in AUTOFIG.DAT's line, from 1
    int configurationStep = 0;
};

inline constexpr int hot = hotKeyColour;
inline constexpr int txt = textColour;

// Options read {id, cursor column, screen column, hot keys, first step,
// text, second line, plain pieces}; label pieces {row, column, foreground,
// text, line end}. The label texts hold the first option's hot-key letter,
// as DOS drew them: "Program Type:         D" puts the D in column 38, where
// the option painting later writes over it.
inline constexpr Row rows[] = {
    {.field = &Settings::Record::processingMode,
     .defaultValue = 2,
     .screenRow = 16,
     // The options' second lines, in the colour left by the row drawn
     // before them; and the heading, its colour set before its place.
     .labels = {{22300, {{17, 16, keep, "Intensive                              Intensive", true}}},
                {22600,
                 {{keep, 0, hot, nullptr},
                  {14, 16, keep, "APPLICATION PROGRAM:"},
                  {keep, 0, txt, nullptr}}}},
     // clang-format off
     .options = {{Settings::Option::computationIntensive, 1, 16, "cC", 40100, "Computation",
                  "Intensive  ", {{hot, "C"}, {txt, "omputation"}}},
                 {Settings::Option::normal, 2, 38, "nN", 40900, "Normal", nullptr,
                  {{hot, "N"}, {txt, "ormal"}}},
                 {Settings::Option::graphicsIntensive, 3, 55, "gG", 41700, "Graphics ", "Intensive",
                  {{hot, "G"}, {txt, "raphics "}}}},
     // clang-format on
     .repaintStep = 26100,
     .filePosition = 0,
     .loadStep = 24030,
     .configurationField = 2,
     .configurationStep = 29110},
    {.field = &Settings::Record::imageControl,
     .defaultValue = 1,
     .screenRow = 19,
     .labels = {{22200,
                 {{19, 16, hot, "QVX Image Control:    O"},
                  {keep, 0, txt, "ff              "},
                  {keep, 0, hot, "I"},
                  {keep, 0, txt, "nvoke"}}}},
     // clang-format off
     .options = {{Settings::Option::off, 2, 38, "oO", 42500, "Off", nullptr,
                  {{hot, "O"}, {txt, "ff"}}},
                 {Settings::Option::invoke, 3, 55, "iI", 43300, "Invoke", nullptr,
                  {{hot, "I"}, {txt, "nvoke"}}}},
     // clang-format on
     .repaintStep = 26110,
     .filePosition = 1,
     .loadStep = 24040,
     .configurationField = 4,
     .configurationStep = 29130},
    {.field = &Settings::Record::resolution,
     .defaultValue = 1,
     .screenRow = 20,
     .labels = {{22400,
                 {{20, 16, hot, "Resolution:           M"},
                  {keep, 0, txt, "aximum         "},
                  {keep, 0, hot, " 4"},
                  {keep, 0, txt, "0 Char Mode"}}}},
     // clang-format off
     .options = {{Settings::Option::maximum, 2, 38, "mM", 44100, "Maximum", nullptr,
                  {{hot, "M"}, {txt, "aximum"}}},
                 {Settings::Option::fortyCharMode, 3, 55, "4", 44900, "40 Char Mode", nullptr,
                  {{hot, "4"}, {txt, "0 Char Mode"}}}},
     // clang-format on
     .repaintStep = 26120,
     .filePosition = 2,
     .loadStep = 24050,
     .configurationField = 6,
     .configurationStep = 29150},
    {.field = &Settings::Record::commandMonitor,
     .defaultValue = 1,
     .screenRow = 21,
     .labels = {{22500,
                 {{21, 16, hot, "Command Wardenloop:   S"},
                  {keep, 0, txt, "uspend         "},
                  {keep, 0, hot, " A"},
                  {keep, 0, txt, "ctivate"}}}},
     // DOS paints the plain Suspend one blank wider than the highlighted
     // one, so column 45 of row 21 is blanked only in this style.
     // clang-format off
     .options = {{Settings::Option::suspend, 2, 38, "sS", 45700, "Suspend", nullptr,
                  {{hot, "S"}, {txt, "uspend "}}},
                 {Settings::Option::activate, 3, 55, "aA", 46500, "Activate", nullptr,
                  {{hot, "A"}, {txt, "ctivate"}}}},
     // clang-format on
     .repaintStep = 26130,
     .filePosition = 3,
     .loadStep = 24052,
     .configurationField = 8,
     .configurationStep = 29165},
    {.field = &Settings::Record::programType,
     .defaultValue = 1,
     .screenRow = 22,
     // DOS draws this row's labels first, right after the version line.
     .labels = {{22100,
                 {{22, 16, hot, "Program Type:         D"},
                  {keep, 0, txt, "os Loaded       Self-"},
                  {keep, 0, hot, "B"},
                  {keep, 0, txt, "ooting"}}}},
     // clang-format off
     .options = {{Settings::Option::dosLoaded, 2, 38, "dD", 47300, "DOS Loaded", nullptr,
                  {{hot, "D"}, {txt, "OS Loaded"}}},
                 {Settings::Option::selfBooting, 3, 55, "bB", 48100, "Self-Booting", nullptr,
                  {{txt, "Self-"}, {hot, "B"}, {txt, "ooting"}}}},
     // clang-format on
     .repaintStep = 26140,
     .filePosition = 4,
     .loadStep = 24054,
     .configurationField = 10,
     .configurationStep = 29175},
};

inline constexpr int settingCount = static_cast<int>(std::size(rows));

// The grid's last cursor column, where every row's last option stands.
inline constexpr int lastColumn = 3;

constexpr int optionCount(const Row& row) {
    int n = 0;
    while (n < static_cast<int>(mostOptions) && row.options[n].text != nullptr) ++n;
    return n;
}

// The row of an option, counted from 0, and its value in that row, from 1;
// {-1, 0} for no option.
struct OptionPlace {
    int row;
    int value;
};

constexpr OptionPlace placeOf(Settings::Option option) {
    for (int r = 0; r < settingCount; ++r)
        for (int i = 0; i < optionCount(rows[r]); ++i)
            if (rows[r].options[i].id == option) return {r, i + 1};
    return {-1, 0};
}

// What the rest of the table relies on: options numbered in table order,
// each row's options in consecutive cursor columns up to the last, defaults
// among them, and every character of parm.dat's line given once.
constexpr bool consistent() {
    int id = 0;
    std::array<bool, std::size(rows)> position{};
    for (const Row& row : rows) {
        const int n = optionCount(row);
        if (n == 0 || row.defaultValue < 1 || row.defaultValue > n) return false;
        if (row.options[n - 1].cursorColumn != lastColumn) return false;
        for (int i = 0; i < n; ++i) {
            if (static_cast<int>(row.options[i].id) != id++) return false;
            if (i > 0 && row.options[i].cursorColumn != row.options[i - 1].cursorColumn + 1)
                return false;
        }
        if (row.filePosition < 0 || row.filePosition >= settingCount || position[row.filePosition])
            return false;
        position[row.filePosition] = true;
    }
    return true;
}
static_assert(consistent());

}  // namespace SettingTable
