// The two ways out of the program: the start of another program in this
// one's place, and the end.
#pragma once

#include <string>
#include <vector>

namespace SystemServices {

// This program's own arguments (after argv[0]) and environment, which the
// started program receives.
void setProgramContext(std::vector<std::string> arguments, std::vector<std::string> environment);

// Returns only when the start failed and the trap resumed.
void startProgram(const std::string& name);
[[noreturn]] void endProgram();

}  // namespace SystemServices
