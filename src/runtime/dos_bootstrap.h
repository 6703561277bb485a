// The bootstrap a DOS machine without one needs for a Self-Booting
// application: a small resident DOS program of this project's own
// (dos/bootstrap.asm) that takes over INT 19h and boots the disk in drive
// A:, as a PC's BIOS does.
#pragma once

#include <string_view>

namespace Runtime {

// Its file name on the drive it is started from.
inline constexpr const char* dosBootstrapName = "BOOTA.COM";

// The program's bytes (a .COM memory image).
std::string_view dosBootstrapProgram();

}  // namespace Runtime
