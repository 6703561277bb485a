#include "runtime/dos_drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "runtime/dos_engine.h"

namespace Runtime {

namespace {

// The PC's floppy disk formats, in KB: 5¼-inch single and double sided at
// 8 and 9 sectors a track, then 1.2 MB, 720 KB, 1.44 MB and 2.88 MB. An
// image of another size has no geometry the BIOS could read it by.
constexpr int floppySizesKb[] = {160, 180, 320, 360, 720, 1200, 1440, 2880};
constexpr const char* floppySizesText = "160, 180, 320, 360, 720, 1200, 1440 or 2880 KB";

bool hasFatFileSystem(const unsigned char* bootSector);

bool isFloppySize(std::uint64_t bytes) {
    for (int kb : floppySizesKb)
        if (bytes == static_cast<std::uint64_t>(kb) * 1024) return true;
    return false;
}

unsigned little16(const unsigned char* p) { return p[0] | p[1] << 8; }

bool usableLetter(char letter) { return letter >= 'A' && letter <= 'Y' && letter != 'C'; }

// What the drive named `path` is; empty with `why` set when it is none.
std::optional<DriveKind> driveKind(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        if (::access(path.c_str(), R_OK | X_OK) != 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        return DriveKind::folder;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a folder or a disk image file";
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    unsigned char sector[512] = {};
    const ssize_t got = ::pread(fd, sector, sizeof sector, 0);
    const int readError = errno;
    ::close(fd);
    if (got < 0) {
        why = std::strerror(readError);
        return std::nullopt;
    }
    if (!isFloppySize(static_cast<std::uint64_t>(st.st_size))) {
        why = std::string("not a floppy disk image (") + floppySizesText + ")";
        return std::nullopt;
    }
    // DOSBox 0.74 opens a disk image for writing and has no way to mount
    // one read-only: it leaves the drive out with a word only inside its
    // window, and crashes on a disk without a file system. Asked of the
    // kernel, which knows root, ACLs, read-only mounts and immutable files.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        why = std::string(std::strerror(errno)) +
              ": the DOS machine takes only a disk image it may write";
        return std::nullopt;
    }
    return hasFatFileSystem(sector) ? DriveKind::fatImage : DriveKind::plainImage;
}

// True for a boot sector (512 bytes) that holds the parameter block of a
// FAT file system DOS can read.
bool hasFatFileSystem(const unsigned char* bootSector) {
    const unsigned char* b = bootSector;
    const unsigned bytesPerSector = little16(b + 11);
    const unsigned sectorsPerCluster = b[13];
    const unsigned reserved = little16(b + 14);
    const unsigned fats = b[16];
    const unsigned rootEntries = little16(b + 17);
    const unsigned sectors16 = little16(b + 19);
    const unsigned media = b[21];
    const unsigned sectorsPerFat = little16(b + 22);
    const std::uint32_t sectors32 = little16(b + 32) | static_cast<std::uint32_t>(little16(b + 34))
                                                           << 16;
    // A floppy's FAT12 or FAT16: 512-byte sectors, a cluster of a power of
    // two sectors, FATs that take room, a root folder, a media byte.
    const bool powerOfTwo =
        sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
    return bytesPerSector == 512 && powerOfTwo && reserved >= 1 && (fats == 1 || fats == 2) &&
           rootEntries >= 1 && sectorsPerFat >= 1 && (sectors16 != 0 || sectors32 != 0) &&
           media >= 0xF0;
}

}  // namespace

std::vector<DosDrive> namedDrives(const std::vector<std::string>& environment,
                                  std::string& refusal) {
    refusal.clear();
    const std::string prefix = driveVariablePrefix;
    // A variable for a letter that is no drive of the user's is refused
    // rather than passed over: its disk would silently be missing.
    for (const std::string& e : environment) {
        if (e.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string name = e.substr(0, e.find('='));
        const std::string letter = name.substr(prefix.size());
        if (letter.size() == 1 && usableLetter(letter[0])) continue;
        if (e.size() == name.size() + 1) continue;  // set empty: no drive
        refusal = name + ": " +
                  (letter == "C"   ? "drive C: is the KAVENTIR directory"
                   : letter == "Z" ? "drive Z: is the DOS machine's own"
                                   : "no such drive (A, B, D to Y)");
        return {};
    }
    std::vector<DosDrive> drives;
    for (char letter = 'A'; letter <= 'Y'; ++letter) {
        if (!usableLetter(letter)) continue;
        const std::string name = prefix + letter;
        const std::optional<std::string> value = variable(environment, name);
        if (!value || value->empty()) continue;
        std::error_code ignored;
        const std::string path = std::filesystem::absolute(*value, ignored).string();
        std::string why;
        const std::optional<DriveKind> kind = driveKind(path, why);
        if (kind == DriveKind::plainImage && letter != 'A' && letter != 'B')
            why = "a disk without a FAT file system can be only drive A: or B:";
        if (!why.empty()) {
            refusal = name + ": " + *value + ": " + why;
            return {};
        }
        drives.push_back({letter, path, *kind});
    }
    return drives;
}

}  // namespace Runtime
