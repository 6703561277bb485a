// The acceptance's two files wherever a KAVENTIR directory lives: shared and
// sticky directories, ACLs and attributes, append-only and immutable files
// and directories, bind mounts, links, and instances in pid namespaces of
// their own. Each case is laid out as root and saved by the users it
// concerns, each save in a process of its own. Afterwards parm.dat and
// AUTOFIG.DAT hold the new settings and keep their owner, group, mode, ACL,
// attributes and links, or the program ended with a message before the
// launch and they hold what they held; no hidden file is left.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "console/console_internal.h"
#include "runtime/child_start.h"
#include "support/system_fixture.h"

namespace {

using EmulatorConfiguration::markerTimeOfDay;

namespace fs = std::filesystem;
using Runtime::HostCall;
using runtime_testing::inChild;

// Users and a group of the test's own, by number: the kernel needs no names
// for them, so the machine's user list stays as it is.
struct User {
    const char* name;
    uid_t uid;
    gid_t gid;
};
constexpr gid_t shareGroup = 64210;
const User userA{"A", 64201, 64201};
const User userB{"B", 64202, 64202};
const User rootUser{"root", 0, 0};

constexpr int handedOver = 77;

std::string settingsLine(const Settings::Record& r) {
    std::string line;
    for (int v : {r.processingMode, r.imageControl, r.resolution, r.commandMonitor, r.programType})
        line += static_cast<char>('0' + v);
    return line + "\r\n";
}

// True when `bytes` is a configuration line written for `r`: its length,
// its first field, the five settings digits in their places and the line end.
bool configurationFor(const std::string& bytes, const Settings::Record& r) {
    if (bytes.size() < 49 || bytes.size() > 52 || bytes.rfind(" 2718 ", 0) != 0 ||
        bytes.substr(bytes.size() - 2) != "\r\n")
        return false;
    const std::size_t at[] = {6, 13, 20, 27, 33};
    const int values[] = {r.processingMode, r.imageControl, r.resolution, r.commandMonitor,
                          r.programType};
    for (int i = 0; i < 5; ++i)
        if (bytes[at[i]] != '0' + values[i]) return false;
    return true;
}

// The save of the settings and the launch, as after Space on the settings
// screen, with the error trap armed: "launched" when the emulator would
// start, else the exit status and the screen's rows that are not blank.
std::string acceptAndLaunch(const Settings::Record& record) {
    Console::clear();
    Runtime::host.execute = [](const std::string&, const std::vector<std::string>&,
                               const std::vector<std::string>&) {
        throw Runtime::ProgramExit{handedOver};
    };
    std::optional<int> status;
    try {
        SettingsFile::save(record, markerTimeOfDay);
        Launch::start(record, markerTimeOfDay);
    } catch (const Runtime::ProgramExit& end) {
        status = end.status;
    }
    if (status == handedOver) return "launched";
    std::string shown = status ? "exit " + std::to_string(*status) + ":" : "returned:";
    for (int row = 1; row <= Console::rowCount; ++row) {
        std::string text = Console::rowText(row);
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) shown += " " + text;
    }
    return shown;
}

// Takes on `user`'s identity for good, with the shared group as a second
// group, and a umask that lets the group write; why not, or "".
std::string become(const User& user) {
    const gid_t groups[] = {user.gid, shareGroup};
    if (::setgroups(user.uid == 0 ? 1 : 2, groups) != 0 ||
        ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0)
        return std::string("skip: cannot become user ") + user.name + ": " + std::strerror(errno);
    ::umask(002);
    return "";
}

// ---- Laying out a case, as root ---------------------------------------

void make(const fs::path& path, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
    testing_support::SystemFixture::writeFile(path, bytes);
    if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0)
        ADD_FAILURE() << "cannot give " << path << " its owner and mode";
}

void makeDirectory(const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
    fs::create_directories(path);
    if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0)
        ADD_FAILURE() << "cannot give " << path << " its owner and mode";
}

