// What replacing a file by a new one beside it takes, so that the file
// changes its content and nothing else: the hidden new file, safe from
// other processes' saves, and the old file's owner, group, mode, ACL,
// extended attributes and inode flags carried over to it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace Runtime {

// A new file beside a target, under a hidden name of a form no user's file
// takes by chance: ".NAME.<random>.<inode>.new", where <inode> is the file's
// own inode number in hexadecimal. `lockFd`, a descriptor of its own, holds
// an exclusive lock on the file for as long as it stays open, which tells
// every other save that the file's writer is alive.
struct HiddenFile {
    std::string path;  // empty once the file has taken the target's place
    int lockFd = -1;
};

// Creates the hidden file beside `target`, open for reading and writing as
// `fd`, after removing the hidden files of `target` that this program left
// and no living process holds (left by saves that were killed). With
// `identityOf` >= 0, the file then carries the identity of that old file,
// whose stat is `old` (carryIdentity), before any other user can open it;
// else it is a new file, with the mode and ACL any new file there gets.
// Returns an errno value or 0; nothing is left behind when it fails.
int createHiddenBeside(const std::string& target, int identityOf, const struct stat& old,
                       HiddenFile& hidden, int& fd);

// Removes the hidden file, where its directory lets it, and lets go of its
// lock; the caller closes the file's other descriptor.
void removeHidden(HiddenFile& hidden);

// Best effort: a rename is on the disk once the directory of `path` is.
void syncDirectoryOf(const std::string& path);

// True when the directory of `target` keeps every name it holds (chattr +a):
// a file can be added to it, but none renamed or removed.
bool directoryKeepsNames(const std::string& target);

// True when the file open as `fd` is a mount point, which no rename can
// replace.
bool isMountPoint(int fd);

}  // namespace Runtime
