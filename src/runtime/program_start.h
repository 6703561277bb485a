// The two ways out of the program: the start of another program in this
// one's place, and the end.
#pragma once

#include <string>
#include <vector>

namespace Runtime {

// This program's own arguments (after argv[0]) and environment, which the
// started program receives.
void setProgramContext(std::vector<std::string> arguments, std::vector<std::string> environment);

// Where the settings were shown, when that was a window of the program's
// own: a DOS engine opens its window the same way.
struct SettingsWindow {
    // x and y, the window's top left on the X display, are known.
    bool placed = false;
    int x = 0, y = 0;
    bool fullScreen = false;
};
void setSettingsWindow(const SettingsWindow& window);

// Returns only when the start failed and the trap resumed. `selfBooting`:
// the program will reboot the machine into the application's own disk.
void startProgram(const std::string& name, bool selfBooting = false);
[[noreturn]] void endProgram();

}  // namespace Runtime