// The bytes of a POSIX ACL as the kernel keeps it in the attribute
// system.posix_acl_access: a version, then tag, permissions and id of each
// entry, little-endian.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id = 0xFFFFFFFF;
};
enum : std::uint16_t {
    userObj = 0x01,
    namedUser = 0x02,
    groupObj = 0x04,
    namedGroup = 0x08,
    mask = 0x10,
    other = 0x20
};
std::string aclBytes(std::initializer_list<AclEntry> entries) {
    std::string bytes;
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.permissions, 2);
        put(e.id, 4);
    }
    return bytes;
}

// Why the file system refuses the attribute, or "".
std::string setAttribute(const fs::path& path, const char* name, const std::string& value) {
    if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return "";
    return std::string("skip: the file system takes no ") + name + ": " + std::strerror(errno);
}

// Adds inode flags (chattr); why the file system refuses, or "".
std::string addFlags(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int now = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0 &&
                      (now |= flags, ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return done ? ""
                : std::string("skip: the file system refuses chattr on ") + path.string() + ": " +
                      std::strerror(error);
}

// Takes the append-only and immutable flags off everything under `root`, so
// that it can be removed.
void clearFlags(const fs::path& root) {
    std::error_code ignored;
    std::vector<fs::path> paths{root};
    for (fs::recursive_directory_iterator it(root, ignored), end; it != end; it.increment(ignored))
        if (!it->is_symlink(ignored)) paths.push_back(it->path());
    for (const fs::path& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
            flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) {
            flags &= ~(FS_APPEND_FL | FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
}

// ---- What a file is, apart from its bytes ------------------------------

// The inode flags a user may give a file (chattr), which a replacement
// would have to carry.
constexpr int userFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                          FS_NOATIME_FL | FS_APPEND_FL | FS_IMMUTABLE_FL | FS_NOCOW_FL;

struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    // Every extended attribute, the ACL among them.
    std::map<std::string, std::string> attributes;
    int flags = -1;  // -1 where the file system keeps none
    bool operator==(const Identity&) const = default;
};

void PrintTo(const Identity& id, std::ostream* out) {
    *out << "owner " << id.uid << ":" << id.gid << " mode " << std::oct << id.mode << std::dec
         << " links " << id.links << " flags " << std::hex << id.flags << std::dec;
    for (const auto& [name, value] : id.attributes)
        *out << " " << name << "(" << value.size() << " bytes)";
}

// The file `path` means (links followed), or nothing.
std::optional<Identity> identityOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    Identity id;
    id.uid = st.st_uid;
    id.gid = st.st_gid;
    id.mode = st.st_mode & 07777;
    id.links = st.st_nlink;
    char names[4096];
    const ssize_t length = ::listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t n = ::getxattr(path.c_str(), names + at, value, sizeof value);
        id.attributes[names + at] = n >= 0 ? std::string(value, static_cast<std::size_t>(n)) : "?";
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) id.flags = flags & userFlags;
    if (fd >= 0) ::close(fd);
    return id;
}

// A directory's entries with their kind ('l' link, 'd' directory, 'f' file).
std::map<std::string, char> entriesOf(const fs::path& directory) {
    std::map<std::string, char> entries;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        entries[entry.path().filename()] = entry.is_symlink(ignored)     ? 'l'
                                           : entry.is_directory(ignored) ? 'd'
                                                                         : 'f';
    return entries;
}

// ---- The places --------------------------------------------------------

// The product's directory, where the program runs, and a second one for
// what links point to and mounts come from, both under the test's own.
constexpr const char* product = "kaventir";
constexpr const char* store = "store";

const std::string oldSettings = "12121\r\n";
const std::string oldConfiguration = "an old configuration\r\n";
const Settings::Record recordOne{3, 2, 2, 2, 1};
const Settings::Record recordTwo{1, 2, 1, 2, 1};

// How a save put the new bytes into a file that existed: a new file in its
// place (atomic, the old bytes or the new), or the old file written over.
enum Way { replaced, inPlace };

struct Save {
    const User* user;
    Settings::Record record;
    Way way;
    // "launched", or what acceptAndLaunch gives when the program ends.
    const char* outcome = "launched";
    bool settingsSaved = true;
    bool configurationSaved = true;
};

