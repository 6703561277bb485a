#include "settings/settings_screen.h"

#include <iterator>
#include <string>

#include "console/console.h"
#include "ground/step.h"
#include "runtime/program_start.h"

namespace {

// Where the second lines of the two-line options stand.
constexpr int secondLineRow = 17;

constexpr int hotKeyColour = 10;
constexpr int textColour = 2;
constexpr int highlightBackground = 7;
constexpr int chosenForeground = 0;
constexpr int underCursorForeground = 24;

// No change: a place or colour that a piece of text leaves as it stands.
constexpr int keep = -1;

// One piece of text drawn in up to three numbered steps: move (when it has
// a place), set the colour (when it has one), write. Each call made takes
// the step number 10 above the one before. Returns the next free number.
int drawPiece(int step, int row, int column, int foreground, int background, const char* text,
              bool lineEnd = false) {
    if (row != keep) {
        currentStep = step;
        Console::moveTo(row, column);
        step += 10;
    }
    if (foreground != keep) {
        currentStep = step;
        if (background == keep) {
            Console::setColor(foreground);
        } else {
            Console::setColor(foreground, background);
        }
        step += 10;
    }
    if (text != nullptr) {
        currentStep = step;
        if (lineEnd) {
            Console::writeLine(text);
        } else {
            Console::write(text);
        }
        step += 10;
    }
    return step;
}

struct Label {
    int step;
    int row;  // keep: where the piece before ended
    int column;
    int foreground;    // keep: the colour in force
    const char* text;  // nullptr: the colour alone is set
    bool lineEnd;
};

constexpr int hot = hotKeyColour;
constexpr int txt = textColour;

// The fixed labels in the order DOS draws them. Only foregrounds are set,
// so the labels take whatever background is in force.
constexpr Label labels[] = {
    {22000, 10, 58, txt, "Version 5.0 (R)", true},
    {22100, 22, 16, hot, "Program Type:         D", false},
    {22130, keep, 0, txt, "os Loaded       Self-", false},
    {22150, keep, 0, hot, "B", false},
    {22170, keep, 0, txt, "ooting", false},
    {22200, 19, 16, hot, "QVX Image Control:    O", false},
    {22230, keep, 0, txt, "ff              ", false},
    {22250, keep, 0, hot, "I", false},
    {22270, keep, 0, txt, "nvoke", false},
    // The second lines of the two-line options, in the colour left by the
    // row before.
    {22300, 17, 16, keep, "Intensive                              Intensive", true},
    {22400, 20, 16, hot, "Resolution:           M", false},
    {22430, keep, 0, txt, "aximum         ", false},
    {22450, keep, 0, hot, " 4", false},
    {22470, keep, 0, txt, "0 Char Mode", false},
    {22500, 21, 16, hot, "Command Wardenloop:   S", false},
    {22530, keep, 0, txt, "uspend         ", false},
    {22550, keep, 0, hot, " A", false},
    {22570, keep, 0, txt, "ctivate", false},
    // DOS sets the colour before the place for the last two.
    {22600, keep, 0, hot, nullptr, false},
    {22610, 14, 16, keep, "APPLICATION PROGRAM:", false},
    {22630, keep, 0, txt, nullptr, false},
    {22700, keep, 0, hot, nullptr, false},
    {22710, 24, 26, keep, "<< Tap Space Bar To Accept >>", false},
    {22730, keep, 0, txt, nullptr, false},
};

struct Piece {
    int foreground;
    const char* text;
};

struct OptionLook {
    int cursorColumn;
    int cursorRow;
    int screenRow;
    int screenColumn;
    int firstStep;           // its painting steps count up from here
    const char* text;        // first line in the chosen and underCursor styles
    const char* secondLine;  // the same in every style; nullptr for one-line options
    Piece plain[3];          // the plain style's first line, piece by piece
};

// In SettingOption order.
constexpr OptionLook looks[] = {
    {1, 1, 16, 16, 40100, "Computation", "Intensive  ", {{hot, "C"}, {txt, "omputation"}, {}}},
    {2, 1, 16, 38, 40900, "Normal", nullptr, {{hot, "N"}, {txt, "ormal"}, {}}},
    {3, 1, 16, 55, 41700, "Graphics ", "Intensive", {{hot, "G"}, {txt, "raphics "}, {}}},
    {2, 2, 19, 38, 42500, "Off", nullptr, {{hot, "O"}, {txt, "ff"}, {}}},
    {3, 2, 19, 55, 43300, "Invoke", nullptr, {{hot, "I"}, {txt, "nvoke"}, {}}},
    {2, 3, 20, 38, 44100, "Maximum", nullptr, {{hot, "M"}, {txt, "aximum"}, {}}},
    {3, 3, 20, 55, 44900, "40 Char Mode", nullptr, {{hot, "4"}, {txt, "0 Char Mode"}, {}}},
    // DOS paints the plain Suspend one blank wider than the highlighted one,
    // so column 45 of row 21 is blanked only in this style.
    {2, 4, 21, 38, 45700, "Suspend", nullptr, {{hot, "S"}, {txt, "uspend "}, {}}},
    {3, 4, 21, 55, 46500, "Activate", nullptr, {{hot, "A"}, {txt, "ctivate"}, {}}},
    {2, 5, 22, 38, 47300, "DOS Loaded", nullptr, {{hot, "D"}, {txt, "OS Loaded"}, {}}},
    {3, 5, 22, 55, 48100, "Self-Booting", nullptr, {{txt, "Self-"}, {hot, "B"}, {txt, "ooting"}}},
};

bool isOption(SettingOption option) {
    const int i = static_cast<int>(option);
    return i >= 0 && i < static_cast<int>(std::size(looks));
}

const OptionLook& lookOf(SettingOption option) { return looks[static_cast<int>(option)]; }

// The setting that cursor row `row` (1-5) stands for.
int Settings::*settingOfRow(int row) {
    static constexpr int Settings::*rows[] = {&Settings::processingMode, &Settings::imageControl,
                                              &Settings::resolution, &Settings::commandMonitor,
                                              &Settings::programType};
    return rows[row - 1];
}

// Row 1 counts its columns from the value 1; rows 2-5 start in column 2,
// where the labels leave room.
int firstColumnOfRow(int row) { return row == 1 ? 1 : 2; }
int lastColumnOfRow(int) { return 3; }

bool valueInDomain(int row, int value) {
    return value >= 1 && value <= lastColumnOfRow(row) - firstColumnOfRow(row) + 1;
}

int columnOfValue(int row, int value) { return value + firstColumnOfRow(row) - 1; }
int valueOfColumn(int row, int column) { return column - firstColumnOfRow(row) + 1; }

// The option at a cursor place; false where there is none.
bool optionAt(int column, int row, SettingOption& option) {
    for (int i = 0; i < static_cast<int>(std::size(looks)); ++i) {
        if (looks[i].cursorColumn == column && looks[i].cursorRow == row) {
            option = static_cast<SettingOption>(i);
            return true;
        }
    }
    return false;
}

struct HotKey {
    char lower;
    char upper;
    int column;
    int row;
};

// Tested in this order. The setting and its value follow from the place.
constexpr HotKey hotKeys[] = {
    {'c', 'C', 1, 1}, {'n', 'N', 2, 1}, {'g', 'G', 3, 1}, {'o', 'O', 2, 2},
    {'i', 'I', 3, 2}, {'m', 'M', 2, 3}, {'4', '4', 3, 3}, {'s', 'S', 2, 4},
    {'a', 'A', 3, 4}, {'d', 'D', 2, 5}, {'b', 'B', 3, 5},
};

constexpr char enterCode = 13;
constexpr char escCode = 27;
constexpr int scanUp = 72;
constexpr int scanLeft = 75;
constexpr int scanRight = 77;
constexpr int scanDown = 80;

bool isExtended(const std::string& key, int scanCode) {
    return key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == scanCode;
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
    static constexpr int steps[] = {55010, 55100, 55200, 55300, 55400};
    for (int k = row; k <= 5; ++k) {
        if (k < 1) continue;
        currentStep = steps[k - 1];
        const int value = state.settings.*settingOfRow(k);
        if (valueInDomain(k, value)) {
            state.cursor.column = columnOfValue(k, value);
            state.cursor.row = k;
            break;
        }
    }
    currentStep = 55420;
}

// Arrows and Enter move the cursor, possibly out of the grid.
void moveCursor(MenuCursor& cursor, const std::string& key) {
    currentStep = 25300;
    if (key == std::string(1, enterCode)) ++cursor.row;
    currentStep = 25310;
    if (isExtended(key, scanUp)) --cursor.row;
    currentStep = 25320;
    if (isExtended(key, scanLeft)) --cursor.column;
    currentStep = 25330;
    if (isExtended(key, scanRight)) ++cursor.column;
    currentStep = 25340;
    if (isExtended(key, scanDown)) ++cursor.row;
}

// Back into the grid, rule by rule in this order.
void bringIntoGrid(MenuCursor& cursor) {
    currentStep = 25400;
    if (cursor.column > 3) cursor.column = 3;
    currentStep = 25410;
    if (cursor.row < 1) cursor.row = 1;
    currentStep = 25420;
    if (cursor.row > 5) cursor.row = 5;
    currentStep = 25430;
    if (cursor.column < 1) cursor.column = 1;
    currentStep = 25440;
    if (cursor.column < 2 && cursor.row == 2) cursor.column = 2;
    currentStep = 25450;
    if (cursor.column < 2 && cursor.row == 3) cursor.column = 2;
    currentStep = 25460;
    if (cursor.column < 2 && cursor.row == 4) cursor.column = 2;
    currentStep = 25470;
    if (cursor.column < 2 && cursor.row == 5) cursor.column = 2;
}

// One row of the repaint pass. A value outside its domain paints nothing,
// as in DOS, so whatever stood there (the labels' text, or a highlight the
// cursor left) stays until the row gets a value.
void paintRow(const Settings& settings, int row, SettingOption first, SettingOption last,
              int step) {
    currentStep = step;
    const int value = settings.*settingOfRow(row);
    if (!valueInDomain(row, value)) return;
    for (int i = static_cast<int>(first); i <= static_cast<int>(last); ++i) {
        const int column = looks[i].cursorColumn;
        SettingsScreen::paintOption(
            static_cast<SettingOption>(i),
            columnOfValue(row, value) == column ? OptionStyle::chosen : OptionStyle::plain);
        currentStep = step;
    }
}

}  // namespace

