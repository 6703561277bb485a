#include "runtime/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "runtime/host.h"
#include "runtime/names.h"

namespace SystemServices {

namespace {

constexpr const char* hiddenSuffix = ".new";
constexpr std::size_t randomLength = 12;
// Longer than any name this program makes, for the leftovers of older ones
// (which carried a process id there).
constexpr std::size_t longestMiddle = 32;
constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The directory of `path` as a name that can be opened, with its slash.
std::string directoryOf(const std::string& path) {
    const std::string directory = directoryPart(path);
    return directory.empty() ? "./" : directory;
}

std::string randomCharacters() {
    unsigned char bytes[randomLength];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Only before the kernel has gathered its first randomness, early in
        // the boot: the clock and the process id stand in, and the exclusive
        // create refuses a name that is taken all the same.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                          static_cast<std::uint64_t>(now.tv_sec) << 30 ^
                          static_cast<std::uint64_t>(::getpid()) << 40;
        for (unsigned char& b : bytes) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(x >> 56);
        }
    }
    std::string text;
    for (unsigned char b : bytes) text += alphabet[b % (sizeof alphabet - 1)];
    return text;
}

// True for the names of the hidden files of the file named `base`.
bool isHiddenNameOf(const std::string& entry, const std::string& base) {
    const std::string prefix = "." + base + ".";
    const std::string suffix = hiddenSuffix;
    if (entry.size() <= prefix.size() + suffix.size() || entry.rfind(prefix, 0) != 0 ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string middle =
        entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    return middle.size() <= longestMiddle &&
           middle.find_first_not_of(alphabet) == std::string::npos;
}

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the hidden files of `base` in `directory` whose lock can be taken:
// the lock goes with the last descriptor of its writer, so such a file
// belongs to no living process, in whatever pid namespace it ran. A file
// that cannot be opened to try, or whose directory keeps it, stays.
void removeAbandoned(const std::string& directory, const std::string& base) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        struct stat named {};
        struct stat locked {};
        // Nothing but a plain file is opened: a device could act on it.
        if (!isHiddenNameOf(name, base) ||
            ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
            continue;
        constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(dirFd, name, O_RDONLY | flags);
        // A hidden file carries its old file's mode, which may let its owner
        // write but not read.
        if (fd < 0) fd = ::openat(dirFd, name, O_WRONLY | flags);
        if (fd < 0) continue;
        if (::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(locked, named))
            ::unlinkat(dirFd, name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// The names of the extended attributes of `fd`; false when they cannot be
// listed. A file system without them has none.
bool attributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size > 0 ? ::flistxattr(fd, list.data(), list.size()) : 0;
        if (got < 0 && errno == ERANGE) continue;  // the list grew meanwhile
        if (got < 0) return false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::size_t end = std::min(list.find('\0', at), static_cast<std::size_t>(got));
            names.emplace_back(list, at, end - at);
            at = end + 1;
        }
        return true;
    }
    return false;
}

bool attributeValue(int fd, const std::string& name, std::string& value) {
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got =
            size > 0 ? ::fgetxattr(fd, name.c_str(), value.data(), value.size()) : 0;
        if (got < 0 && errno == ERANGE) continue;  // the value grew meanwhile
        if (got < 0) return false;
        value.resize(static_cast<std::size_t>(got));
        return true;
    }
    return false;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The old file's attributes on the new one, and none that it lacks (such as