struct Place {
    const char* name;
    // Lays the case out as root under the test's directory: the product's
    // directory with its emulator, the files, their owners and modes. Returns
    // why the machine cannot make the case ("skip: ...") or "".
    std::string (*layOut)();
    std::vector<Save> saves;
    // Run in each saving process as root before it becomes the user.
    std::string (*asRoot)() = nullptr;
    // Where the two files' bytes are (a link's or a mount's file).
    const char* settingsAt = "kaventir/parm.dat";
    const char* configurationAt = "kaventir/AUTOFIG.DAT";
};

void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }

// The product directory of user A, with the emulator; the two files A's own
// when `files` says so. Returns "": nothing in it needs what a machine may
// lack.
std::string productOfA(bool files = true) {
    makeDirectory(product, userA.uid, userA.gid, 0755);
    make("kaventir/zorimbel.com", "#!/bin/sh\n", 0, 0, 0755);
    if (!files) return "";
    make("kaventir/parm.dat", oldSettings, userA.uid, userA.gid, 0644);
    make("kaventir/AUTOFIG.DAT", oldConfiguration, userA.uid, userA.gid, 0644);
    return "";
}

std::string withAclAndAttribute(const char* path) {
    const std::string acl =
        aclBytes({{userObj, 6}, {namedUser, 6, userB.uid}, {groupObj, 4}, {mask, 6}, {other, 4}});
    std::string why = setAttribute(path, "system.posix_acl_access", acl);
    if (why.empty()) why = setAttribute(path, "user.kaventir", "keep me");
    // Not every file system keeps inode flags; where it does, one of them too.
    if (why.empty()) addFlags(path, FS_NODUMP_FL);
    return why;
}

std::string bindMount(const char* from, const char* onto) {
    const fs::path source = fs::absolute(from), target = fs::absolute(onto);
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("skip: no bind mount: ") + std::strerror(errno);
    return "";
}

