// The settings screen: its fixed text, its options and its key loop.
#pragma once

enum class OptionStyle { chosen, underCursor, plain };

enum class SettingOption {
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

struct MenuCursor {
    int column = 0;   // 1-3; column 1 exists on row 1 only
    int row = 0;      // 1-5, one per setting
    int lastRow = 0;  // the row as it stood at the end of the last repaint
};

extern MenuCursor menuCursor;

namespace SettingsScreen {
void drawLabels();
void paintOption(SettingOption option, OptionStyle style);
// Returns when the user accepts with Space; Esc ends the program.
void run();
void enterRow(int row);
void repaint();
}  // namespace SettingsScreen
