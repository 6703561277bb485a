// The program's entry: takes the terminal, runs the main sequence, and puts
// everything back however the run ends.
#pragma once

namespace Entry {
int run(int argc, char** argv, char** envp);
}  // namespace Entry
