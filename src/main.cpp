/*
 * Passes everything to Entry::run, whose result becomes the exit status.
 */
#include "control/entry.h"

int main(int argc, char** argv, char** envp) { return Entry::run(argc, argv, envp); }
