// The whole product with the project's DOS test program as zorimbel.com:
// after Space the program hands over to DOSBox (headless, through SDL's
// dummy video driver). The test program records what DOS handed it and
// the adapter it found, stays resident and types CHECK at the prompt (the
// application, which asks for it), or reboots into drive A:, whose disk of
// the project's own asks for it and records the answer. Each case is a test
// of its own, so that the DOSBox starts run side by side.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/terminal_session.h"

#ifndef MELQUARD_DOS_TEST_PROGRAM
#error "MELQUARD_DOS_TEST_PROGRAM must name the DOS test program"
#endif

namespace e2e {
namespace {

// A folder of its own, removed with everything in it.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "melquard-dos-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string entries() const {
        std::string names;
        for (const auto& e : fs::recursive_directory_iterator(path_))
            names += e.path().string() + " ";
        return names;
    }

private:
    fs::path path_;
};

std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(directories, d, ':');) {
        const fs::path candidate = fs::path(d) / name;
        if (!d.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Why these tests cannot run here; empty when they can.
std::string missingTools() {
    if (onPath("dosbox").empty()) return "dosbox is not installed (./test.sh installs it)";
    if (!fs::exists(MELQUARD_DOS_TEST_PROGRAM))
        return "the DOS programs were not built: nasm is not installed (./test.sh installs it)";
    if (onPath("faketime").empty()) return "faketime is not installed (./test.sh installs it)";
    return {};
}

// The value after `label` on its line of the record.
std::string field(const std::string& record, const std::string& label) {
    const std::size_t at = record.find(label);
    if (at == std::string::npos) return "(missing)";
    const std::size_t start = at + label.size();
    return record.substr(start, record.find("\r\n", start) - start);
}

bool isBracketedWholeNumber(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
    const std::string_view number = text.substr(1, text.size() - 2);
    long long value;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size();
}

// hh:mm:ss.cc as seconds since midnight; -1 when it is not that.
double secondsOf(const std::string& time) {
    int h, m, s, c;
    if (std::sscanf(time.c_str(), "%2d:%2d:%2d.%2d", &h, &m, &s, &c) != 4) return -1;
    return h * 3600 + m * 60 + s + c / 100.0;
}

// What the boot sector recorded in the disk's last sector (a text ended by
// a zero); empty before it ran.
std::string bootRecord(const fs::path& disk) {
    const std::string bytes = readFile(disk);
    if (bytes.size() < 512) return {};
    const std::string sector = bytes.substr(bytes.size() - 512);
    return sector.substr(0, sector.find('\0'));
}

// The processes `pid` started.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// What a drive variable names, made by the test outside the product
// directory.
enum class Drive { none, fatDisk, plainDisk, folder, missing };

// One run of the whole product up to DOSBox: a product directory with the
// DOS test program as zorimbel.com and CHECK.COM beside it, HOME and TMPDIR
// of its own.
class DosRun {
public:
    const fs::path diskPath() const { return outside.path() / "disk 100%.img"; }
    const fs::path folderPath() const { return outside.path() / "with blank 100%"; }

    // Starts the product with `environment` and `drive` as A: (a folder as
    // D:), and accepts the settings, Self-Booting when asked.
    ::testing::AssertionResult start(std::vector<std::string> environment, Drive drive,
                                     bool selfBooting, std::string path = "",
                                     fs::perms mode = fs::perms(0755)) {
        fs::copy_file(MELQUARD_DOS_TEST_PROGRAM, dir / "zorimbel.com",
                      fs::copy_options::overwrite_existing);
        fs::permissions(dir / "zorimbel.com", mode);
        fs::copy_file(application, dir / "CHECK.COM");
        switch (drive) {
            case Drive::fatDisk: fs::copy_file(MELQUARD_DOS_BOOT_DISK, diskPath()); break;
            case Drive::plainDisk: fs::copy_file(MELQUARD_DOS_PLAIN_DISK, diskPath()); break;
            case Drive::folder: fs::create_directory(folderPath()); break;
            default: break;
        }
        if (drive == Drive::folder)
            environment.push_back("KAVENTIR_DRIVE_D=" + folderPath().string());
        if (drive == Drive::fatDisk || drive == Drive::plainDisk)
            environment.push_back("KAVENTIR_DRIVE_A=" + diskPath().string());
        // A name relative to the product directory, as the user may give it.
        if (drive == Drive::missing) environment.push_back("KAVENTIR_DRIVE_A=missing.img");
        LaunchOptions options;
        options.arguments = {"first", "100%", "two words"};
        options.environment = {"HOME=" + home.path().string(), "TMPDIR=" + tmpdir.string(),
                               "PATH=" + (path.empty() ? std::string(std::getenv("PATH")) : path)};
        options.environment.insert(options.environment.end(), environment.begin(),
                                   environment.end());
        listing = dir.listing();
        session = std::make_unique<Session>(dir, options);
        if (!session->reachSettings())
            return ::testing::AssertionFailure() << session->screen().dump();
        if (selfBooting) session->type("B");
        acceptedAt = localSecondsNow();
        session->type(keys::space);
        return ::testing::AssertionSuccess();
    }

    // Waits for `condition` while the program runs.
    bool waitFor(const std::function<bool()>& condition, double seconds = defaultDeadline) {
        return session->waitFor([&] { return condition() || session->outcome().has_value(); },
                                seconds) &&
               condition();
    }

    // The DOSBox process, the one child of the program.
    pid_t dosbox() const {
        const std::vector<pid_t> children = childrenOf(session->pid());
        if (children.size() != 1) return -1;
        return readFile("/proc/" + std::to_string(children[0]) + "/comm") == "dosbox\n"
                   ? children[0]
                   : -1;
    }

    // Sends `signal` to the program (or its process group) and waits for
    // its end; the seconds that took.
    double endWith(int signal, bool toGroup) {
        const auto sent = Clock::now();
        ::kill(toGroup ? -session->pid() : session->pid(), signal);
        session->waitForExit(5);
        return std::chrono::duration<double>(Clock::now() - sent).count();
    }

    // Everything a run leaves as it should, whatever ended it: no files but
    // the program's own in the product directory, none in HOME or TMPDIR,
    // the terminal put back with the screen as the program left it, and no
    // chatter of DOSBox's on it.
    void expectCleanEnd(const std::string& name, std::vector<std::string> newFiles) {
        newFiles.insert(newFiles.end(), {"AUTOFIG.DAT", "parm.dat"});
        std::vector<std::string> expected = listing;
        expected.insert(expected.end(), newFiles.begin(), newFiles.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.listing(), expected)
            << "case=" << name << ": only the program's files are new";
        EXPECT_EQ(home.entries(), "") << "case=" << name << ": DOSBox wrote into $HOME";
        EXPECT_EQ(temporary.entries(), "") << "case=" << name << ": the run's files were left";
        for (const char* chatter : {"DOSBox version", "CONFIG:", "ALSA"})
            EXPECT_EQ(session->raw().find(chatter), std::string::npos)
                << "case=" << name << ": DOSBox's chatter reached the terminal";
        const Screen screen = session->screen();
        EXPECT_TRUE(screen.contains("LOADING AND AUTOCONFIGURING"))
            << "case=" << name << ": the screen stays as the program left it\n"
            << screen.dump();
        // The shell goes on at the start of a blank row below the banner
        // and any lines after it, however the session ended.
        const harness::CursorPosition at = session->cursor();
        EXPECT_TRUE(at.col == 0 && at.row + 1 > screen.lastRowWith("LOADING AND AUTOCONFIGURING") &&
                    screen.rowBlank(at.row + 1))
            << "case=" << name << ": the shell would write at row " << at.row + 1 << ", column "
            << at.col + 1 << "\n"
            << screen.dump();
        expectTerminalPutBack(*session, name);
    }

    // Each of `lines` on a row of its own, below the program's frame.
    void expectLinesOnTheirOwn(const std::string& name, const std::vector<std::string>& lines) {
        const Screen screen = session->screen();
        const int frameEnd = screen.lastRowWith("╚");
        for (const std::string& line : lines) {
            const int row = screen.lastRowWith(line);
            ASSERT_GT(row, 0) << "case=" << name << ": " << line << "\n" << screen.dump();
            std::string text = screen.text(row);
            text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_EQ(text, line) << "case=" << name << ": the line shares its row\n"
                                  << screen.dump();
            EXPECT_TRUE(screen.rowBlank(row, static_cast<int>(line.size()) + 1))
                << "case=" << name << ": the rest of its row shows something\n"
                << screen.dump();
            EXPECT_GT(row, frameEnd) << "case=" << name << "\n" << screen.dump();
        }
    }

    ProductDirectory dir;
    Folder home, temporary, outside;
    // TMPDIR: its own unless another run's is given.
    fs::path tmpdir = temporary.path();
    // What the stand-in starts at the prompt, as CHECK.COM.
    fs::path application = MELQUARD_DOS_CHECK_PROGRAM;
    std::unique_ptr<Session> session;
    std::vector<std::string> listing;
    double acceptedAt = 0;
};

const std::string stayed = "The resident stand-in answered, its clock ticking.\r\n";
const std::string booted =
    "Booted from drive A: the resident stand-in answered, its clock ticking.\r\n";

struct Case {
    const char* name;
    std::vector<std::string> environment;
    Drive drive;
    bool selfBooting;
    bool withoutFaketime;
    // Shown on the terminal after the hand-over.
    std::vector<std::string> lines;
    // The status when the run ends by itself; -1 when the DOS session stays
    // (at the prompt or in the booted disk) until a SIGTERM ends it.
    int status;
    // The DOS drives the test program finds; empty when it does not run.
    std::string drives;
    // zorimbel.com's mode.
    fs::perms mode = fs::perms(0755);
};

const char* const dummy = "SDL_VIDEODRIVER=dummy";

// An X display number with no server on this machine.
std::string unusedDisplay() {
    for (int n = 379;; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
}

std::vector<Case> cases() {
    return {
        {"under faketime, a folder as D:", {dummy}, Drive::folder, false, false, {}, -1, "[CDZ]"},
        // As copied from a diskette: DOS needs only to read a program.
        {"without the execute bit",
         {dummy},
         Drive::none,
         false,
         false,
         {},
         -1,
         "[CZ]",
         fs::perms(0644)},
        {"without faketime",
         {dummy},
         Drive::none,
         false,
         true,
         {"faketime is not installed: the DOS clock keeps the host's time"},
         -1,
         "[CZ]"},
        {"Self-Booting from a FAT disk in A:",
         {dummy},
         Drive::fatDisk,
         true,
         false,
         {},
         -1,
         "[ACZ]"},
        {"Self-Booting from a disk without a file system",
         {dummy},
         Drive::plainDisk,
         true,
         false,
         {},
         -1,
         "[CZ]"},
        // The stand-in's reboot finds no bootstrap: DOSBox's own INT 19h
        // switches the machine off.
        {"Self-Booting without a disk",
         {dummy},
         Drive::none,
         true,
         false,
         {"Self-Booting: name the application's disk in KAVENTIR_DRIVE_A to boot it"},
         0,
         "[CZ]"},
        {"without a display",
         {},
         Drive::none,
         false,
         false,
         {"bad program format",
          "zorimbel.com is a DOS program: start KAVENTIR in a graphical session"},
         255,
         ""},
        {"a display without a server",
         {"DISPLAY=" + unusedDisplay()},
         Drive::none,
         false,
         false,
         {"bad program format", "zorimbel.com is a DOS program: DISPLAY=" + unusedDisplay() +
                                    ": no X server at /tmp/.X11-unix/X" +
                                    unusedDisplay().substr(1)},
         255,
         ""},
        {"a video driver SDL cannot start",
         {"SDL_VIDEODRIVER=none-such"},
         Drive::none,
         false,
         false,
         {"DOSBox ended on an error: Can't init SDL No available video device"},
         255,
         ""},
        {"a missing disk image",
         {dummy},
         Drive::missing,
         false,
         false,
         {"KAVENTIR_DRIVE_A: missing.img: No such file or directory"},
         255,
         ""},
    };
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DosboxHandOver : public ::testing::TestWithParam<Case> {};

TEST_P(DosboxHandOver, RunsTheDosMachineTheEmulatorNeeds) {
    if (const std::string why = missingTools(); !why.empty()) GTEST_SKIP() << why;
    const Case& c = GetParam();
    // A PATH that finds DOSBox but not faketime.
    Folder dosboxAlone;
    fs::create_symlink(onPath("dosbox"), dosboxAlone.path() / "dosbox");
    DosRun run;
    ASSERT_TRUE(run.start(c.environment, c.drive, c.selfBooting,
                          c.withoutFaketime ? dosboxAlone.path().string() : "", c.mode));
    std::vector<std::string> newFiles;
    if (c.status >= 0) {
        ASSERT_TRUE(run.session->waitForExit()) << "case=" << c.name << "\n"
                                                << run.session->screen().dump();
        EXPECT_TRUE(run.session->outcome()->exited && run.session->outcome()->code == c.status)
            << "case=" << c.name << ": " << describe(run.session->outcome());
    } else {
        // The session stays: the application answered at the prompt, or
        // the booted disk recorded its answer, and seconds later DOSBox
        // still runs, until a SIGTERM to the program ends both.
        const bool boots = c.drive == Drive::fatDisk || c.drive == Drive::plainDisk;
        const auto answered = [&] {
            return boots ? bootRecord(run.diskPath()) == booted
                         : run.dir.exists("RESIDENT.TXT") && run.dir.read("RESIDENT.TXT") == stayed;
        };
        EXPECT_TRUE(run.waitFor(answered))
            << "case=" << c.name << ": "
            << (boots ? bootRecord(run.diskPath()) : "no answer at the prompt");
        if (!boots) newFiles.push_back("RESIDENT.TXT");
        const pid_t dosbox = run.dosbox();
        EXPECT_GT(dosbox, 0) << "case=" << c.name << ": DOSBox runs as the program's child";
        EXPECT_FALSE(run.waitFor([] { return false; }, 2)) << "case=" << c.name;
        ASSERT_FALSE(run.session->outcome().has_value())
            << "case=" << c.name << ": the session ended: " << describe(run.session->outcome());
        run.endWith(SIGTERM, false);
        EXPECT_TRUE(run.session->outcome() && run.session->outcome()->exited &&
                    run.session->outcome()->code == 128 + SIGTERM)
            << "case=" << c.name << ": " << describe(run.session->outcome());
        if (dosbox > 0) {
            EXPECT_FALSE(alive(dosbox)) << "case=" << c.name << ": DOSBox outlived the program";
        }
    }
    run.session->drain();
    run.expectLinesOnTheirOwn(c.name, c.lines);
    if (!c.drives.empty()) newFiles.push_back("RECORD.TXT");
    run.expectCleanEnd(c.name, newFiles);
    if (c.drives.empty()) return;

    const std::string record = run.dir.read("RECORD.TXT");
    EXPECT_EQ(field(record, "Command tail: "), "[ first 100% two words]") << "case=" << c.name;
    const std::string autofig = run.dir.read("AUTOFIG.DAT");
    EXPECT_EQ(field(record, "AUTOFIG.DAT: "), "[" + autofig.substr(0, autofig.find('\r')) + "]")
        << "case=" << c.name;
    const std::string offset = field(record, "KAVENTIR_CLOCK_OFFSET: ");
    EXPECT_TRUE(isBracketedWholeNumber(offset)) << "case=" << c.name << ": " << offset;
    // A monochrome adapter, as the emulator looks for one.
    EXPECT_EQ(field(record, "Equipment video bits: "), "[11]") << "case=" << c.name;
    EXPECT_EQ(field(record, "Video mode: "), "[07]") << "case=" << c.name;
    EXPECT_EQ(field(record, "BIOS video mode: "), "[07]") << "case=" << c.name;
    EXPECT_EQ(field(record, "CRT controller port: "), "[03B4]") << "case=" << c.name;
    EXPECT_EQ(field(record, "Status port 3BAh bit 7: "), "[changes]") << "case=" << c.name;
    EXPECT_EQ(field(record, "Drives: "), c.drives) << "case=" << c.name;
    // DOSBox starts its clock from the host's in whole seconds, a moment
    // after the marker time was set; the Self-Booting wait comes first. The
    // DOS clock counts ticks of about 1/18 second, and a second turned into
    // ticks is rounded down: the reading may stand up to one tick below it,
    // and DOS cuts it to hundredths besides.
    const double marker = 3 * 3600 + 33 * 60 + 33;
    const double dosTime = secondsOf(field(record, "Time of day: "));
    const double from = c.withoutFaketime ? std::floor(run.acceptedAt) : marker;
    constexpr double oneTick = 0.055;
    EXPECT_GE(dosTime, from - oneTick - 0.01) << "case=" << c.name << "\n" << record;
    EXPECT_LT(dosTime, from + (c.selfBooting ? 12 : 8)) << "case=" << c.name << "\n" << record;
}

INSTANTIATE_TEST_SUITE_P(Dosbox, DosboxHandOver, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A terminating signal, to the program or to its process group, while the
// DOS session stays at its prompt: DOSBox ends within a second, the run's
// folder goes, the status is 128 + the signal's number.
struct Signal {
    int number;
    bool toGroup;
};

void PrintTo(const Signal& s, std::ostream* out) {
    *out << ::sigabbrev_np(s.number) << (s.toGroup ? " to the group" : " to the program");
}

class DosboxSignal : public ::testing::TestWithParam<Signal> {};

TEST_P(DosboxSignal, EndsDosboxAndTheRun) {
    if (const std::string why = missingTools(); !why.empty()) GTEST_SKIP() << why;
    const Signal s = GetParam();
    const std::string name =
        std::string(::sigabbrev_np(s.number)) + (s.toGroup ? " to the group" : "");
    DosRun run;
    ASSERT_TRUE(run.start({dummy}, Drive::none, false));
    EXPECT_TRUE(run.waitFor([&] { return run.dir.exists("RESIDENT.TXT"); })) << "case=" << name;
    const pid_t dosbox = run.dosbox();
    ASSERT_GT(dosbox, 0) << "case=" << name;
    const double seconds = run.endWith(s.number, s.toGroup);
    EXPECT_TRUE(run.session->outcome() && run.session->outcome()->exited &&
                run.session->outcome()->code == 128 + s.number)
        << "case=" << name << ": " << describe(run.session->outcome());
    EXPECT_LT(seconds, 1.0) << "case=" << name;
    EXPECT_FALSE(alive(dosbox)) << "case=" << name << ": DOSBox outlived the program";
    run.session->drain();
    run.expectCleanEnd(name, {"RECORD.TXT", "RESIDENT.TXT"});
}

std::vector<Signal> signals() {
    std::vector<Signal> all;
    for (int n : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE})
        for (bool group : {false, true}) all.push_back({n, group});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Dosbox, DosboxSignal, ::testing::ValuesIn(signals()),
                         [](const ::testing::TestParamInfo<Signal>& info) {
                             return std::string(::sigabbrev_np(info.param.number)) +
                                    (info.param.toGroup ? "ToTheGroup" : "ToTheProgram");
                         });

// The program killed outright (SIGKILL) while DOSBox runs under
// libfaketime: DOSBox dies with it, and libfaketime's two objects in
// /dev/shm, which it removes only at a normal exit, stay with the run's
// folder, until the next start removes both.
TEST(DosboxKilled, TheNextStartRemovesWhatTheKilledRunLeft) {
    if (const std::string why = missingTools(); !why.empty()) GTEST_SKIP() << why;
    DosRun killed;
    ASSERT_TRUE(killed.start({dummy}, Drive::none, false));
    ASSERT_TRUE(killed.waitFor([&] { return killed.dir.exists("RESIDENT.TXT"); }));
    const pid_t dosbox = killed.dosbox();
    ASSERT_GT(dosbox, 0);
    const std::string pid = std::to_string(dosbox);
    // Whatever the outcome, nothing of the test's stays.
    struct Objects : std::vector<fs::path> {
        ~Objects() {
            std::error_code ignored;
            for (const fs::path& p : *this) fs::remove(p, ignored);
        }
    } objects;
    objects.assign({"/dev/shm/faketime_shm_" + pid, "/dev/shm/sem.faketime_sem_" + pid});
    for (const fs::path& p : objects)
        EXPECT_TRUE(fs::exists(p)) << p << ": libfaketime's, as DOSBox runs";
    killed.endWith(SIGKILL, false);
    for (int waited = 0; alive(dosbox) && waited < 500; ++waited) ::usleep(10000);
    EXPECT_FALSE(alive(dosbox)) << "DOSBox outlived the program";
    EXPECT_NE(killed.temporary.entries(), "") << "the killed run's folder";
    for (const fs::path& p : objects)
        EXPECT_TRUE(fs::exists(p)) << p << ": gone before the next start";

    DosRun next;
    next.tmpdir = killed.temporary.path();
    ASSERT_TRUE(next.start({dummy}, Drive::none, false));
    EXPECT_TRUE(next.waitFor([&] { return next.dir.exists("RESIDENT.TXT"); }));
    for (const fs::path& p : objects)
        EXPECT_FALSE(fs::exists(p)) << p << ": left by the killed run";
    next.endWith(SIGTERM, false);
    EXPECT_EQ(killed.temporary.entries(), "") << "the runs' folders";
}

}  // namespace
}  // namespace e2e

// ---------------------------------------------------------------------------
// DOSBox's window on an X display of the test's own (Xvfb), in pictures:
// its phosphor, its shape, its place. Last: Xlib's macros (None, Bool,
// True) would clash with the headers above.
#if __has_include(<X11/Xlib.h>)
#include "support/display_servers.h"

namespace e2e {
namespace {

using display_servers::XKeyboard;
using display_servers::xlib;

// What a command printed.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, p)) > 0;) out.append(block, n);
        ::pclose(p);
    }
    return out;
}

// The first visible window of `pid` (named `name` when given); 0 when none.
unsigned long windowOf(const std::string& display, pid_t pid, const std::string& name = "") {
    const std::string id =
        output("DISPLAY=" + display + " xdotool search --onlyvisible --pid " + std::to_string(pid) +
               (name.empty() ? "" : " --name " + name) + " 2>/dev/null");
    return id.empty() ? 0 : std::stoul(id);
}

// DOSBox's Hercules palettes: grey on black, amber without blue, green
// alone.
std::string phosphorOf(unsigned r, unsigned g, unsigned b) {
    if (r == g && g == b) return "white";
    if (b == 0 && r > g && g > 0) return "amber";
    if (r == 0 && b == 0 && g > 0) return "green";
    return "other";
}

// A top-level window as the screen shows it: its place, its size, and the
// phosphor of its lit pixels ("white", "amber", "green", "mixed" or
// "dark").
struct WindowPicture {
    int x = 0, y = 0, width = 0, height = 0;
    std::string phosphor = "dark";
};

std::optional<WindowPicture> pictureOf(const std::string& display, unsigned long window) {
    const display_servers::Xlib* x = xlib();
    ::Display* d = x ? x->open(display.c_str()) : nullptr;
    if (!d) return std::nullopt;
    x->setErrorHandler(display_servers::ignoreXError);
    XWindowAttributes a{};
    std::optional<WindowPicture> picture;
    if (x->attributes(d, window, &a)) {
        // What the screen shows there, whichever window draws it (SDL 1.2
        // draws full screen in a window of its own over this one).
        WindowPicture p{a.x, a.y, a.width, a.height};
        if (XImage* shot = x->image(d, a.root, a.x, a.y, a.width, a.height, AllPlanes, ZPixmap)) {
            std::string seen;
            for (int row = 0; row < a.height; row += 2)
                for (int column = 0; column < a.width; ++column) {
                    const unsigned long pixel = XGetPixel(shot, column, row);
                    const unsigned r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
                    if (r == 0 && g == 0 && b == 0) continue;
                    const std::string kind = phosphorOf(r, g, b);
                    seen = seen.empty() || seen == kind ? kind : "mixed";
                }
            p.phosphor = seen.empty() ? "dark" : seen;
            XDestroyImage(shot);
            picture = p;
        }
    }
    x->close(d);
    return picture;
}

struct WindowCase {
    const char* name;
    std::vector<std::string> environment;
    // The settings shown in the program's own window (else in the
    // terminal), full screen there.
    bool inWindow;
    bool fullScreen;
    const char* phosphor;
    // The application the stand-in starts at the prompt: the Hercules
    // card's graphics mode instead of CHECK.COM's text.
    bool graphics = false;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class DosboxWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(DosboxWindow, HasTheSettingsMonitor) {
    if (const std::string why = missingTools(); !why.empty()) GTEST_SKIP() << why;
    const WindowCase& c = GetParam();
    if (onPath("Xvfb").empty() || onPath("xdotool").empty() || !xlib())
        GTEST_SKIP() << "Xvfb, xdotool or libX11 is not installed (./test.sh installs them)";
#ifndef MELQUARD_WINDOW
    if (c.inWindow) GTEST_SKIP() << "the window is not built";
#endif
    for (int attempt = 1;; ++attempt) {
        const display_servers::XServer x;
        ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
        std::vector<std::string> environment = c.environment;
        environment.push_back("DISPLAY=" + x.name());
        environment.push_back("SDL_VIDEODRIVER=");
        std::optional<WindowPicture> settings;
        DosRun run;
        if (c.graphics) run.application = MELQUARD_DOS_GRAPHICS_PROGRAM;
        if (!c.inWindow) {
            ASSERT_TRUE(run.start(environment, Drive::none, false));
        } else {
            // The settings in the program's window: keys typed there (Enter
            // passes the notice, or moves down a row on the settings screen).
            environment.push_back("KAVENTIR_DISPLAY=window");
            fs::copy_file(MELQUARD_DOS_TEST_PROGRAM, run.dir / "zorimbel.com",
                          fs::copy_options::overwrite_existing);
            fs::copy_file(run.application, run.dir / "CHECK.COM");
            LaunchOptions options;
            options.environment = {"HOME=" + run.home.path().string(),
                                   "TMPDIR=" + run.tmpdir.string()};
            options.environment.insert(options.environment.end(), environment.begin(),
                                       environment.end());
            run.session = std::make_unique<Session>(run.dir, options);
            unsigned long window = 0;
            const auto opened = [&] {
                return (window = windowOf(x.name(), run.session->pid(), "KAVENTIR")) != 0;
            };
            ASSERT_TRUE(run.waitFor(opened)) << "case=" << c.name;
            XKeyboard keyboard(x.name());
            ASSERT_TRUE(keyboard.type(window, c.fullScreen ? "F11 Return" : "Return",
                                      std::chrono::milliseconds(100)));
            // Where the window stands once the keys are in.
            settings = pictureOf(x.name(), window);
            ASSERT_TRUE(settings) << "case=" << c.name;
            ASSERT_TRUE(keyboard.type(window, "space"));
        }
        const char* ran = c.graphics ? "RECORD.TXT" : "RESIDENT.TXT";
        const bool started = run.waitFor([&] { return run.dir.exists(ran); });
        // DOSBox's SDL 1.2 now and then fails to open a display that has just
        // answered the program's check, on a machine whose every core is busy:
        // up to twice more, a moment later, the case starts again on a fresh
        // display.
        if (!started && attempt < 3 &&
            run.session->screen().contains("DOSBox ended on an error: Can't init SDL")) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        ASSERT_TRUE(started) << "case=" << c.name << ": " << describe(run.session->outcome())
                             << "\n"
                             << run.session->screen().dump();
        unsigned long window = 0;
        const auto shown = [&] { return (window = windowOf(x.name(), run.dosbox())) != 0; };
        ASSERT_TRUE(run.waitFor([&] { return run.dosbox() > 0 && shown(); })) << "case=" << c.name;
        // The phosphor's keys reach DOSBox once its shell runs the program.
        std::optional<WindowPicture> dos;
        const auto looks = [&] {
            dos = pictureOf(x.name(), window);
            return dos && dos->phosphor == c.phosphor && (!c.graphics || dos->height > 700);
        };
        // The program presses for up to 20 s from DOSBox's start; with
        // every core busy DOSBox may take most of that to show a press.
        run.waitFor(looks, 20);
        ASSERT_TRUE(dos) << "case=" << c.name;
        EXPECT_EQ(dos->phosphor, c.phosphor) << "case=" << c.name;
        if (c.graphics) {
            // 720 × 348 doubled across, stretched down to the monitor's 4:3 by
            // the aspect correction: 1440 × 1044, 4 % off 4:3.
            EXPECT_EQ(dos->width, 1440) << "case=" << c.name;
            EXPECT_NEAR(dos->width * 3.0 / 4.0, dos->height, 0.04 * dos->height)
                << "case=" << c.name;
        } else if (c.fullScreen) {
            EXPECT_EQ(dos->width, 1920) << "case=" << c.name << ": full screen";
            EXPECT_EQ(dos->height, 1200) << "case=" << c.name << ": full screen";
        } else {
            // DOSBox 0.74 keeps Hercules text at 640 × 350, doubled, whatever
            // its aspect correction: the manual says so.
            EXPECT_EQ(dos->width, 1280) << "case=" << c.name;
            EXPECT_EQ(dos->height, 700) << "case=" << c.name;
        }
        if (settings && !c.fullScreen) {
            EXPECT_EQ(dos->x, settings->x)
                << "case=" << c.name << ": where the settings' window was";
            EXPECT_EQ(dos->y, settings->y)
                << "case=" << c.name << ": where the settings' window was";
        }
        run.endWith(SIGTERM, false);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dosbox, DosboxWindow,
    ::testing::Values(
        WindowCase{"amber from the terminal", {"KAVENTIR_MONITOR=amber"}, false, false, "amber"},
        WindowCase{"green from the terminal", {"KAVENTIR_MONITOR=green"}, false, false, "green"},
        WindowCase{"WHITE from the terminal", {"KAVENTIR_MONITOR=WHITE"}, false, false, "white"},
        WindowCase{"none from the terminal", {}, false, false, "white"},
        WindowCase{"none from the window", {}, true, false, "green"},
        WindowCase{"amber from the full screen", {"KAVENTIR_MONITOR=amber"}, true, true, "amber"},
        WindowCase{"Hercules graphics", {"KAVENTIR_MONITOR=green"}, false, false, "green", true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
}  // namespace e2e
#endif