const Place places[] = {
    {"own files", [] { return productOfA(); }, {{&userA, recordOne, replaced}}},
    {"a new product directory",
     [] { return productOfA(false); },
     {{&userA, recordOne, replaced}, {&userA, recordTwo, replaced}}},
    {"root saves a user's files", [] { return productOfA(); }, {{&rootUser, recordOne, replaced}}},
    {"another user's files in a sticky directory",
     [] {
         makeDirectory(product, 0, 0, 01777);
         make("kaventir/zorimbel.com", "#!/bin/sh\n", 0, 0, 0755);
         make("kaventir/parm.dat", oldSettings, userB.uid, userB.gid, 0666);
         make("kaventir/AUTOFIG.DAT", oldConfiguration, userB.uid, userB.gid, 0666);
         return std::string();
     },
     {{&userA, recordOne, inPlace}, {&userB, recordTwo, replaced}}},
    {"a group-shared directory, two users in turn",
     [] {
         makeDirectory(product, 0, shareGroup, 0775);
         make("kaventir/zorimbel.com", "#!/bin/sh\n", 0, 0, 0755);
         make("kaventir/parm.dat", oldSettings, userB.uid, shareGroup, 0664);
         make("kaventir/AUTOFIG.DAT", oldConfiguration, userB.uid, shareGroup, 0664);
         return std::string();
     },
     {{&userA, recordOne, inPlace},
      {&userB, recordTwo, replaced},
      {&userA, recordTwo, inPlace},
      {&userB, recordOne, replaced}}},
    {"an ACL, a user attribute and a flag",
     [] {
         productOfA();
         std::string why = withAclAndAttribute("kaventir/parm.dat");
         return why.empty() ? withAclAndAttribute("kaventir/AUTOFIG.DAT") : why;
     },
     {{&userA, recordOne, replaced}, {&userB, recordTwo, inPlace}}},
    {"a directory's default ACL that the files lack",
     [] {
         productOfA();
         return setAttribute(
             product, "system.posix_acl_default",
             aclBytes(
                 {{userObj, 7}, {namedUser, 7, userB.uid}, {groupObj, 7}, {mask, 7}, {other, 5}}));
     },
     {{&userA, recordOne, replaced}}},
    {"an append-only directory",
     [] {
         productOfA();
         fs::remove("kaventir/AUTOFIG.DAT");
         return addFlags(product, FS_APPEND_FL);
     },
     {{&userA, recordOne, inPlace}, {&userA, recordTwo, inPlace}}},
    {"an append-only settings file",
     [] {
         productOfA();
         return addFlags("kaventir/parm.dat", FS_APPEND_FL);
     },
     {{&userA, recordOne, inPlace,
       "exit 0: Error =  252     On source line #  32220      Contact Quillmarsh.", false, false}}},
    {"an immutable settings file",
     [] {
         productOfA();
         return addFlags("kaventir/parm.dat", FS_IMMUTABLE_FL);
     },
     {{&userA, recordOne, inPlace,
       "exit 0: Error =  252     On source line #  32220      Contact Quillmarsh.", false, false}}},
    {"an immutable directory",
     [] {
         productOfA();
         return addFlags(product, FS_IMMUTABLE_FL);
     },
     {{&userA, recordOne, inPlace}}},
    // AUTOFIG.DAT cannot be created: both opens are refused, and the write
    // then finds file 2 not open.
    {"an immutable directory without AUTOFIG.DAT",
     [] {
         productOfA();
         fs::remove("kaventir/AUTOFIG.DAT");
         return addFlags(product, FS_IMMUTABLE_FL);
     },
     {{&userA, recordOne, inPlace,
       "exit 0: Error =  252     On source line #  29633      Contact Quillmarsh.", true, false}}},
    {"bind-mounted files",
     [] {
         productOfA(false);
         makeDirectory(store, userA.uid, userA.gid, 0755);
         make("store/parm.dat", oldSettings, userA.uid, userA.gid, 0644);
         make("store/AUTOFIG.DAT", oldConfiguration, userA.uid, userA.gid, 0644);
         make("kaventir/parm.dat", "", 0, 0, 0644);
         make("kaventir/AUTOFIG.DAT", "", 0, 0, 0644);
         return std::string();
     },
     {{&userA, recordOne, inPlace}, {&userA, recordTwo, inPlace}},
     // A mount namespace of the save's own, so that nothing outside sees it.
     [] {
         if (::unshare(CLONE_NEWNS) != 0 ||
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
             return std::string("skip: no mount namespace: ") + std::strerror(errno);
         std::string why = bindMount("store/parm.dat", "kaventir/parm.dat");
         return why.empty() ? bindMount("store/AUTOFIG.DAT", "kaventir/AUTOFIG.DAT") : why;
     },
     "store/parm.dat",
     "store/AUTOFIG.DAT"},
    {"hard links",
     [] {
         productOfA();
         makeDirectory(store, userA.uid, userA.gid, 0755);
         fs::create_hard_link("kaventir/parm.dat", "kaventir/parm.bak");
         fs::create_hard_link("kaventir/AUTOFIG.DAT", "store/AUTOFIG.DAT");
         return std::string();
     },
     {{&userA, recordOne, inPlace}}},
    {"symbolic links",
     [] {
         productOfA(false);
         makeDirectory(store, userA.uid, userA.gid, 0755);
         make("store/settings.dat", oldSettings, userA.uid, userA.gid, 0640);
         make("store/autofig.dat", oldConfiguration, userA.uid, userA.gid, 0640);
         fs::create_symlink("../store/settings.dat", "kaventir/parm.dat");
         fs::create_symlink("../store/autofig.dat", "kaventir/AUTOFIG.DAT");
         return std::string();
     },
     {{&userA, recordOne, replaced}, {&rootUser, recordTwo, replaced}},
     nullptr,
     "store/settings.dat",
     "store/autofig.dat"},
};

class SavePlacesTest : public testing_support::SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay out other users' files";
        // The users must reach the product's directory.
        fs::permissions(directory, fs::perms(0755));
    }

    void TearDown() override {
        clearFlags(directory);
        SystemFixture::TearDown();
    }
};

class SavePlaceTest : public SavePlacesTest, public ::testing::WithParamInterface<Place> {};