// an ACL the new file took from its directory's default).
bool carryAttributes(int from, int to) {
    std::vector<std::string> oldNames, newNames;
    if (!attributeNames(from, oldNames) || !attributeNames(to, newNames)) return false;
    for (const std::string& name : newNames)
        if (!contains(oldNames, name) && ::fremovexattr(to, name.c_str()) != 0) return false;
    for (const std::string& name : oldNames) {
        std::string value, present;
        if (!attributeValue(from, name, value)) return false;
        if (contains(newNames, name) && attributeValue(to, name, present) && present == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    return true;
}

// The inode flags a user may set (chattr) that a new file does not get by
// itself. Append-only and immutable files are never opened for writing.
constexpr int carriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                             FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_JOURNAL_DATA_FL |
                             FS_NOTAIL_FL | FS_DAX_FL;

bool carryFlags(int from, int to) {
    int oldFlags = 0;
    int newFlags = 0;
    // A file system without inode flags has none to carry.
    if (::ioctl(from, FS_IOC_GETFLAGS, &oldFlags) != 0) return true;
    if (::ioctl(to, FS_IOC_GETFLAGS, &newFlags) != 0) return (oldFlags & carriedFlags) == 0;
    if (((oldFlags ^ newFlags) & carriedFlags) == 0) return true;
    int wanted = (newFlags & ~carriedFlags) | (oldFlags & carriedFlags);
    return ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0 &&
           ::ioctl(to, FS_IOC_GETFLAGS, &newFlags) == 0 &&
           ((oldFlags ^ newFlags) & carriedFlags) == 0;
}

}  // namespace

int createHiddenBeside(const std::string& target, HiddenFile& hidden, int& fd) {
    const std::string directory = directoryOf(target);
    const std::string base = lastComponent(target);
    removeAbandoned(directory, base);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = directory + "." + base + "." + randomCharacters() + hiddenSuffix;
        if (int e = hostOpen(path, O_RDWR | O_CREAT | O_EXCL, fd)) {
            if (e == EEXIST) continue;
            return e;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            // Another save took the file for abandoned between its create
            // and this lock, and removes it.
            ::close(fd);
            continue;
        }
        // (A file system without locks lets no other save take one either,
        // so none removes the file.) Such a save may also have removed it
        // before the lock.
        struct stat mine {};
        struct stat named {};
        if (::fstat(fd, &mine) != 0 || ::stat(path.c_str(), &named) != 0 ||
            !sameInode(mine, named)) {
            ::close(fd);
            continue;
        }
        const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd < 0) {
            const int e = errno;
            ::unlink(path.c_str());
            ::close(fd);
            return e;
        }
        hidden = {path, lockFd};
        return 0;
    }
    return EEXIST;
}

void removeHidden(HiddenFile& hidden) {
    // Removed while still locked, so that no other save takes it meanwhile.
    if (!hidden.path.empty()) ::unlink(hidden.path.c_str());
    hidden.path.clear();
    if (hidden.lockFd >= 0) ::close(hidden.lockFd);
    hidden.lockFd = -1;
}

void syncDirectoryOf(const std::string& path) {
    const int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool directoryKeepsNames(const std::string& target) {
    const std::string directory = directoryOf(target);
    struct statx sx {};
    if (::statx(AT_FDCWD, directory.c_str(), 0, STATX_TYPE, &sx) != 0) return false;
    if (sx.stx_attributes_mask & STATX_ATTR_APPEND)
        return (sx.stx_attributes & STATX_ATTR_APPEND) != 0;
    // A file system that does not tell through statx may still keep the flag.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool keeps =
        fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
    if (fd >= 0) ::close(fd);
    return keeps;
}

bool isMountPoint(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &sx) != 0) return false;
    // Kernels before 5.8 do not tell; there the rename's refusal does.
    return (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

bool carryIdentity(int from, const struct stat& old, int to) {
    struct stat now {};
    if (::fstat(to, &now) != 0) return false;
    // Only root gives a file away; anyone may give it one of their groups.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(to, now.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1),
                 now.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1)) != 0)
        return false;
    if (!carryAttributes(from, to) || !carryFlags(from, to)) return false;
    // After the ACL, so that the mode's group bits and the ACL's mask agree
    // as they did on the old file; after the owner, whose change drops the
    // set-id bits.
    if (::fchmod(to, old.st_mode & 07777) != 0 || ::fstat(to, &now) != 0) return false;
    return now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
           (now.st_mode & 07777) == (old.st_mode & 07777);
}

}  // namespace SystemServices
