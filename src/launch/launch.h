// The hand-over to the emulator: its configuration file, the self-boot
// message, the loading banner, the marker time and the start.
#pragma once

#include <string>

#include "settings/settings.h"

// The time of day the clock is set to just before the emulator starts, so
// that the emulator can tell it was started by this front end.
extern const char* const markerTimeOfDay;
// The marker time as the launch uses it; prepared when the settings are saved.
extern std::string markerTimeText;

void writeEmulatorConfiguration(const Settings& record);
// Never returns: the emulator runs in place of the program, or it ends.
void launchEmulator(const Settings& record);
