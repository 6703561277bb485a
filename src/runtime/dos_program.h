// DOS programs on a Linux host. Linux refuses a DOS program image
// (ENOEXEC); a DOS engine, a program of the host's that runs DOS, runs it
// on a PC with a monochrome adapter, with the current directory as drive C:
// and the drives the user names (KAVENTIR_DRIVE_A ...). The DOS session
// stays at its prompt once the program has returned, until the user leaves
// it; this process stays beside the engine, answers for it to signals and
// cleans up after it. What DOS itself allows (which files are its programs,
// what a command tail may hold, which drives there can be) is the same
// whatever engine runs them; each engine is a file of its own behind a
// small interface (dos_engine.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Runtime {

// True for a DOS program image: an MZ (or ZM) header without a Windows or
// OS/2 header (PE, NE, LE, LX) where e_lfanew points; or a file whose name
// ends in .com that is neither ELF nor a #! script and holds 1 to 65 280
// bytes (a memory image fills one 64 KiB segment less the PSP).
bool isDosProgramImage(const std::string& path);

// How a DOS program's run ended, or why it did not start: the status for
// this program to end with, and what to say first: the usual line of the
// errno value `cause` (0: none), then `line` when it is not empty.
struct DosOutcome {
    int status = 255;
    int cause = 0;
    std::string line;
};

// Runs the DOS program image `path` (a name inside the current directory)
// with the first engine that can run it here, with `arguments` as its
// command tail and the clock `offsetMs` ahead of the host's. `environment`
// is what the program would have received; the engines look for their
// tools on its PATH. `selfBooting`: the program will reboot the machine
// into the application's own disk in drive A:. Returns when the engine has
// ended, or did not start.
DosOutcome runDosProgram(const std::string& path, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, std::int64_t offsetMs,
                         bool selfBooting);

}  // namespace Runtime
