#include "settings/settings.h"

Settings settings;

void Settings::applyDefaults() {}

namespace SettingsFile {
void load(Settings&) {}
void save(const Settings&) {}
}  // namespace SettingsFile
