#include "settings/settings_screen.h"

MenuCursor menuCursor;

namespace SettingsScreen {
void drawLabels() {}
void paintOption(SettingOption, OptionStyle) {}
void run() {}
void enterRow(int) {}
void repaint() {}
}  // namespace SettingsScreen
