// The window in a build without it (no SDL headers or console font at build
// time): it never opens.
#include "window/window.h"

namespace Window {

bool built() { return false; }

bool open(std::string& why, const char*) {
    why = "this melquard.exe was built without the window";
    return false;
}

void present() {}
void actOnSignals() {}
void fetchKeys(int) {}
int sleep(int) { return 0; }
void showLine(const std::string&) {}
void holdLastScreen() {}
void close() {}
void reset() {}

}  // namespace Window
