// The DOS program start's pieces, for tests.
#pragma once

#include <string>
#include <vector>

#include "runtime/dos_program.h"

namespace Runtime {

// The command tail in which DOS hands `arguments` to a program: a blank
// before each. Empty, with `refusal` set, when DOS cannot take them.
std::string dosCommandTail(const std::vector<std::string>& arguments, std::string& refusal);

}  // namespace Runtime
