// Reading the console's model back, for tests and the benchmark: the system
// itself only writes it.
#pragma once

#include <string>

#include "console/console.h"

namespace Console {

const Cell& cellAt(int row, int column);
// The characters of one row from column `first` to `last`, as codes.
std::string rowText(int row, int first = 1, int last = columnCount);

}  // namespace Console
