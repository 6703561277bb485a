// The program's entry: takes the terminal, runs the main sequence, and puts
// everything back however the run ends.
#pragma once

int programEntry(int argc, char** argv, char** envp);
