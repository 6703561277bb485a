// What only the tests of the phosphor's keys reach besides the watch itself.
#pragma once

#include <string_view>

namespace Runtime {

// Whether DOSBox's window title names a program its DOS shell runs: only
// then does F11 reach DOSBox's key mapper.
bool titleNamesAProgram(std::string_view title);

}  // namespace Runtime
