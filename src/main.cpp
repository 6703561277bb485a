/*
 * Hands arguments and environment to programEntry, whose result becomes the exit status.
 */
#include "control/entry.h"

int main(int argc, char** argv, char** envp) { return programEntry(argc, argv, envp); }