TEST_P(SavePlaceTest, KeepsTheFilesOrEndsBeforeTheLaunch) {
    const Place& place = GetParam();
    const std::string why = place.layOut();
    if (why.rfind("skip: ", 0) == 0) GTEST_SKIP() << why.substr(6);
    ASSERT_EQ(why, "");

    const fs::path files[] = {place.settingsAt, place.configurationAt};
    std::optional<Identity> identities[] = {identityOf(files[0]), identityOf(files[1])};
    std::string bytes[] = {SystemFixture::readFile(files[0]), SystemFixture::readFile(files[1])};
    std::map<fs::path, std::map<std::string, char>> entries;
    for (const fs::path& file : files) entries[file.parent_path()] = entriesOf(file.parent_path());
    entries[product] = entriesOf(product);

    for (std::size_t n = 0; n < place.saves.size(); ++n) {
        const Save& save = place.saves[n];
        const std::string context = "save " + std::to_string(n + 1) + " by " + save.user->name;
        // Held open, so that the old files' inode numbers cannot be given to
        // new files meanwhile.
        const int held[] = {::open(files[0].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC),
                            ::open(files[1].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
        const std::string outcome = inChild([&] {
            if (place.asRoot) {
                const std::string why = place.asRoot();
                if (!why.empty()) return why;
            }
            if (std::string why = become(*save.user); !why.empty()) return why;
            fs::current_path(product);
            return acceptAndLaunch(save.record);
        });
        if (outcome.rfind("skip: ", 0) == 0) GTEST_SKIP() << outcome.substr(6);
        EXPECT_EQ(outcome, save.outcome) << context;

        const bool saved[] = {save.settingsSaved, save.configurationSaved};
        for (int f = 0; f < 2; ++f) {
            const std::string now = SystemFixture::readFile(files[f]);
            if (saved[f] && f == 0) {
                EXPECT_EQ(now, settingsLine(save.record)) << context << ", " << files[f];
            } else if (saved[f]) {
                EXPECT_TRUE(configurationFor(now, save.record))
                    << context << ", " << files[f] << ": " << now;
            } else {
                EXPECT_EQ(now, bytes[f]) << context << ", " << files[f];
            }
            bytes[f] = now;
            struct stat before {};
            struct stat after {};
            if (held[f] >= 0 && saved[f] && ::fstat(held[f], &before) == 0 &&
                ::stat(files[f].c_str(), &after) == 0) {
                EXPECT_EQ(after.st_ino != before.st_ino, save.way == replaced)
                    << context << ", " << files[f];
            }
            if (held[f] >= 0) ::close(held[f]);
            // A file keeps what it was; one the save created belongs to the
            // user who saved, and keeps that.
            const std::optional<Identity> identity = identityOf(files[f]);
            if (!identities[f] && identity) {
                EXPECT_EQ(identity->uid, save.user->uid) << context << ", " << files[f];
                identities[f] = identity;
                entries[files[f].parent_path()][files[f].filename()] = 'f';
            }
            EXPECT_EQ(identity, identities[f]) << context << ", " << files[f];
        }
        // No hidden file, nothing else changed, links still links.
        for (const auto& [at, before] : entries)
            EXPECT_EQ(entriesOf(at), before) << context << ", in " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Places, SavePlaceTest, ::testing::ValuesIn(places), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

// Another user must never get a handle on the new file that the old one
// would not give them: while the file is being made, nobody but the saver
// can open it. Every open of a file in the product's directory is held by
// a fanotify permission event (the saver waits in its open meanwhile), and
// the file as the open finds it may grant nobody but its owner anything
// when the old files grant nobody else anything.
TEST_F(SavePlacesTest, NobodyElseCanOpenTheNewFileBeforeItIsTheOldOneInAll) {
    struct Case {
        const char* name;
        mode_t umask;
        bool defaultAcl;  // the directory's default ACL lets user B read and write
    };
    const Case cases[] = {
        {"umask 000", 0, false},
        {"umask 077, a default ACL for another user", 077, true},
    };
    for (const Case& c : cases) {
        clearFlags(directory);
        fs::remove_all(product);
        productOfA();
        for (const char* file : {"kaventir/parm.dat", "kaventir/AUTOFIG.DAT"})
            ASSERT_EQ(::chmod(file, 0600), 0) << c.name;
        if (c.defaultAcl) {
            const std::string why = setAttribute(product, "system.posix_acl_default",
                                                 aclBytes({{userObj, 7},
                                                           {namedUser, 6, userB.uid},
                                                           {groupObj, 0},
                                                           {mask, 6},
                                                           {other, 0}}));
            if (!why.empty()) GTEST_SKIP() << why.substr(6);
        }
        const int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (watch < 0) GTEST_SKIP() << "no fanotify: " << std::strerror(errno);
        if (::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                            product) != 0) {
            ::close(watch);
            GTEST_SKIP() << "no fanotify permission events: " << std::strerror(errno);
        }
        int stop[2];
        ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
        std::vector<std::string> widened;
        // Answers every event, so that no open waits for ever.
        std::thread watcher([&] {
            for (;;) {
                pollfd fds[] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
                if (fds[1].revents) return;
                alignas(fanotify_event_metadata) char buffer[4096];
                const ssize_t n = ::read(watch, buffer, sizeof buffer);
                auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
                for (ssize_t left = n; FAN_EVENT_OK(event, left);
                     event = FAN_EVENT_NEXT(event, left)) {
                    // The emulator is the one file there that others may open.
                    struct stat st {};
                    char path[PATH_MAX] = {};
                    const std::string self = "/proc/self/fd/" + std::to_string(event->fd);
                    if (event->fd >= 0 && ::fstat(event->fd, &st) == 0 && S_ISREG(st.st_mode) &&
                        (st.st_mode & 077) != 0 &&
                        ::readlink(self.c_str(), path, sizeof path - 1) > 0 &&
                        fs::path(path).filename() != "zorimbel.com") {
                        char mode[16];
                        std::snprintf(mode, sizeof mode, " %04o", st.st_mode & 07777);
                        widened.push_back(path + std::string(mode));
                    }
                    const fanotify_response allow{event->fd, FAN_ALLOW};
                    [[maybe_unused]] ssize_t written = ::write(watch, &allow, sizeof allow);
                    if (event->fd >= 0) ::close(event->fd);
                }
            }
        });
        const std::string outcome = inChild([&] {
            if (std::string why = become(userA); !why.empty()) return why;
            ::umask(c.umask);
            fs::current_path(product);
            return acceptAndLaunch(recordOne);
        });
        [[maybe_unused]] ssize_t written = ::write(stop[1], "x", 1);
        watcher.join();
        ::close(stop[0]);
        ::close(stop[1]);
        ::close(watch);
        if (outcome.rfind("skip: ", 0) == 0) GTEST_SKIP() << outcome.substr(6);
        EXPECT_EQ(outcome, "launched") << c.name;
        EXPECT_EQ(widened, std::vector<std::string>{}) << c.name;
        EXPECT_EQ(readFile("kaventir/parm.dat"), settingsLine(recordOne)) << c.name;
        EXPECT_EQ(fs::status("kaventir/parm.dat").permissions(), fs::perms(0600)) << c.name;
    }
}

// A disk with no room left for a new file: the save goes over the old
// files in place, as DOS wrote them, where their bytes fit, and launches. A
// small tmpfs of the save's own, in a mount namespace of its own, filled up.
TEST_F(SavePlacesTest, AFullDiskTakesTheSaveOverTheOldFilesInPlace) {
    const std::string outcome = inChild([] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip: no mount namespace: ") + std::strerror(errno);
        fs::create_directory(product);
        if (::mount("tmpfs", product, "tmpfs", 0, "size=64k,mode=0755") != 0)
            return std::string("skip: no tmpfs: ") + std::strerror(errno);
        productOfA();
        const int filler = ::open("kaventir/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        ::close(filler);
        // (AUTOFIG.DAT is emptied first, by a rename that needs no room.)
        struct stat before {};
        ::stat("kaventir/parm.dat", &before);
        if (std::string why = become(userA); !why.empty()) return why;
        fs::current_path(product);
        std::string result = acceptAndLaunch(recordOne);
        struct stat after {};
        ::stat("parm.dat", &after);
        if (readFile("parm.dat") != settingsLine(recordOne)) result += ", parm.dat not saved";
        if (!configurationFor(readFile("AUTOFIG.DAT"), recordOne))
            result += ", AUTOFIG.DAT not written";
        if (after.st_ino != before.st_ino) result += ", parm.dat replaced";
        for (const auto& [name, kind] : entriesOf("."))
            if (name != "parm.dat" && name != "AUTOFIG.DAT" && name != "zorimbel.com" &&
                name != "filler")
                result += ", " + name + " left";
        return result;
    });
    if (outcome.rfind("skip: ", 0) == 0) GTEST_SKIP() << outcome.substr(6);
    EXPECT_EQ(outcome, "launched");
}

// Two instances, each the first process of a pid namespace of its own, so
// that both have the same process id, save into one directory at the same
// moment, round after round: each save succeeds by a rename and launches,
// and the files always hold one of the two saves whole.
TEST_F(SavePlacesTest, TwoInstancesInPidNamespacesOfTheirOwnSaveAtOnce) {
    constexpr int rounds = 100;
    productOfA(false);
    const Settings::Record records[] = {recordOne, recordTwo};
    struct Instance {
        pid_t pid = -1;
        int go = -1;    // the parent writes a byte for each round, nothing to stop
        int done = -1;  // the instance answers with the outcome's length and text
    };
    Instance instances[2];
    for (int i = 0; i < 2; ++i) {
        int go[2], done[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(done), 0);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            ::close(done[0]);
            if (i == 1) {
                ::close(instances[0].go);
                ::close(instances[0].done);
            }
            const auto answer = [&](const std::string& text) {
                const std::uint32_t size = static_cast<std::uint32_t>(text.size());
                return ::write(done[1], &size, sizeof size) == sizeof size &&
                       ::write(done[1], text.data(), size) == static_cast<ssize_t>(size);
            };
            if (::unshare(CLONE_NEWPID) != 0) {
                answer(std::string("skip: no pid namespace: ") + std::strerror(errno));
                ::_exit(0);
            }
            const pid_t first = ::fork();
            if (first == 0) {
                std::string why = become(userA);
                if (why.empty() && ::getpid() != 1) why = "not the namespace's first process";
                if (!why.empty() || !answer("ready")) {
                    answer(why);
                    ::_exit(0);
                }
                fs::current_path(product);
                // Only a write in place cuts a file: each save here must be
                // a rename, whose hidden file nobody else took.
                int cuts = 0;
                Runtime::host.fault = [&cuts](HostCall call) {
                    if (call == HostCall::truncate) ++cuts;
                    return 0;
                };
                for (char round; ::read(go[0], &round, 1) == 1; cuts = 0) {
                    const std::string outcome = acceptAndLaunch(records[i]);
                    if (!answer(cuts ? outcome + ", written in place" : outcome)) break;
                }
                ::_exit(0);
            }
            int status = 0;
            if (first > 0) ::waitpid(first, &status, 0);
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(done[1]);
        instances[i] = {pid, go[1], done[0]};
    }
    const auto receive = [](const Instance& instance) {
        std::uint32_t size = 0;
        if (::read(instance.done, &size, sizeof size) != sizeof size)
            return std::string("no answer");
        std::string text(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(instance.done, text.data() + got, size - got);
            if (n <= 0) return std::string("a cut answer");
            got += static_cast<std::size_t>(n);
        }
        return text;
    };
    std::string skip;
    for (const Instance& instance : instances) {
        const std::string ready = receive(instance);
        if (ready.rfind("skip: ", 0) == 0) skip = ready.substr(6);
        else EXPECT_EQ(ready, "ready");
    }
    for (int round = 0; round < rounds && skip.empty() && !HasFailure(); ++round) {
        for (const Instance& instance : instances) ASSERT_EQ(::write(instance.go, "g", 1), 1);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(receive(instances[i]), "launched") << "round " << round << ", instance " << i;
        const std::string settings = readFile("kaventir/parm.dat");
        EXPECT_TRUE(settings == settingsLine(recordOne) || settings == settingsLine(recordTwo))
            << "round " << round << ": " << settings;
        const std::string configuration = readFile("kaventir/AUTOFIG.DAT");
        EXPECT_TRUE(configurationFor(configuration, recordOne) ||
                    configurationFor(configuration, recordTwo))
            << "round " << round << ": " << configuration;
    }
    for (const Instance& instance : instances) {
        ::close(instance.go);
        ::close(instance.done);
        int status = 0;
        ::waitpid(instance.pid, &status, 0);
    }
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(entriesOf(product),
              (std::map<std::string, char>{
                  {"AUTOFIG.DAT", 'f'}, {"parm.dat", 'f'}, {"zorimbel.com", 'f'}}));
}

// The rename that puts the new file in the old one's place fails, with each
// of the errors a file system gives for it: the save is written over the
// old file in place (or, for a file that did not exist, as a new file under
// its name) and the launch goes on. Where the disk refuses that write too,
// the program ends with the message for that error before the launch, and
// the old file keeps its bytes. Either way no hidden file stays.
class RenameFaultTest : public testing_support::SystemFixture {};

TEST_F(RenameFaultTest, ARefusedRenameWritesInPlaceOrEndsWithTheMessageThatFits) {
    struct Case {
        int error;
        const char* message;  // when the write in place fails alike
    };
    const Case cases[] = {
        {EPERM, "exit 0: Please remove the write protect and try again."},
        {EACCES, "exit 0: Please remove the write protect and try again."},
        {EROFS, "exit 0: Please remove the write protect and try again."},
        {ENOSPC,
         "exit 0: The disk is too full for KAVENTIR to work properly.  Please delete 20 DSKB."},
        {EIO, "exit 0: Error =  257     On source line #  32230      Contact Quillmarsh."},
        {EBUSY, "exit 0: Error =  257     On source line #  32230      Contact Quillmarsh."},
        {EXDEV, "exit 0: Error =  257     On source line #  32230      Contact Quillmarsh."},
    };
    for (const Case& c : cases) {
        for (bool filesBefore : {true, false}) {
            for (bool inPlaceFails : {false, true}) {
                const std::string context = std::string(std::strerror(c.error)) +
                                            (filesBefore ? ", files before" : ", no files") +
                                            (inPlaceFails ? ", the write in place fails too" : "");
                resetSystem();
                emptyDirectory();
                layOutProduct();
                if (filesBefore) {
                    for (const auto& [name, bytes] :
                         {std::pair{"parm.dat", oldSettings}, {"AUTOFIG.DAT", oldConfiguration}}) {
                        writeFile(name, bytes);
                        fs::permissions(name, fs::perms(0640));
                    }
                }
                bool renameFailed = false;
                Runtime::host.fault = [&](HostCall call) {
                    if (call == HostCall::rename) {
                        renameFailed = true;
                        return c.error;
                    }
                    const bool creates = call == HostCall::open && !filesBefore;
                    return renameFailed && inPlaceFails && (call == HostCall::write || creates)
                               ? c.error
                               : 0;
                };
                const std::string outcome = acceptAndLaunch(recordOne);
                Runtime::host.fault = nullptr;
                EXPECT_TRUE(renameFailed) << context;
                if (!inPlaceFails) {
                    EXPECT_EQ(outcome, "launched") << context;
                    EXPECT_EQ(readFile("parm.dat"), settingsLine(recordOne)) << context;
                    EXPECT_TRUE(configurationFor(readFile("AUTOFIG.DAT"), recordOne)) << context;
                } else {
                    EXPECT_EQ(outcome, c.message) << context;
                    EXPECT_EQ(exists("parm.dat") ? readFile("parm.dat") : "none",
                              filesBefore ? oldSettings : "none")
                        << context;
                }
                if (filesBefore) {
                    EXPECT_EQ(fs::status("parm.dat").permissions(), fs::perms(0640)) << context;
                }
                std::vector<std::string> expected = {"kaventir.bat", "melquard.exe", "tovas.com",
                                                     "zorimbel.com"};
                if (filesBefore || !inPlaceFails) expected.push_back("parm.dat");
                if (filesBefore || !inPlaceFails) expected.push_back("AUTOFIG.DAT");
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(listing(), expected) << context;
            }
        }
    }
}

}  // namespace
