// The settings screen: its fixed text, its options, and its key handling as
// a step from one state of the screen to the next.
#pragma once

#include <string>

#include "settings/setting_table.h"
#include "settings/settings.h"

namespace SettingsScreen {

enum class OptionStyle { chosen, underCursor, plain };

struct MenuCursor {
    int column = 0;   // 1 to the grid's last; a row's options say which it has
    int row = 0;      // one per setting, counted from 1 in table order
    int lastRow = 0;  // the row the last repaint showed the cursor on

    bool operator==(const MenuCursor&) const = default;
};

// All the screen holds while it runs: the cursor, and the record as the
// user is changing it.
struct State {
    MenuCursor cursor;
    Settings::Record settings;

    bool operator==(const State&) const = default;
};

// What a key does to the screen as a whole.
enum class Outcome { stay, accept, leave };

struct StepResult {
    State state;
    Outcome outcome;
};

void drawLabels();

// The state the screen opens with for the record as loaded: the defaults
// filled in and the cursor on the first row that holds a value it can show.
State opening(Settings::Record loaded);
// One key. It touches nothing but its result: the screen is repainted by the
// caller, and only the caller acts on accept and leave.
StepResult step(const State& state, const std::string& key);
// The key loop: wait, step, repaint. Returns when the user accepts with
// Space, with the user's choices in `record`; Esc ends the program.
void run(Settings::Record& record);

}  // namespace SettingsScreen
