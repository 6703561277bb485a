#include "settings/settings_screen.h"
#include "settings/settings_screen_internal.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "console/console.h"
#include "console/pc_keys.h"
#include "ground/step.h"
#include "runtime/program_start.h"

namespace {

using SettingTable::keep;
using SettingTable::LabelLine;
using SettingTable::Option;
using SettingTable::Row;
using SettingTable::TextPiece;
using SettingsScreen::MenuCursor;
using SettingsScreen::OptionStyle;

constexpr int highlightBackground = 7;
constexpr int chosenForeground = 0;
constexpr int underCursorForeground = 24;

// One piece of text drawn in up to three numbered steps: move (when it has
// a place), set the colour (when it has one), write. Each call made takes
// the step number 10 above the one before. Returns the next free number.
int drawPiece(int step, const TextPiece& piece, int background = keep) {
    if (piece.row != keep) {
        Step::current = step;
        Console::moveTo(piece.row, piece.column);
        step += 10;
    }
    if (piece.foreground != keep) {
        Step::current = step;
        if (background == keep) {
            Console::setColor(piece.foreground);
        } else {
            Console::setColor(piece.foreground, background);
        }
        step += 10;
    }
    if (piece.text != nullptr) {
        Step::current = step;
        if (piece.lineEnd) {
            Console::writeLine(piece.text);
        } else {
            Console::write(piece.text);
        }
        step += 10;
    }
    return step;
}

// The screen's own labels, beside those of the settings. Only foregrounds
// are set, so the labels take whatever background is in force.
constexpr LabelLine versionLine = {22000,
                                   {{10, 58, SettingTable::textColour, "Version 5.0 (R)", true}}};
// DOS sets the colour before the place here, as for the heading.
constexpr LabelLine promptLine = {22700,
                                  {{keep, 0, SettingTable::hotKeyColour, nullptr},
                                   {24, 26, keep, "<< Tap Space Bar To Accept >>"},
                                   {keep, 0, SettingTable::textColour, nullptr}}};

// Every label line in the order DOS draws them, which is the order of their
// step numbers: the version line, then rows 22, 19, 17, 20, 21, 14 and the
// prompt on row 24.
constexpr auto labelLines = [] {
    constexpr std::size_t lines =
        2 + std::size(SettingTable::rows) * std::extent_v<decltype(Row::labels)>;
    std::array<const LabelLine*, lines> all{};
    std::size_t n = 0;
    all[n++] = &versionLine;
    all[n++] = &promptLine;
    for (const Row& row : SettingTable::rows)
        for (const LabelLine& line : row.labels)
            if (line.firstStep != 0) all[n++] = &line;
    std::sort(all.begin(), all.begin() + n,
              [](const LabelLine* a, const LabelLine* b) { return a->firstStep < b->firstStep; });
    return std::pair{all, n};
}();
static_assert(
    [] {
        const auto& [lines, n] = labelLines;
        for (std::size_t i = 1; i < n; ++i)
            if (lines[i - 1]->firstStep == lines[i]->firstStep) return false;
        return true;
    }(),
    "two label lines with one step number have no order");

void drawLine(const LabelLine& line) {
    int step = line.firstStep;
    for (const TextPiece& piece : line.pieces) step = drawPiece(step, piece);
}

// The setting that cursor row `row` (from 1) stands for.
const Row& settingOfRow(int row) { return SettingTable::rows[row - 1]; }

// A row's options stand in consecutive columns, value 1 in the first.
int firstColumn(const Row& setting) { return setting.options[0].cursorColumn; }

bool valueInDomain(const Row& setting, int value) {
    return value >= 1 && value <= SettingTable::optionCount(setting);
}

int columnOfValue(const Row& setting, int value) { return value + firstColumn(setting) - 1; }
int valueOfColumn(const Row& setting, int column) { return column - firstColumn(setting) + 1; }

// The option at a cursor place; nullptr where there is none.
const Option* optionAt(int column, int row) {
    if (row < 1 || row > SettingTable::settingCount) return nullptr;
    const Row& setting = settingOfRow(row);
    const int value = valueOfColumn(setting, column);
    return valueInDomain(setting, value) ? &setting.options[value - 1] : nullptr;
}

std::string waitForKey() {
    std::string key;
    // An empty queue makes the poll sleep until the terminal has something
    // (a key, a signal, a decision due), so this loop never spins.
    while (key.empty()) key = Console::pollKey();
    return key;
}

// Places the cursor on row `row`. Rows whose setting lies outside its
// domain (a digit from parm.dat) are passed over downwards, never upwards,
// as in DOS; when none qualifies the cursor stays where it was.
void enterRow(SettingsScreen::State& state, int row) {
    for (int k = row; k <= SettingTable::settingCount; ++k) {
        const Row& setting = settingOfRow(k);
        const int value = state.settings.*setting.field;
        if (valueInDomain(setting, value)) {
            state.cursor.column = columnOfValue(setting, value);
            state.cursor.row = k;
            break;
        }
    }
}

// Arrows and Enter move the cursor, possibly out of the grid.
void moveCursor(MenuCursor& cursor, const std::string& key) {
    if (key == PcKeys::key(PcKeys::enter)) ++cursor.row;
    if (PcKeys::isExtended(key, PcKeys::up)) --cursor.row;
    if (PcKeys::isExtended(key, PcKeys::left)) --cursor.column;
    if (PcKeys::isExtended(key, PcKeys::right)) ++cursor.column;
    if (PcKeys::isExtended(key, PcKeys::down)) ++cursor.row;
}

// Back into the grid, rule by rule in this order. DOS has one rule per row
// after the first (column below 2 on row 2 becomes 2, and so on to row 5);
// they are one here, the row's first column.
void bringIntoGrid(MenuCursor& cursor) {
    if (cursor.column > SettingTable::lastColumn) cursor.column = SettingTable::lastColumn;
    if (cursor.row < 1) cursor.row = 1;
    if (cursor.row > SettingTable::settingCount) cursor.row = SettingTable::settingCount;
    if (cursor.column < 1) cursor.column = 1;
    const int first = firstColumn(settingOfRow(cursor.row));
    if (cursor.column < first) cursor.column = first;
}

// A hot key chooses its option from anywhere. Tested in table order; false
// for a key that is none.
bool takeHotKey(SettingsScreen::State& state, const std::string& key) {
    if (key.size() != 1) return false;
    for (int r = 1; r <= SettingTable::settingCount; ++r) {
        const Row& setting = settingOfRow(r);
        for (int value = 1; value <= SettingTable::optionCount(setting); ++value) {
            const Option& option = setting.options[value - 1];
            if (std::string_view(option.hotKeys).find(key[0]) == std::string_view::npos) continue;
            state.cursor.column = option.cursorColumn;
            state.cursor.row = r;
            state.settings.*setting.field = value;
            return true;
        }
    }
    return false;
}

void paint(const Row& setting, const Option& option, OptionStyle style) {
    const int secondLineRow = setting.screenRow + 1;
    if (style == OptionStyle::plain) {
        // Only foregrounds are set, as in DOS: after a highlighted option
        // the plain one carries background 7 (0x7A/0x72), which the
        // monochrome display shows like 0x0A/0x02.
        int next = drawPiece(option.firstStep + 400, {setting.screenRow, option.screenColumn});
        for (const SettingTable::Piece& piece : option.plain) {
            if (piece.text == nullptr) break;
            next = drawPiece(next, {keep, 0, piece.foreground, piece.text});
        }
        if (option.secondLine != nullptr)
            drawPiece(next, {secondLineRow, option.screenColumn, SettingTable::textColour,
                             option.secondLine});
        return;
    }
    const int foreground = style == OptionStyle::chosen ? chosenForeground : underCursorForeground;
    const int first = option.firstStep + (style == OptionStyle::chosen ? 0 : 200);
    const int next =
        drawPiece(first, {setting.screenRow, option.screenColumn, foreground, option.text},
                  highlightBackground);
    if (option.secondLine != nullptr)
        drawPiece(next, {secondLineRow, option.screenColumn, foreground, option.secondLine},
                  highlightBackground);
}

// One row of the repaint pass. A value outside its domain paints nothing,
// as in DOS, so whatever stood there (the labels' text, or a highlight the
// cursor left) stays until the row gets a value.
void paintRow(const Settings::Record& settings, const Row& setting) {
    Step::current = setting.repaintStep;
    const int value = settings.*setting.field;
    if (!valueInDomain(setting, value)) return;
    for (int v = 1; v <= SettingTable::optionCount(setting); ++v) {
        paint(setting, setting.options[v - 1],
              v == value ? OptionStyle::chosen : OptionStyle::plain);
        Step::current = setting.repaintStep;
    }
}

}  // namespace

