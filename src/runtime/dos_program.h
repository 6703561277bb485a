// DOS programs on a Linux host. Linux refuses a DOS program image (ENOEXEC);
// DOSBox runs it, in a window, with the current directory as drive C:. The
// start then goes through a small shell that runs DOSBox and removes the
// files made for the run when DOSBox ends.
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

// Why a DOS program could not be started. `cause` is an errno value whose
// usual line comes first (0: no such line); `line`, when not empty, follows.
struct DosStartFailure {
    int cause = 0;
    std::string line;
};

// Starts the DOS program image `path` (a name inside the current directory)
// in DOSBox in place of this program, with `arguments` as its command tail
// and the clock `offsetMs` ahead of the host's. `environment` is what
// the program would have received; DOSBox is looked for on its PATH. Returns
// only when the start did not happen, saying why.
DosStartFailure startInDosbox(const std::string& path, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              std::int64_t offsetMs);

// The parts of that start that are pure text, for tests.
namespace DosboxText {
// The DOS command line that runs `program` with `arguments`, for a batch
// file (each % doubled); empty with `refusal` set when DOS cannot take them.
std::string commandLine(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& refusal);
// An offset in milliseconds as libfaketime takes it: +S.mmm or -S.mmm,
// with a full stop whatever the locale.
std::string fakeTimeOffset(std::int64_t offsetMs);
}  // namespace DosboxText

}  // namespace SystemServices
