// Everything the runtime keeps for the whole process, in one place. What
// lives here lives as long as the process because DOS keeps it so: the
// open files by number, the clock set with TIME, the random generator, the
// command line that a started program receives; and the seams to the host.
// Everything else in the runtime is passed as parameters. Only the
// runtime's own files include this; the others reach it through the
// functions of their headers (and the host seam through host.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/open_file.h"
#include "runtime/program_start.h"

namespace Runtime {

struct Global {
    // The seams to the host (host.h names this member `host`).
    Host host;
    // DOS's open-file table (files.cpp).
    FileTable files;
    // How far this program's clock is ahead of the host's (clock.cpp).
    std::int64_t clockOffsetMs = 0;
    // The random generator's position (random.cpp).
    std::uint64_t randomState = 0;
    // This program's own arguments (after argv[0]) and environment, which
    // the started program receives (program_start.cpp).
    std::vector<std::string> programArguments;
    std::vector<std::string> programEnvironment;
    // Where the settings were shown, when that was a window of the
    // program's own (program_start.cpp).
    std::optional<SettingsWindow> settingsWindow;
};

// The one runtime of the program; reset() in host.h puts it back.
extern Global global;

}  // namespace Runtime
