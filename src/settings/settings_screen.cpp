#include "settings/settings_screen.h"

#include <iterator>
#include <string>

#include "console/console.h"
#include "runtime/program_start.h"
#include "ground/step.h"
#include "settings/settings.h"

MenuCursor menuCursor;

namespace {

// Where the second lines of the two-line options stand.
constexpr int secondLineRow = 17;

constexpr int hotKeyColour = 10;
constexpr int textColour = 2;
constexpr int highlightBackground = 7;
constexpr int chosenForeground = 0;
constexpr int underCursorForeground = 24;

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
constexpr int hot = hotKeyColour;
constexpr int txt = textColour;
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
int& settingOfRow(int row) {
    switch (row) {
        case 1:
            return settings.processingMode;
        case 2:
            return settings.imageControl;
        case 3:
            return settings.resolution;
        case 4:
            return settings.commandMonitor;
        default:
            return settings.programType;
    }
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
    // An empty queue makes the poll wait briefly for the terminal, so this
    // loop sleeps rather than spins.
    while (key.empty()) key = Console::pollKey();
    return key;
}

// One row of the repaint pass. A value outside its domain paints nothing,
// as in DOS, so whatever stood there (the labels' text, or a highlight the
// cursor left) stays until the row gets a value.
void paintRow(int row, SettingOption first, SettingOption last, int step) {
    currentStep = step;
    const int value = settingOfRow(row);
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
    currentStep = 22000;
    Console::moveTo(10, 58);
    currentStep = 22010;
    Console::setColor(2);
    currentStep = 22020;
    Console::writeLine("Version 5.0 (R)");

    currentStep = 22100;
    Console::moveTo(22, 16);
    currentStep = 22110;
    Console::setColor(10);
    currentStep = 22120;
    Console::write("Program Type:         D");
    currentStep = 22130;
    Console::setColor(2);
    currentStep = 22140;
    Console::write("os Loaded       Self-");
    currentStep = 22150;
    Console::setColor(10);
    currentStep = 22160;
    Console::write("B");
    currentStep = 22170;
    Console::setColor(2);
    currentStep = 22180;
    Console::write("ooting");

    currentStep = 22200;
    Console::moveTo(19, 16);
    currentStep = 22210;
    Console::setColor(10);
    currentStep = 22220;
    Console::write("QVX Image Control:    O");
    currentStep = 22230;
    Console::setColor(2);
    currentStep = 22240;
    Console::write("ff              ");
    currentStep = 22250;
    Console::setColor(10);
    currentStep = 22260;
    Console::write("I");
    currentStep = 22270;
    Console::setColor(2);
    currentStep = 22280;
    Console::write("nvoke");

    // The second lines of the two-line options, in the colour left by the
    // row before.
    currentStep = 22300;
    Console::moveTo(17, 16);
    currentStep = 22310;
    Console::writeLine("Intensive                              Intensive");

    currentStep = 22400;
    Console::moveTo(20, 16);
    currentStep = 22410;
    Console::setColor(10);
    currentStep = 22420;
    Console::write("Resolution:           M");
    currentStep = 22430;
    Console::setColor(2);
    currentStep = 22440;
    Console::write("aximum         ");
    currentStep = 22450;
    Console::setColor(10);
    currentStep = 22460;
    Console::write(" 4");
    currentStep = 22470;
    Console::setColor(2);
    currentStep = 22480;
    Console::write("0 Char Mode");

    currentStep = 22500;
    Console::moveTo(21, 16);
    currentStep = 22510;
    Console::setColor(10);
    currentStep = 22520;
    Console::write("Command Wardenloop:   S");
    currentStep = 22530;
    Console::setColor(2);
    currentStep = 22540;
    Console::write("uspend         ");
    currentStep = 22550;
    Console::setColor(10);
    currentStep = 22560;
    Console::write(" A");
    currentStep = 22570;
    Console::setColor(2);
    currentStep = 22580;
    Console::write("ctivate");

    currentStep = 22600;
    Console::setColor(10);
    currentStep = 22610;
    Console::moveTo(14, 16);
    currentStep = 22620;
    Console::write("APPLICATION PROGRAM:");
    currentStep = 22630;
    Console::setColor(2);

    currentStep = 22700;
    Console::setColor(10);
    currentStep = 22710;
    Console::moveTo(24, 26);
    currentStep = 22720;
    Console::write("<< Tap Space Bar To Accept >>");
    currentStep = 22730;
    Console::setColor(2);
    currentStep = 22999;
}

void paintOption(SettingOption option, OptionStyle style) {
    if (!isOption(option)) return;
    const OptionLook& look = lookOf(option);
    if (style == OptionStyle::plain) {
        // Only foregrounds are set, as in DOS: after a highlighted option
        // the plain one carries background 7 (0x7A/0x72), which the
        // monochrome display shows like 0x0A/0x02.
        int step = look.firstStep + 400;
        currentStep = step;
        Console::moveTo(look.screenRow, look.screenColumn);
        for (const Piece& piece : look.plain) {
            if (piece.text == nullptr) break;
            currentStep = step += 10;
            Console::setColor(piece.foreground);
            currentStep = step += 10;
            Console::write(piece.text);
        }
        if (look.secondLine != nullptr) {
            currentStep = step += 10;
            Console::moveTo(secondLineRow, look.screenColumn);
            currentStep = step += 10;
            Console::setColor(textColour);
            currentStep = step += 10;
            Console::write(look.secondLine);
        }
        return;
    }
    const int foreground = style == OptionStyle::chosen ? chosenForeground : underCursorForeground;
    const int step = look.firstStep + (style == OptionStyle::chosen ? 0 : 200);
    currentStep = step;
    Console::moveTo(look.screenRow, look.screenColumn);
    currentStep = step + 10;
    Console::setColor(foreground, highlightBackground);
    currentStep = step + 20;
    Console::write(look.text);
    if (look.secondLine != nullptr) {
        currentStep = step + 30;
        Console::moveTo(secondLineRow, look.screenColumn);
        currentStep = step + 40;
        Console::setColor(foreground, highlightBackground);
        currentStep = step + 50;
        Console::write(look.secondLine);
    }
}

void enterRow(int row) {
    // Rows whose setting lies outside its domain (a digit from parm.dat)
    // are passed over downwards, never upwards, as in DOS; when none
    // qualifies the cursor stays where it was.
    static constexpr int steps[] = {55010, 55100, 55200, 55300, 55400};
    for (int k = row; k <= 5; ++k) {
        if (k < 1) continue;
        currentStep = steps[k - 1];
        const int value = settingOfRow(k);
        if (valueInDomain(k, value)) {
            menuCursor.column = columnOfValue(k, value);
            menuCursor.row = k;
            break;
        }
    }
    currentStep = 55420;
}

void repaint() {
    paintRow(1, SettingOption::computationIntensive, SettingOption::graphicsIntensive, 26100);
    paintRow(2, SettingOption::off, SettingOption::invoke, 26110);
    paintRow(3, SettingOption::maximum, SettingOption::fortyCharMode, 26120);
    paintRow(4, SettingOption::suspend, SettingOption::activate, 26130);
    paintRow(5, SettingOption::dosLoaded, SettingOption::selfBooting, 26140);
    currentStep = 26150;
    SettingOption underCursor;
    if (optionAt(menuCursor.column, menuCursor.row, underCursor)) {
        paintOption(underCursor, OptionStyle::underCursor);
        currentStep = 26150;
    }
    currentStep = 26160;
    menuCursor.lastRow = menuCursor.row;
}

void run() {
    currentStep = 26000;
    menuCursor.column = 2;
    menuCursor.row = 1;
    currentStep = 26010;
    settings.applyDefaults();
    currentStep = 26020;
    enterRow(1);
    currentStep = 26030;
    repaint();

    for (;;) {
        currentStep = 25055;
        const std::string key = waitForKey();

        currentStep = 25060;
        if (key == " ") return;

        currentStep = 25070;
        if (key == std::string(1, escCode)) {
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

        currentStep = 25100;
        bool hotKeyTaken = false;
        for (const HotKey& hot : hotKeys) {
            if (key != std::string(1, hot.lower) && key != std::string(1, hot.upper)) continue;
            menuCursor.column = hot.column;
            menuCursor.row = hot.row;
            settingOfRow(hot.row) = valueOfColumn(hot.row, hot.column);
            hotKeyTaken = true;
            break;
        }

        if (!hotKeyTaken) {
            currentStep = 25300;
            if (key == std::string(1, enterCode)) ++menuCursor.row;

            currentStep = 25310;
            if (isExtended(key, scanUp)) --menuCursor.row;
            currentStep = 25320;
            if (isExtended(key, scanLeft)) --menuCursor.column;
            currentStep = 25330;
            if (isExtended(key, scanRight)) ++menuCursor.column;
            currentStep = 25340;
            if (isExtended(key, scanDown)) ++menuCursor.row;

            // Back into the grid, rule by rule in this order.
            currentStep = 25400;
            if (menuCursor.column > 3) menuCursor.column = 3;
            currentStep = 25410;
            if (menuCursor.row < 1) menuCursor.row = 1;
            currentStep = 25420;
            if (menuCursor.row > 5) menuCursor.row = 5;
            currentStep = 25430;
            if (menuCursor.column < 1) menuCursor.column = 1;
            currentStep = 25440;
            if (menuCursor.column < 2 && menuCursor.row == 2) menuCursor.column = 2;
            currentStep = 25450;
            if (menuCursor.column < 2 && menuCursor.row == 3) menuCursor.column = 2;
            currentStep = 25460;
            if (menuCursor.column < 2 && menuCursor.row == 4) menuCursor.column = 2;
            currentStep = 25470;
            if (menuCursor.column < 2 && menuCursor.row == 5) menuCursor.column = 2;

            currentStep = 25500;
            if (menuCursor.row != menuCursor.lastRow) {
                enterRow(menuCursor.row);
            } else {
                currentStep = 25510;
                settingOfRow(menuCursor.row) = valueOfColumn(menuCursor.row, menuCursor.column);
            }
        }

        currentStep = 25600;
        repaint();
    }
}

}  // namespace SettingsScreen
