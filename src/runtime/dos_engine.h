// What a DOS engine provides: whether it can run a program here, and the
// start. An engine is one file that defines a DosEngine; the list in
// dos_program.cpp says which engines there are and in which order they are
// tried. The helpers below the interface are what engines share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_drives.h"
#include "runtime/dos_program.h"

namespace Runtime {

// A DOS program to run, as every engine gets it: checked against what DOS
// takes, and inside the current directory, which is to be drive C:.
struct DosRun {
    // The program image, a name inside the current directory.
    std::string path;
    // The DOS command line: the program's DOS name (backslashes between
    // folders), then the command tail.
    std::string command;
    // What the program would have received, as the engine's check of what
    // it needs left it.
    std::vector<std::string> environment;
    // How far the program's clock is ahead of the host's.
    std::int64_t offsetMs = 0;
    // The drives beside C:, checked as DOS takes them.
    std::vector<DosDrive> drives;
    // The program will reboot the machine into the disk in drive A:.
    bool selfBooting = false;
};

struct DosEngine {
    // What the user must do before this engine can run a program here
    // ("install ..."), empty when it can. It ends the line "NAME is a DOS
    // program: ..." when no engine can. Called once per start: what it
    // finds out (the display it reached) it leaves in `environment`, the
    // program's, which the start then gets as the run's; a display that
    // does not answer costs its wait once.
    std::string (*missing)(std::vector<std::string>& environment);
    // Runs `run` while this process waits beside it; returns once the
    // engine has ended, or did not start, saying how.
    DosOutcome (*start)(const DosRun& run);
};

// The engines, each defined in a file of its own.
extern const DosEngine dosboxEngine;  // dosbox.cpp

// The value of the variable `name` in `environment`, if it is set.
std::optional<std::string> variable(const std::vector<std::string>& environment,
                                    std::string_view name);

// The program `name` in a directory of PATH, as execvp would find it,
// except that an empty entry (the current directory) is skipped: the
// product directory holds the user's files, not tools. Empty when it is
// not there.
std::string findOnPath(const std::vector<std::string>& environment, const std::string& name);

}  // namespace Runtime
