// The drives a user names for the DOS machine beside drive C: (the
// KAVENTIR directory): KAVENTIR_DRIVE_A, _B and _D to _Y, each a folder or
// a floppy disk image file.
#pragma once

#include <string>
#include <vector>

namespace Runtime {

enum class DriveKind {
    folder,
    // A floppy disk image with a FAT file system: DOS reads its files.
    fatImage,
    // A floppy disk image without one (a booting application's own disk):
    // only the BIOS reads it, so it can be only drive A: or B:.
    plainImage,
};

struct DosDrive {
    char letter;
    std::string path;  // absolute
    DriveKind kind;
};

// The prefix of the variables, followed by the drive letter.
inline constexpr const char* driveVariablePrefix = "KAVENTIR_DRIVE_";

// The drives named in `environment`, in the order of their letters (a
// variable set empty names none). Empty, with `refusal` set to one line,
// when a name cannot be used: a variable for no such drive, or a file that
// is missing, unreadable, neither a folder nor a floppy disk image, or an
// image this process may not write.
std::vector<DosDrive> namedDrives(const std::vector<std::string>& environment,
                                  std::string& refusal);

}  // namespace Runtime
