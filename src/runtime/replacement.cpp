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
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/host.h"
#include "runtime/names.h"

namespace Runtime {

namespace {

constexpr const char* hiddenSuffix = ".new";
constexpr std::size_t randomLength = 12;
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

// The name of a hidden file of `base`, made of its random part and its own
// inode number.
std::string hiddenName(const std::string& base, const std::string& random, ino_t inode) {
    char number[24];
    std::snprintf(number, sizeof number, "%llx", static_cast<unsigned long long>(inode));
    return "." + base + "." + random + "." + number + hiddenSuffix;
}

// True when `entry`, whose inode number is `inode`, has exactly the name
// that this program gives its hidden files of `base`. A user's file of a
// like name (".parm.dat.old.new", a copy, a file restored from a backup)
// would have to carry its own inode number in its name to pass: no file
// comes by such a name unless this program gave it.
bool isHiddenNameOf(const std::string& entry, const std::string& base, ino_t inode) {
    const std::string prefix = "." + base + ".";
    if (entry.size() < prefix.size() + randomLength || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string random = entry.substr(prefix.size(), randomLength);
    return random.find_first_not_of(alphabet) == std::string::npos &&
           entry == hiddenName(base, random, inode);
}

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the hidden files of `base` in `directory` that a killed save of
// this program left: a plain file with one name, that name of the exact
// form this program gives (its own inode number in it), and a lock that can
// be taken. The lock goes with the last descriptor of its writer, so such a
// file belongs to no living process, in whatever pid namespace it ran. A
// file that cannot be opened to try, or whose directory keeps it, stays; so
// does everything else, whoever holds it open.
void removeAbandoned(const std::string& directory, const std::string& base) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    const std::string prefix = "." + base + ".";
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        struct stat named {};
        struct stat locked {};
        // Nothing but a plain file is opened: a device could act on it.
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 ||
            ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_nlink != 1 || !isHiddenNameOf(name, base, named.st_ino))
            continue;
        constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(dirFd, name, O_RDONLY | flags);
        // A hidden file carries its old file's mode, which may let its owner
        // write but not read.
        if (fd < 0) fd = ::openat(dirFd, name, O_WRONLY | flags);
        if (fd < 0) continue;
        if (::fstat(fd, &locked) == 0 && sameInode(locked, named) &&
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

// Gives the new file `to` the owner, group, mode, extended attributes (the
// ACL among them) and inode flags of the old file `from`, whose stat is
// `old`. False when any of them cannot be carried over.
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

// Gives the unnamed file `fd` the name `path`.
int linkUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // Without /proc, the call that only root may make.
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// The hidden file, created where nobody but this process can open it: an
// unnamed file in the directory, or, where the file system has none, a file
// under a name of the form no removal looks at (".NAME.<random>.new"),
// renamed to its own name at once (a save killed in that moment leaves it,
// which is better than removing a file that is not the program's). Locked
// before it has the name that removals look at, so that every file of that
// name is held by its living writer or by nobody.
int createLocked(const std::string& directory, const std::string& base, mode_t mode, int& fd,
                 std::string& firstName) {
    firstName.clear();
    int e = hostOpen(directory, O_TMPFILE | O_RDWR, fd, mode);
    // Kernels before 3.11 take O_TMPFILE for a directory's open.
    if (e != EOPNOTSUPP && e != EISDIR && e != EINVAL) {
        if (!e) ::flock(fd, LOCK_EX | LOCK_NB);
        return e;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        firstName = directory + "." + base + "." + randomCharacters() + hiddenSuffix;
        e = hostOpen(firstName, O_RDWR | O_CREAT | O_EXCL, fd, mode);
        if (e != EEXIST) break;
    }
    if (e) firstName.clear();
    // (A file system without locks lets no other save take one either.)
    if (!e) ::flock(fd, LOCK_EX | LOCK_NB);
    return e;
}

}  // namespace

int createHiddenBeside(const std::string& target, int identityOf, const struct stat& old,
                       HiddenFile& hidden, int& fd) {
    const std::string directory = directoryOf(target);
    const std::string base = lastComponent(target);
    removeAbandoned(directory, base);
    // A file that replaces another is made 0600 and carries the old file's
    // owner, mode and ACL before anyone else could open it: a directory's
    // default ACL is masked down to nothing by that mode too. A new file
    // gets the mode and ACL that any file made there gets.
    std::string firstName;
    if (int e = createLocked(directory, base, identityOf >= 0 ? 0600 : 0666, fd, firstName))
        return e;
    struct stat mine {};
    int e = ::fstat(fd, &mine) != 0 ? errno : 0;
    if (!e && identityOf >= 0 && !carryIdentity(identityOf, old, fd)) e = EPERM;
    std::string path;
    for (int attempt = 0; !e && attempt < 16; ++attempt) {
        path = directory + hiddenName(base, randomCharacters(), mine.st_ino);
        if (!firstName.empty()) {
            // The new name is the file's own; none other can hold it.
            e = ::rename(firstName.c_str(), path.c_str()) == 0 ? 0 : errno;
            break;
        }
        e = linkUnnamed(fd, path);
        if (e != EEXIST) break;
    }
    if (e) {
        if (!firstName.empty()) ::unlink(firstName.c_str());
        ::close(fd);
        fd = -1;
        return e;
    }
    // The bytes go through a descriptor opened by the name, so that whoever
    // watches the directory sees them written to that name; the first
    // descriptor, which may read, keeps the lock.
    // (Without waiting: whatever took the name meanwhile, a pipe cannot hang
    // the open.)
    int written = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat named {};
    if (written >= 0 && (::fstat(written, &named) != 0 || !sameInode(named, mine))) {
        ::close(written);
        written = -1;
    }
    if (written >= 0) ::fcntl(written, F_SETFL, 0);
    if (written < 0) written = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (written < 0) {
        e = errno;
        ::unlink(path.c_str());
        ::close(fd);
        fd = -1;
        return e;
    }
    hidden = {path, fd};
    fd = written;
    return 0;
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

}  // namespace Runtime
