/*
 * Drives no terminal: open always reports none, and the other calls do nothing.
 */
#include "console/terminal.h"

namespace Terminal {
bool open() { return false; }
void present() {}
void fetchKeys(int) {}
void sleep(int) {}
void restore() {}
}  // namespace Terminal