namespace SettingsScreen {

void drawLabels() {
    const auto& [lines, count] = labelLines;
    for (std::size_t i = 0; i < count; ++i) drawLine(*lines[i]);
    Step::current = 22999;
}

void paintOption(Settings::Option option, OptionStyle style) {
    const SettingTable::OptionPlace place = SettingTable::placeOf(option);
    if (place.row < 0) return;
    const Row& setting = SettingTable::rows[place.row];
    paint(setting, setting.options[place.value - 1], style);
}

State opening(Settings::Record loaded) {
    State state{{}, loaded};
    // DOS puts the cursor on column 2 of row 1 before it looks for the
    // first row with a value it can show.
    state.cursor.column = 2;
    state.cursor.row = 1;
    state.settings.applyDefaults();
    enterRow(state, 1);
    // The first repaint shows the cursor on this row.
    state.cursor.lastRow = state.cursor.row;
    return state;
}

StepResult step(const State& state, const std::string& key) {
    if (key == PcKeys::key(PcKeys::space)) return {state, Outcome::accept};
    if (key == PcKeys::key(PcKeys::esc)) return {state, Outcome::leave};

    State next = state;
    MenuCursor& cursor = next.cursor;
    if (!takeHotKey(next, key)) {
        moveCursor(cursor, key);
        bringIntoGrid(cursor);
        if (cursor.row != cursor.lastRow) {
            enterRow(next, cursor.row);
        } else {
            const Row& setting = settingOfRow(cursor.row);
            next.settings.*setting.field = valueOfColumn(setting, cursor.column);
        }
    }
    // The repaint that follows shows the cursor on this row.
    cursor.lastRow = cursor.row;
    return {next, Outcome::stay};
}

namespace {

// Paints every option as the state has it.
void repaint(const State& state) {
    for (const Row& setting : SettingTable::rows) paintRow(state.settings, setting);
    Step::current = 26150;
    const int row = state.cursor.row;
    if (const Option* underCursor = optionAt(state.cursor.column, row)) {
        paint(settingOfRow(row), *underCursor, OptionStyle::underCursor);
        Step::current = 26150;
    }
    Step::current = 26160;
}

}  // namespace

void run(Settings::Record& record) {
    // The opening and each key's handling carry one step number each;
    // nothing in them can fail.
    Step::current = 26000;
    State state = opening(record);
    Step::current = 26030;
    repaint(state);

    for (;;) {
        Step::current = 25055;
        const std::string key = waitForKey();
        Step::current = 25060;
        const StepResult result = step(state, key);
        state = result.state;
        if (result.outcome == Outcome::accept) {
            record = state.settings;
            return;
        }
        if (result.outcome == Outcome::leave) {
            // DOS sets the foreground alone here, so the clear keeps the
            // highlight's background 7 (attribute 0x72, a dark screen on
            // the monochrome display).
            Step::current = 25072;
            Console::setColor(SettingTable::textColour);
            Step::current = 25074;
            Console::clear();
            Step::current = 25076;
            Runtime::endProgram();
        }
        Step::current = 25600;
        repaint(state);
    }
}

}  // namespace SettingsScreen
