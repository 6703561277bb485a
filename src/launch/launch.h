// The hand-over to the emulator: its configuration file, the self-boot
// message, the loading banner, the marker time and the start.
#pragma once

#include <string>

#include "settings/settings.h"

// What an emulator made for this front end has to know, kept together: the
// six fixed tokens of the configuration line and the marker time. They are
// the same on every launch; changing one breaks every installed emulator.
namespace EmulatorConfiguration {
// Tokens 1 and 4 are numbers, written with the leading blank of the
// system's number form (" 2718", " 577"); the others are texts of digits.
inline constexpr long fixedToken1 = 2718;           // 1000..9999
inline constexpr const char* fixedToken2 = "3141";  // four digits
inline constexpr const char* fixedToken3 = "1618";  // four digits
inline constexpr long fixedToken4 = 577;            // 100..999
inline constexpr const char* fixedToken5 = "141";   // three digits
inline constexpr const char* fixedToken6 = "173";   // three digits

// The time of day the clock is set to just before the emulator starts, so
// that the emulator can tell it was started by this front end.
inline constexpr const char* markerTimeOfDay = "03:33:33";

// Writes AUTOFIG.DAT from the record and the time of day; failures go to the
// error trap. Expects no file open and leaves none open.
void write(const Settings::Record& record);
}  // namespace EmulatorConfiguration

namespace Launch {
// Never returns: the emulator runs in place of the program, or it ends. The
// clock is set to `markerTimeText`, as the settings' save prepared it.
[[noreturn]] void start(const Settings::Record& record, const std::string& markerTimeText);
}  // namespace Launch
