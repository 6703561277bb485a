// DOS programs on a Linux host. Linux refuses a DOS program image (ENOEXEC);
// DOSBox runs it, in a window, on a PC with a monochrome (Hercules) adapter,
// with the current directory as drive C: and the drives the user names
// (KAVENTIR_DRIVE_A …). The DOS session stays at its prompt once the program
// has returned, until the user leaves it. This process stays beside DOSBox,
// answers for it to signals and removes the files made for the run when it
// ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/dos_drives.h"

namespace SystemServices {

// True for a DOS program image: an MZ (or ZM) header without a Windows or
// OS/2 header (PE, NE, LE, LX) where e_lfanew points; or a file whose name
// ends in .com that is neither ELF nor a #! script and holds 1 to 65 280
// bytes (a memory image fills one 64 KiB segment less the PSP).
bool isDosProgramImage(const std::string& path);

// What a start in DOSBox came to: the status to end with, and what to say
// first: the usual line of the errno value `cause` (0: none), then `lines`.
struct DosRun {
    int status = 255;
    int cause = 0;
    std::vector<std::string> lines;
};

// Runs the DOS program image `path` (a name inside the current directory)
// in DOSBox, with `arguments` as its command tail and the clock `offsetMs`
// ahead of the host's; `environment` is what the program would have
// received, DOSBox is looked for on its PATH. `selfBooting`: the program
// will reboot the machine into the application's disk in drive A:.
// Returns when DOSBox has ended, or did not start.
DosRun runInDosbox(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, std::int64_t offsetMs, bool selfBooting);

// The parts of that start that are pure text, for tests.
namespace DosboxText {
// The DOS command line that runs `program` with `arguments`, for a batch
// file (each % doubled); empty with `refusal` set when DOS cannot take them.
std::string commandLine(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& refusal);
// A host path as one argument of a line of DOSBox's start-up batch file:
// in quotes, each % doubled. Empty with `refusal` set for a path DOSBox
// cannot take there.
std::string quotedPath(const std::string& path, std::string& refusal);
// The start-up commands that mount `drives` (after drive C:, the current
// directory), run the bootstrap from `bootstrapFolder` when that is not
// empty, and run `command`. Empty with `refusal` set when they do not fit.
std::string startCommands(const std::vector<DosDrive>& drives, const std::string& bootstrapFolder,
                          const std::string& command, std::int64_t offsetMs, std::string& refusal);
// An offset in milliseconds as libfaketime takes it: +S.mmm or -S.mmm,
// with a full stop whatever the locale.
std::string fakeTimeOffset(std::int64_t offsetMs);
}  // namespace DosboxText

}  // namespace SystemServices