namespace SettingsScreen {

void drawLabels() {
    for (const Label& l : labels)
        drawPiece(l.step, l.row, l.column, l.foreground, keep, l.text, l.lineEnd);
    currentStep = 22999;
}

void paintOption(SettingOption option, OptionStyle style) {
    if (!isOption(option)) return;
    const OptionLook& look = lookOf(option);
    if (style == OptionStyle::plain) {
        // Only foregrounds are set, as in DOS: after a highlighted option
        // the plain one carries background 7 (0x7A/0x72), which the
        // monochrome display shows like 0x0A/0x02.
        int next =
            drawPiece(look.firstStep + 400, look.screenRow, look.screenColumn, keep, keep, nullptr);
        for (const Piece& piece : look.plain) {
            if (piece.text == nullptr) break;
            next = drawPiece(next, keep, 0, piece.foreground, keep, piece.text);
        }
        if (look.secondLine != nullptr)
            drawPiece(next, secondLineRow, look.screenColumn, textColour, keep, look.secondLine);
        return;
    }
    const int foreground = style == OptionStyle::chosen ? chosenForeground : underCursorForeground;
    const int first = look.firstStep + (style == OptionStyle::chosen ? 0 : 200);
    const int next = drawPiece(first, look.screenRow, look.screenColumn, foreground,
                               highlightBackground, look.text);
    if (look.secondLine != nullptr)
        drawPiece(next, secondLineRow, look.screenColumn, foreground, highlightBackground,
                  look.secondLine);
}

State opening(Settings loaded) {
    State state{{}, loaded};
    currentStep = 26000;
    state.cursor.column = 2;
    state.cursor.row = 1;
    currentStep = 26010;
    state.settings.applyDefaults();
    currentStep = 26020;
    enterRow(state, 1);
    // The first repaint shows the cursor on this row.
    state.cursor.lastRow = state.cursor.row;
    return state;
}

StepResult step(const State& state, const std::string& key) {
    currentStep = 25060;
    if (key == " ") return {state, Outcome::accept};
    currentStep = 25070;
    if (key == std::string(1, escCode)) return {state, Outcome::leave};

    State next = state;
    MenuCursor& cursor = next.cursor;
    currentStep = 25100;
    bool hotKeyTaken = false;
    for (const HotKey& h : hotKeys) {
        if (key != std::string(1, h.lower) && key != std::string(1, h.upper)) continue;
        cursor.column = h.column;
        cursor.row = h.row;
        next.settings.*settingOfRow(h.row) = valueOfColumn(h.row, h.column);
        hotKeyTaken = true;
        break;
    }

    if (!hotKeyTaken) {
        moveCursor(cursor, key);
        bringIntoGrid(cursor);
        currentStep = 25500;
        if (cursor.row != cursor.lastRow) {
            enterRow(next, cursor.row);
        } else {
            currentStep = 25510;
            next.settings.*settingOfRow(cursor.row) = valueOfColumn(cursor.row, cursor.column);
        }
    }
    // The repaint that follows shows the cursor on this row.
    cursor.lastRow = cursor.row;
    return {next, Outcome::stay};
}

void repaint(const State& state) {
    const Settings& s = state.settings;
    paintRow(s, 1, SettingOption::computationIntensive, SettingOption::graphicsIntensive, 26100);
    paintRow(s, 2, SettingOption::off, SettingOption::invoke, 26110);
    paintRow(s, 3, SettingOption::maximum, SettingOption::fortyCharMode, 26120);
    paintRow(s, 4, SettingOption::suspend, SettingOption::activate, 26130);
    paintRow(s, 5, SettingOption::dosLoaded, SettingOption::selfBooting, 26140);
    currentStep = 26150;
    SettingOption underCursor;
    if (optionAt(state.cursor.column, state.cursor.row, underCursor)) {
        paintOption(underCursor, OptionStyle::underCursor);
        currentStep = 26150;
    }
    currentStep = 26160;
}

void run(Settings& record) {
    State state = opening(record);
    currentStep = 26030;
    repaint(state);

    for (;;) {
        currentStep = 25055;
        const std::string key = waitForKey();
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
            currentStep = 25072;
            Console::setColor(textColour);
            currentStep = 25074;
            Console::clear();
            currentStep = 25076;
            SystemServices::endProgram();
        }
        currentStep = 25600;
        repaint(state);
    }
}

}  // namespace SettingsScreen
