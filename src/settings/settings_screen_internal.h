// The settings screen's pieces, for tests.
#pragma once

#include "settings/setting_table.h"
#include "settings/settings_screen.h"

namespace SettingsScreen {

// Paints one option in the given style.
void paintOption(Settings::Option option, OptionStyle style);

}  // namespace SettingsScreen
