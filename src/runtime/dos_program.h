// DOS programs on a Linux host. Linux refuses a DOS program image
// (ENOEXEC); a DOS engine, a program of the host's that runs DOS, runs it
// in this program's place, with the current directory as drive C:. What
// DOS itself allows (which files are its programs, what a command tail may
// hold) is the same whatever engine runs them; each engine is a file of its
// own behind a small interface (dos_engine.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SystemServices {

// True for a DOS program image: an MZ (or ZM) header without a Windows or
// OS/2 header (PE, NE, LE, LX) where e_lfanew points; or a file whose name
// ends in .com that is neither ELF nor a #! script and holds 1 to 65 280
// bytes (a memory image fills one 64 KiB segment less the PSP).
bool isDosProgramImage(const std::string& path);

// The command tail in which DOS hands `arguments` to a program: a blank
// before each. Empty, with `refusal` set, when DOS cannot take them.
std::string dosCommandTail(const std::vector<std::string>& arguments, std::string& refusal);

// Why a DOS program could not be started. `cause` is an errno value whose
// usual line comes first (0: no such line); `line`, when not empty, follows.
struct DosStartFailure {
    int cause = 0;
    std::string line;
};

// Starts the DOS program image `path` (a name inside the current directory)
// with the first engine that can run it here, in place of this program,
// with `arguments` as its command tail and the clock `offsetMs` ahead of the
// host's. `environment` is what the program would have received; the
// engines look for their tools on its PATH. Returns only when the start did
// not happen, saying why.
DosStartFailure startDosProgram(const std::string& path, const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment, std::int64_t offsetMs);

}  // namespace SystemServices
