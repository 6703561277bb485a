#include "runtime/dosbox_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ground/display.h"
#include "ground/letter_case.h"
#include "runtime/clock.h"
#include "runtime/display_reach.h"
#include "runtime/dos_bootstrap.h"
#include "runtime/dos_engine.h"
#include "runtime/dosbox_keys.h"
#include "runtime/global.h"
#include "runtime/host.h"
#include "runtime/names.h"
#include "runtime/supervised_run.h"

namespace Runtime {

namespace {

// DOSBox 0.74 overruns a buffer (and aborts) when it mounts a folder whose
// path is longer than this; image paths it takes at any length.
constexpr std::size_t longestFolderPath = 238;
// Its start-up batch file lives in a buffer of 4 KB; what does not fit is
// cut off without a word. Kept well inside that.
constexpr std::size_t longestStartCommands = 4000;
// The drive the bootstrap is started from, unmounted again before the
// user's drives are mounted, so that any letter stays theirs.
constexpr char bootstrapDrive = 'Y';
// How DOSBox's log says that it ended on an error of its own (at its
// start: no video device, no window).
constexpr std::string_view dosboxErrorPrefix = "Exit to error: ";
// The run's private folder: this, then six characters of mkdtemp's.
constexpr std::string_view runFolderPrefix = "kaventir-dosbox-";

void drop(std::vector<std::string>& environment, std::string_view name) {
    std::erase_if(environment, [name](const std::string& e) {
        return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
               e[name.size()] == '=';
    });
}

// Where DOSBox is to draw. SDL 1.2, which DOSBox 0.74 is built on, has no
// Wayland driver: it needs an X display (XWayland under Wayland), or an
// SDL video driver named outright (the dummy one in tests). A display that
// cannot be reached would have SDL fall back to drawing the screen as text
// art nobody sees; so the X driver is named, and without an X server
// DOSBox does not start. Empty when it can draw, else why not.
std::string displayProblem(std::vector<std::string>& environment) {
    const std::string driver = variable(environment, "SDL_VIDEODRIVER").value_or("");
    if (!driver.empty() && driver != "x11") return {};
    // The X display alone: the Wayland one, if any, is no use to SDL 1.2.
    std::deque<std::string> values;
    const DisplayReach x = reachDisplay([&](const char* name) -> const char* {
        if (std::string_view(name) == "WAYLAND_DISPLAY") return nullptr;
        const std::optional<std::string> value = variable(environment, name);
        return value ? values.emplace_back(*value).c_str() : nullptr;
    });
    if (x.reachable) {
        // SDL reads the first entry of a name, and takes an empty value for
        // a driver called "": one set empty counts as unset, and goes.
        if (driver.empty()) {
            drop(environment, "SDL_VIDEODRIVER");
            environment.push_back("SDL_VIDEODRIVER=x11");
        }
        return {};
    }
    if (!x.why.empty()) return x.why;
    if (!variable(environment, "WAYLAND_DISPLAY").value_or("").empty())
        return "DOSBox needs an X display (DISPLAY), not Wayland alone";
    return "no display";
}

// No sound device of any kind, DOSBox's chatter hidden, a Hercules card (a
// monochrome adapter, as the emulator expects) in a window twice its size;
// everything else as DOSBox has it. A path set here is taken relative to
// the folder of the configuration (the run's, removed at the end), so the
// captures are left to DOSBox's default, which is relative to its working
// directory: Ctrl+F5's screenshots go into capture/ in the KAVENTIR
// directory, where the user finds them, made at the first capture.
//
// The aspect correction gives the Hercules card's graphics (720 × 348) the
// monitor's 4:3 shape (1440 × 1044); DOSBox 0.74 leaves its text modes as
// they are, with any output and scaler: 640 × 350, doubled. Full screen
// keeps the desktop's resolution, which DOSBox would otherwise change.
std::string configuration(const std::string& startCommands, bool fullScreen) {
    return std::string("[sdl]\n") + "fullscreen=" + (fullScreen ? "true" : "false") +
           "\n"
           "fullresolution=desktop\n"
           "autolock=false\n"
           "[dosbox]\n"
           "language=messages.txt\n"
           "machine=hercules\n"
           "[render]\n"
           "scaler=normal2x forced\n"
           "aspect=true\n"
           "[mixer]\n"
           "nosound=true\n"
           "[midi]\n"
           "mpu401=none\n"
           "mididevice=none\n"
           "[sblaster]\n"
           "sbtype=none\n"
           "oplmode=none\n"
           "[gus]\n"
           "gus=false\n"
           "[speaker]\n"
           "pcspeaker=false\n"
           "tandy=off\n"
           "disney=false\n"
           "[joystick]\n"
           "joysticktype=none\n"
           "[autoexec]\n" +
           startCommands;
}

// DOSBox's own texts that would show in its window before the program:
// the welcome box and the mount reports, each replaced by nothing.
constexpr const char* silentMessages =
    ":SHELL_STARTUP_BEGIN\n\n.\n"
    ":SHELL_STARTUP_CGA\n\n.\n"
    ":SHELL_STARTUP_HERC\n\n.\n"
    ":SHELL_STARTUP_END\n\n.\n"
    ":PROGRAM_MOUNT_STATUS_2\n\n.\n"
    ":PROGRAM_MOUNT_UMOUNT_SUCCESS\n\n.\n"
    ":PROGRAM_IMGMOUNT_MOUNT_NUMBER\n\n.\n";

bool writeWhole(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

// Where the run's private folder goes: TMPDIR when that names a folder
// whose path DOSBox can take (the bootstrap is started from it), else /tmp.
std::string runFolderPattern(const std::vector<std::string>& environment) {
    const std::string base = variable(environment, "TMPDIR").value_or("");
    const std::string name = std::string(runFolderPrefix) + "XXXXXX";
    const std::string pattern = base + "/" + name;
    std::string refusal;
    if (base.empty() || base[0] != '/' || pattern.size() > longestFolderPath ||
        DosboxText::quotedPath(pattern, refusal).empty())
        return "/tmp/" + name;
    return pattern;
}

// libfaketime, preloaded without the faketime program, makes a shared
// memory object and a semaphore named after the process as it starts
// (faketime_shm_PID and sem.faketime_sem_PID in /dev/shm, made only where
// the name is free), and removes them only at a normal exit. So while
// DOSBox starts, /dev/shm is watched, and each of the two is recorded in
// the run's folder as it appears, with its device and inode; whoever
// removes the folder removes the objects the record names with it: this
// run when DOSBox has ended, however it ended, or the next start after a
// SIGKILL. An object goes only while it is still the recorded one, never
// one that another process made under the name later.
constexpr const char* sharedMemoryFolder = "/dev/shm";
constexpr const char* faketimeRecord = "faketime-objects";

bool isFaketimeObjectOf(std::string_view name, std::string_view pid) {
    return name == "faketime_shm_" + std::string(pid) ||
           name == "sem.faketime_sem_" + std::string(pid);
}

// How long after DOSBox's start its objects are looked for: libfaketime
// makes them as it is loaded, before DOSBox's own code runs.
constexpr int faketimeObjectsWithinMs = 5000;

// A watch on the creations in /dev/shm, set before DOSBox starts; -1 when
// none can be set.
int watchSharedMemory() {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && ::inotify_add_watch(fd, sharedMemoryFolder, IN_CREATE | IN_MOVED_TO) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Records the object `name` in /dev/shm in the run's folder `folder`, in
// one write; false when it could not be.
bool recordFaketimeObject(const char* name, const std::string& folder) {
    struct stat st {};
    const std::string path = std::string(sharedMemoryFolder) + "/" + name;
    if (::lstat(path.c_str(), &st) != 0) return false;
    const std::string line = std::string(name) + " " + std::to_string(st.st_dev) + " " +
                             std::to_string(st.st_ino) + "\n";
    const int fd = ::open((folder + "/" + faketimeRecord).c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written;
}

// Records DOSBox's objects among the creations `watch` has seen, each in
// one write; false once both are recorded.
bool recordFaketimeObjects(int watch, pid_t dosbox, const std::string& folder, int& recorded) {
    const std::string pid = std::to_string(dosbox);
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += sizeof(inotify_event) + event->len;
            if (event->len == 0 || !isFaketimeObjectOf(event->name, pid)) continue;
            if (recordFaketimeObject(event->name, folder)) ++recorded;
        }
    }
    return recorded < 2;
}

// Removes the objects that the record in the run's folder `runFolder`
// names, where each is still the one recorded and this user's.
void removeRecordedObjects(int runFolder) {
    const int fd = ::openat(runFolder, faketimeRecord, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::string text;
    char block[512];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0 && text.size() < 4096;)
        text.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    const int shm = ::open(sharedMemoryFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (shm < 0) return;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        char name[64] = {};
        unsigned long long device = 0, inode = 0;
        const std::string line = text.substr(start, end - start);
        if (std::sscanf(line.c_str(), "%63s %llu %llu", name, &device, &inode) != 3) continue;
        // Only a name of libfaketime's, for the pid it ends in, is taken.
        const std::string_view n = name;
        const std::size_t pid = n.find_last_not_of("0123456789") + 1;
        if (pid == n.size() || !isFaketimeObjectOf(n, n.substr(pid))) continue;
        struct stat st {};
        if (::fstatat(shm, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && st.st_dev == device && st.st_ino == inode)
            ::unlinkat(shm, name, 0);
    }
    ::close(shm);
}

// After DOSBox, besides the recorded ones (the watch may have missed them,
// or been refused): its objects by name, those made since `since` (the
// coarse clock that stamps files, read before DOSBox's start), this
// user's. While DOSBox lived no other process could make one under its
// pid, and libfaketime makes none where the name is taken.
void removeFaketimeObjects(pid_t pid, const timespec& since) {
    const int shm = ::open(sharedMemoryFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (shm < 0) return;
    const std::string id = std::to_string(pid);
    for (const std::string& name : {"faketime_shm_" + id, "sem.faketime_sem_" + id}) {
        struct stat st {};
        if (::fstatat(shm, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() &&
            (st.st_ctim.tv_sec > since.tv_sec ||
             (st.st_ctim.tv_sec == since.tv_sec && st.st_ctim.tv_nsec >= since.tv_nsec)))
            ::unlinkat(shm, name.c_str(), 0);
    }
    ::close(shm);
}

// The run's folder is locked (flock, on the folder itself) by the living
// run from before its first file until it is removed. A folder that holds
// a configuration and whose lock can be taken therefore belongs to a run
// that was killed outright (SIGKILL), in whatever pid namespace: the next
// start removes it. One without a configuration may be a run that has not
// locked it yet, and stays.
//
// A new folder for the run from `pattern`, locked; empty when none could be
// made. The lock is lost to a start that is looking at the folder that
// very moment: that folder goes, and another is made.
std::string lockedRunFolder(const std::string& pattern, int& lock) {
    lock = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string folder = pattern;
        if (!::mkdtemp(folder.data())) return {};
        lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) return folder;
        // A file system without locks: nobody can take them, so nobody
        // removes the folder either.
        if (lock >= 0 && errno != EWOULDBLOCK) return folder;
        if (lock >= 0) ::close(lock);
        lock = -1;
        ::rmdir(folder.c_str());
    }
    return {};
}

// Removes the folders in `base` that runs of this user killed outright
// left behind.
void removeLeftRunFolders(const std::string& base) {
    DIR* folder = ::opendir(base.c_str());
    if (!folder) return;
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.size() != runFolderPrefix.size() + 6 || !name.starts_with(runFolderPrefix))
            continue;
        // Never through a link, never another user's.
        const int fd = ::openat(::dirfd(folder), entry->d_name,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == self && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::faccessat(fd, "dosbox.conf", F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
            removeRecordedObjects(fd);
            std::error_code ignored;
            std::filesystem::remove_all(base + "/" + entry->d_name, ignored);
        }
        ::close(fd);
    }
    ::closedir(folder);
}

// DOSBox under libfaketime, its clock `offsetMs` from the host's. The
// library is preloaded as the faketime program does it (the program itself
// would stay between this process and DOSBox, and leave DOSBox running
// when it is killed): from the lib folder beside faketime's bin, for the
// system's own library folder ($LIB, which the dynamic loader fills in).
void underFaketime(std::vector<std::string>& environment, const std::string& faketime,
                   std::int64_t offsetMs) {
    const std::filesystem::path prefix =
        std::filesystem::path(faketime).parent_path().parent_path();
    std::string preload = (prefix / "$LIB/faketime/libfaketime.so.1").string();
    const std::string others = variable(environment, "LD_PRELOAD").value_or("");
    if (!others.empty()) preload += ":" + others;
    for (const char* name :
         {"LD_PRELOAD", "FAKETIME", "FAKETIME_DONT_FAKE_MONOTONIC", "FAKETIME_SHARED"})
        drop(environment, name);
    environment.push_back("LD_PRELOAD=" + preload);
    environment.push_back("FAKETIME=" + DosboxText::fakeTimeOffset(offsetMs));
    // Only the time of day moves: the clocks that pace DOSBox stay as they are.
    environment.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
}

// How long after DOSBox's start its window is waited for, to press the
// phosphor's keys in.
constexpr int phosphorKeysWithinMs = 20000;

// The F11 presses that turn DOSBox's Hercules phosphor from its white to
// the one KAVENTIR_MONITOR names, or, where it names none, the window's
// green when the settings were shown in one; none for white, or when SDL
// draws elsewhere than on X.
int phosphorPresses(const std::vector<std::string>& environment, bool shownInWindow) {
    if (variable(environment, "SDL_VIDEODRIVER").value_or("") != "x11") return 0;
    const std::string monitor = variable(environment, "KAVENTIR_MONITOR").value_or("");
    if (LetterCase::sameIgnoringCase(monitor, "white")) return 0;
    if (LetterCase::sameIgnoringCase(monitor, "amber")) return 1;
    if (LetterCase::sameIgnoringCase(monitor, "green")) return 2;
    return shownInWindow ? 2 : 0;
}

// The watch that presses them in DOSBox's window once it shows; null, with
// a line for the user, when that cannot be done here.
WindowKeysWatch phosphorKeys(const std::vector<std::string>& environment, bool shownInWindow) {
    const int presses = phosphorPresses(environment, shownInWindow);
    if (presses == 0) return nullptr;
    std::string why;
    WindowKeysWatch keys =
        watchForWindow(variable(environment, "DISPLAY").value_or(""), presses, why);
    if (!keys)
        Display::shown.lineAfterScreen(std::string("DOSBox's phosphor is white (") + why +
                                       "): F11 in its window turns it " +
                                       (presses == 1 ? "amber" : "amber, then green"));
    return keys;
}

// What DOSBox's end comes to.
DosOutcome ended(const ChildEnd& end) {
    DosOutcome run;
    if (end.startError != 0) {
        run.cause = end.startError;
    } else if (end.received != 0) {
        run.status = 128 + end.received;
    } else if (end.killedBy != 0) {
        run.status = 128 + end.killedBy;
        run.line = std::string("DOSBox ended by a signal: ") + ::strsignal(end.killedBy);
    } else if (!end.report.empty()) {
        // DOSBox ends with status 0 even then.
        run.line = "DOSBox ended on an error: " + end.report;
    } else {
        run.status = end.exitStatus;
    }
    return run;
}

// What DOSBox needs here: to be installed, and an X display to draw on;
// with both, `environment` names SDL's X driver where no driver is.
std::string missing(std::vector<std::string>& environment) {
    const bool installed = !findOnPath(environment, "dosbox").empty();
    const std::string display = displayProblem(environment);
    if (installed && display.empty()) return {};
    const char* const graphical = "start KAVENTIR in a graphical session";
    if (!installed)
        return display.empty() ? "install dosbox" : std::string("install dosbox and ") + graphical;
    return display == "no display" ? graphical : display;
}

// Whether the run boots from a disk in drive A: (through the bootstrap).
bool bootsFromDisk(const std::vector<DosDrive>& drives) {
    bool bootDisk = false;
    for (const DosDrive& d : drives)
        bootDisk = bootDisk || (d.letter == 'A' && d.kind != DriveKind::folder);
    return bootDisk;
}

// The lines said before DOSBox starts: a clock that cannot be set, a
// self-booting application without its disk.
void sayBeforeStart(const DosRun& run, bool bootDisk, const std::string& faketime) {
    if (faketime.empty())
        Display::shown.lineAfterScreen(
            "faketime is not installed: the DOS clock keeps the host's time");
    if (run.selfBooting && !bootDisk)
        Display::shown.lineAfterScreen(
            std::string("Self-Booting: name the application's disk in ") + driveVariablePrefix +
            "A to boot it");
}

// Writes DOSBox's configuration, its messages and, for a boot disk, the
// bootstrap into the run's folder `folder`; false when one of them could
// not be written, or there is no folder.
bool writeRunFiles(const std::string& folder, const DosRun& run, const std::string& command,
                   bool bootDisk, bool fullScreen) {
    std::string refusal;
    const std::string conf = folder + "/dosbox.conf";
    const std::string commands = DosboxText::startCommands(run.drives, bootDisk ? folder : "",
                                                           command, run.offsetMs, refusal);
    bool ready = !folder.empty() && writeWhole(conf, configuration(commands, fullScreen)) &&
                 writeWhole(folder + "/messages.txt", silentMessages);
    if (ready && bootDisk)
        ready = writeWhole(folder + "/" + dosBootstrapName, dosBootstrapProgram());
    return ready;
}

// DOSBox's environment, made from the run's.
void prepareEnvironment(std::vector<std::string>& envp, const std::string& faketime,
                        std::int64_t offsetMs, const std::optional<SettingsWindow>& shownIn) {
    // DOSBox opens SDL's sound output even with its sound off, and a sound
    // server's client library would leave files in $HOME and TMPDIR.
    drop(envp, "SDL_AUDIODRIVER");
    envp.push_back("SDL_AUDIODRIVER=dummy");
    if (!faketime.empty()) underFaketime(envp, faketime, offsetMs);
    // SDL 1.2 opens its window where this names (DOSBox's environment, not
    // the DOS program's); without a place, where the user's own says.
    if (shownIn && shownIn->placed && !shownIn->fullScreen) {
        drop(envp, "SDL_VIDEO_WINDOW_POS");
        envp.push_back("SDL_VIDEO_WINDOW_POS=" + std::to_string(shownIn->x) + "," +
                       std::to_string(shownIn->y));
    }
}

// Runs DOSBox on the configuration in the run's folder `folder` until it
// ends, the phosphor's keys pressed in its window and, under faketime,
// libfaketime's objects recorded in the folder and removed again after it.
ChildEnd runDosbox(const std::string& dosbox, const std::string& folder,
                   const std::vector<std::string>& envp, bool faketimed, bool shownInWindow,
                   const sigset_t& previous) {
    const std::string conf = folder + "/dosbox.conf";
    std::vector<ChildWatch> watches;
    // The phosphor's keys are pressed from a thread of their own once DOSBox
    // runs: only that thread waits on the display, which may stall.
    const WindowKeysWatch keys = phosphorKeys(envp, shownInWindow);
    const auto pressKeys = [&keys](pid_t child) {
        if (keys) pressWhenShown(keys, child, phosphorKeysWithinMs);
    };

    ChildWatch watch;
    int recorded = 0;
    timespec started{};
    if (faketimed) {
        watch.fd = watchSharedMemory();
        watch.forMs = faketimeObjectsWithinMs;
        watch.ready = [&](pid_t child) {
            return recordFaketimeObjects(watch.fd, child, folder, recorded);
        };
        ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
        watches.push_back(watch);
    }
    std::fflush(nullptr);
    const ChildEnd end = runSupervised(dosbox, {dosbox, "-conf", conf}, envp, dosboxErrorPrefix,
                                       previous, watches, pressKeys);
    if (keys) stopPressing(*keys);
    if (watch.fd >= 0) ::close(watch.fd);
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        removeRecordedObjects(fd);
        ::close(fd);
    }
    if (faketimed && end.pid > 0) removeFaketimeObjects(end.pid, started);
    return end;
}

DosOutcome start(const DosRun& run) {
    const std::string name = lastComponent(run.path);
    const std::string dosbox = findOnPath(run.environment, "dosbox");
    // The display was reached by missing(), which named SDL's X driver in
    // the run's environment where no driver was.
    std::vector<std::string> envp = run.environment;
    const bool bootDisk = bootsFromDisk(run.drives);
    // The commands are checked first with a folder name as long as the
    // run's, so that what DOSBox cannot take is refused before anything
    // else is said.
    std::string folder = runFolderPattern(run.environment);
    std::string refusal;
    const std::string command = DosboxText::batchLine(run.command);
    if (DosboxText::startCommands(run.drives, bootDisk ? folder : "", command, run.offsetMs,
                                  refusal)
            .empty())
        return {255, 0, refusal};

    // DOSBox sets its clock from the host's when it starts and ignores the
    // DOS program's setting of it, so the marker time has to come from a
    // host clock shifted for DOSBox alone.
    const std::string faketime = findOnPath(run.environment, "faketime");
    sayBeforeStart(run, bootDisk, faketime);

    if (Display::shown.letGo) Display::shown.letGo();
    // From here on a signal that would end this process is only noted, so
    // that the run's folder is never left behind.
    const sigset_t previous = holdEndingSignals();
    removeLeftRunFolders(folder.substr(0, folder.rfind('/')));
    int lock = -1;
    folder = lockedRunFolder(folder, lock);
    const std::optional<SettingsWindow> shownIn = global.settingsWindow;
    if (!writeRunFiles(folder, run, command, bootDisk, shownIn && shownIn->fullScreen)) {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        if (lock >= 0) ::close(lock);
        releaseEndingSignals(previous);
        return {255, ENOEXEC, name + " is a DOS program: no room for DOSBox's configuration"};
    }

    prepareEnvironment(envp, faketime, run.offsetMs, shownIn);
    const ChildEnd end =
        runDosbox(dosbox, folder, envp, !faketime.empty(), shownIn.has_value(), previous);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (lock >= 0) ::close(lock);
    return ended(end);
}

}  // namespace

namespace DosboxText {

std::string batchLine(const std::string& command) {
    // A batch file reads %... as a variable; %% is a plain %.
    std::string out;
    for (char c : command) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string quotedPath(const std::string& path, std::string& refusal) {
    refusal.clear();
    // DOSBox splits its command lines at blanks outside quotes, and a quote
    // cannot be written inside them.
    for (unsigned char c : path) {
        if (c == '"') {
            refusal = "DOSBox cannot take a name holding \"";
            return {};
        }
        // A line end would start another command of the batch file.
        if (c < 0x20 || c == 0x7F) {
            refusal = "DOSBox cannot take a name holding a control character";
            return {};
        }
    }
    return "\"" + batchLine(path) + "\"";
}

std::string startCommands(const std::vector<DosDrive>& drives, const std::string& bootstrapFolder,
                          const std::string& command, std::int64_t offsetMs, std::string& refusal) {
    refusal.clear();
    std::string text = "@echo off\n";
    const std::string y(1, bootstrapDrive);
    if (!bootstrapFolder.empty()) {
        const std::string quoted = quotedPath(bootstrapFolder, refusal);
        if (!refusal.empty()) return {};
        text += "mount " + y + " " + quoted + "\n" + y + ":\\" + dosBootstrapName + "\nmount -u " +
                y + "\n";
    }
    // The current directory, where DOSBox is started, becomes C:.
    text += "mount c .\n";
    for (const DosDrive& d : drives) {
        const std::string name = driveVariablePrefix + std::string(1, d.letter);
        const std::string quoted = quotedPath(d.path, refusal);
        if (!refusal.empty()) {
            refusal = name + ": " + refusal;
            return {};
        }
        const std::string letter(1, static_cast<char>(d.letter - 'A' + 'a'));
        if (d.kind == DriveKind::folder) {
            if (d.path.size() > longestFolderPath) {
                refusal = name + ": DOSBox cannot take a folder whose path is over " +
                          std::to_string(longestFolderPath) + " characters";
                return {};
            }
            text += "mount " + letter + " " + quoted + "\n";
        } else if (d.kind == DriveKind::fatImage) {
            text += "imgmount " + letter + " " + quoted + " -t floppy\n";
        } else {
            // No file system for DOS: the disk goes to the BIOS's drive 0
            // or 1 alone, where a boot sector reads it.
            text += "imgmount " + std::to_string(d.letter - 'A') + " " + quoted +
                    " -t floppy -fs none\n";
        }
    }
    text +=
        "c:\n"
        "set " +
        std::string(clockOffsetVariable) + "=" + std::to_string(offsetMs) + "\n" + command + "\n";
    // No exit: when the program returns, the session stays at the prompt,
    // as a PC does, until the user types exit or closes the window.
    if (text.size() > longestStartCommands) {
        refusal = "the drives' names are too long for DOSBox's start-up commands";
        return {};
    }
    return text;
}

std::string fakeTimeOffset(std::int64_t offsetMs) {
    const std::uint64_t magnitude = offsetMs < 0 ? 0 - static_cast<std::uint64_t>(offsetMs)
                                                 : static_cast<std::uint64_t>(offsetMs);
    std::string millis = std::to_string(magnitude % 1000);
    millis.insert(0, 3 - millis.size(), '0');
    return std::string(offsetMs < 0 ? "-" : "+") + std::to_string(magnitude / 1000) + "." + millis;
}

}  // namespace DosboxText

const DosEngine dosboxEngine{missing, start};

}  // namespace Runtime
