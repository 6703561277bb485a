// The text screen and keyboard as the rest of the system sees them: an
// 80 x 25 grid of cells with a cursor and a colour, and a queue of keys.
// The model knows nothing of terminals; the display (ground/display.h,
// installed by the program's entry, or by a test) shows it and feeds it
// keys.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/pc_keys.h"
#include "console/signals.h"

namespace Console {

constexpr int rowCount = 25;
constexpr int columnCount = 80;
// Rows 1..lastScrollRow scroll on a line end; row 25 never does.
constexpr int lastScrollRow = 24;

struct Cell {
    std::uint8_t code = ' ';
    std::uint8_t attribute = 0x07;
    // False until the system first writes the cell: until then the cell
    // shows whatever the screen held when the program started.
    bool written = false;

    bool operator==(const Cell&) const = default;
};

struct State {
    Cell cells[rowCount][columnCount];
    int row = 1;
    int column = 1;  // 81: a character was just written in column 80, wrap pending
    int foreground = 7;
    int background = 0;
    std::uint8_t attribute = 0x07;
    bool cursorVisible = false;
    std::deque<std::string> keys;  // oldest first
    // Counters that stand for effects with no cell of their own.
    int beeps = 0;
    int adapterResets = 0;
    // Counts the changes that can show (cells, cursor, bell), so that a
    // display can tell at once that the model is as it last showed it.
    std::uint64_t revision = 0;
};

// Everything of the console that lasts as long as the process: the one
// model of the program and the signals that the display answers.
struct Global {
    State state;
    Signals::Record signals;
};
extern Global global;

// The model, by the name the system reads it by.
inline State& state = global.state;

// What a poll with an empty queue asks the device to wait: no time limit.
// The system's polling loops sleep until a key comes or something else
// happens, instead of spinning or waking at intervals for nothing.
constexpr int waitWithoutLimit = -1;

// The whole console back to its state at program start: the model as
// new, the signals' handlers as found (for tests).
void reset();

void enterTextMode();
void clear();
void moveTo(int row, int column);
void moveTo(int row, int column, bool cursorVisible);
void setColor(int foreground);
void setColor(int foreground, int background);
void write(std::string_view text);
void writeLine(std::string_view text = {});
std::string pollKey();
// A key typed, to the end of the queue that pollKey takes from.
void typeKey(std::string key);
void beep();
void resetAdapter();

// Hands the model to the display, if one is installed.
void present();

// The attribute byte for a foreground 0..31 and background 0..15.
std::uint8_t attributeFor(int foreground, int background);

// The one-character and two-character key texts, as PcKeys writes them.
using PcKeys::key;
inline std::string extendedKey(int scanCode) { return PcKeys::extended(scanCode); }

}  // namespace Console
