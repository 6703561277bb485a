// The record as the digits of its values, "21111", the form in which the
// settings tests write what they expect.
#pragma once

#include <string>

#include "settings/settings.h"

namespace settings_test {

// Read by the fields' names rather than through the setting table, so that
// a table row that puts a value into the wrong field shows.
inline std::string digitsOf(const Settings::Record& s) {
    return std::to_string(s.processingMode) + std::to_string(s.imageControl) +
           std::to_string(s.resolution) + std::to_string(s.commandMonitor) +
           std::to_string(s.programType);
}

}  // namespace settings_test
