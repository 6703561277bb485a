// DOS program images, which Linux refuses, run in DOSBox instead, with this
// process beside it.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ground/display.h"
#include "runtime/child_start.h"
#include "runtime/dos_bootstrap.h"
#include "runtime/dos_drives.h"
#include "runtime/dos_program_internal.h"
#include "runtime/dosbox_internal.h"
#include "runtime/program_start.h"
#include "runtime/runtime_support.h"
#include "support/fake_display_server.h"

namespace {

using runtime_testing::RuntimeTest;
using Runtime::DosDrive;
using Runtime::DriveKind;
namespace fs = std::filesystem;

// An MZ header of 64 bytes whose e_lfanew points at `newHeader` behind it.
std::string exeWith(const std::string& newHeader, std::uint32_t lfanew = 0x40) {
    std::string bytes(64, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The shifts store `lfanew` low byte first, as the MZ header keeps it at 0x3C: 0x40 becomes 40
    // 00 00 00, and 0x10000 becomes 00 00 01 00.
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<char>(lfanew >> (8 * i));
    // The 64 filler bytes stand behind the new header, so a case with an empty `newHeader` finds
    // 0x90 0x90 at 0x40 and no signature. The whole is 128 bytes plus `newHeader`, which puts an
    // `lfanew` of 0x10000 well past the end.
    return bytes + newHeader + std::string(64, '\x90');
}

// A floppy disk image of `kb` KB whose boot sector holds a FAT12 parameter
// block, changed by `change` (offset, byte) to make it no FAT.
std::string floppy(int kb, std::vector<std::pair<int, unsigned char>> change = {}) {
    // `kb` sets only the length. The block below is the same for every size, so 360 and 1440
    // differ in nothing but the zeros that follow. At least 1 KB is needed, because bytes 510 and
    // 511 are written without a check.
    std::string bytes(static_cast<std::size_t>(kb) * 1024, '\0');
    const unsigned char block[] = {0xEB, 0x3C, 0x90, 'K',  'A',  'V',  'E',  'N',  'T',
                                   'I',  'R',  0x00, 0x02, 0x02, 0x01, 0x00, 0x02, 0x70,
                                   0x00, 0xD0, 0x02, 0xFD, 0x02, 0x00, 0x09, 0x00};
    std::copy(std::begin(block), std::end(block), bytes.begin());
    // Changes go in after the block, so they win over it, and before the two closing bytes, so a
    // change at 510 or 511 would be overwritten. The offsets count from the start of the image and
    // must lie within it.
    for (const auto& [at, value] : change)
        bytes[static_cast<std::size_t>(at)] = static_cast<char>(value);
    bytes[510] = '\x55';
    bytes[511] = '\xAA';
    return bytes;
}

// An X server of the test's own where X clients look for display :n (in
// the abstract namespace, as X servers offer it), for a display number no
// server has: it answers the connection setup (or behaves as `conduct`
// says).
class FakeXServer {
public:
    // Tries 900 to 999 and keeps the first number whose server comes up. The existence check is
    // separate because a socket file in /tmp and an abstract name of the same spelling do not
    // collide on Linux: the abstract bind alone would not notice a real server that has only the
    // file. A server that tests false is dropped and the next number tried.
    explicit FakeXServer(fake_display::Conduct conduct = fake_display::Conduct::xServer) {
        for (number_ = 900; number_ < 1000; ++number_) {
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number_);
            if (fs::exists(name)) continue;
            server_.emplace(fake_display::UnixSocket{name, true}, conduct);
            if (*server_) return;
            server_.reset();
        }
    }
    std::string display() const { return ":" + std::to_string(number_); }
    // How many connections were made to it since the last call (each check
    // of the display makes one, and closes it).
    int connectionsTaken() {
        // `accepted()` is a running total, so the difference from the last total is what came in
        // between. With 3 counted before and 4 now, the call gives 1 and remembers 4. Without a
        // server the total is 0.
        const int now = server_ ? server_->accepted() : 0;
        const int taken = now - counted_;
        counted_ = now;
        return taken;
    }
    // A display beside it that nobody serves.
    std::string silentDisplay() const { return ":" + std::to_string(number_ + 1000); }

private:
    // Ends at 1000 when no number was free. `silentDisplay()` adds 1000, which lands outside the
    // range the constructor searches, so it never names the display of another FakeXServer.
    int number_ = 0;
    int counted_ = 0;
    // Optional because the server is built inside the search loop, once per number tried, and
    // thrown away again when it fails.
    std::optional<fake_display::Server> server_;
};

// The fixture lets the real start code run against scripts. `installTools()` writes the scripts
// into `tools()`, `environment()` makes that folder the whole PATH so that an installed DOSBox is
// not found, and the script leaves what it saw in `record()` for the test to read. `temporary()`
// is where the start puts the run's folder; most tests end by checking that it is empty again.
class DosProgramTest : public RuntimeTest {
protected:
    // Folders for PATH and TMPDIR inside the test's directory.
    fs::path tools() const { return directory / "tools"; }
    // Handed over as TMPDIR, so the run's folder appears here and nowhere else. It must hold
    // nothing of the test's own where `isEmpty()` is to prove the clean-up.
    fs::path temporary() const { return directory / "tmp"; }
    fs::path record() const { return directory / "dosbox"; }
    void makeFolders() const {
        for (const fs::path& p : {tools(), temporary()}) fs::create_directories(p);
    }
    // The base class goes first, because the folders made here lie inside the directory it
    // provides.
    void SetUp() override {
        RuntimeTest::SetUp();
        makeFolders();
    }
    // A stand-in for DOSBox that records how it was started, then does
    // `then` (by default, ends with status 7); faketime beside it.
    void installTools(const std::string& then = "exit 7", bool withFaketime = true) const {
        fs::remove_all(tools());
        fs::create_directories(tools());
        // clang-format off
        makeExecutable(tools() / "dosbox",
                       "#!/bin/sh\n"
                       "record=" + record().string() + "\n"
                       "/bin/mkdir \"$record\"\n"
                       "printf '%s\\n' \"$@\" > \"$record/arguments\"\n"
                       "pwd > \"$record/directory\"\n"
                       "echo \"${FAKETIME-none} ${FAKETIME_DONT_FAKE_MONOTONIC-none} ${LD_PRELOAD-none}\" > \"$record/clock\"\n"
                       "echo \"$SDL_AUDIODRIVER $SDL_VIDEODRIVER\" > \"$record/drivers\"\n"
                       // Every SDL entry as DOSBox got it: the shell keeps one of each name.
                       "/usr/bin/tr '\\0' '\\n' < /proc/$$/environ | /bin/grep '^SDL_' | /usr/bin/sort > \"$record/sdl\"\n"
                       "/bin/cp \"${2%/*}\"/* \"$record/\"\n"
                       "echo $$ > \"$record/pid\"\n"
                       "echo 'DOSBox chatter'; echo 'more chatter' >&2\n" + then + "\n");
        // clang-format on
        if (withFaketime) makeExecutable(tools() / "faketime", "#!/bin/sh\nexit 90\n");
    }
    // Takes the list by value and adds to the copy, so a case's own environment stays as written.
    // PATH and TMPDIR come last, behind whatever the case names.
    std::vector<std::string> environment(std::vector<std::string> more) const {
        more.push_back("PATH=" + tools().string());
        more.push_back("TMPDIR=" + temporary().string());
        return more;
    }
    static bool isEmpty(const fs::path& folder) { return fs::is_empty(folder); }
};

// The image test decides by content first and by name second. An MZ or ZM file is a DOS program
// unless its new header carries one of the other systems' signatures, while a file without a
// signature passes only under a .com ending and within the size limit.
TEST_F(DosProgramTest, TellsDosProgramImagesFromOthers) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        bool dos;
    };
    // A memory image has no signature, so the .com cases have to be told by exclusion: ELF and #!
    // are turned away, plain text is not. The limit of 65280 is a 64 KB segment less the 256 bytes
    // below the load address 100h. The PE signature is built with an explicit length of 4, because
    // the literal would otherwise stop at its first zero byte; "PEx" shows that both zeros are
    // required.
    const Case cases[] = {
        {"MZ program", "prog.exe", exeWith(""), true},
        {"ZM program", "prog.exe", "ZM" + std::string(100, '\0'), true},
        {"MZ program shorter than its header", "prog.exe", "MZ\x90", true},
        {"e_lfanew beyond the end", "prog.exe", exeWith("", 0x10000), true},
        {"Windows program (PE)", "prog.exe", exeWith(std::string("PE\0\0", 4)), false},
        {"16-bit Windows program (NE)", "prog.exe", exeWith("NE"), false},
        {"OS/2 program (LX)", "prog.exe", exeWith("LX"), false},
        {"VxD (LE)", "prog.exe", exeWith("LE"), false},
        {"PE without its two zero bytes", "prog.exe", exeWith("PEx"), true},
        {"MZ program named .com", "prog.com", exeWith(""), true},
        {"memory image", "prog.com", "\xb4\x4c\xcd\x21", true},
        {"memory image, upper-case name", "PROG.COM", "\xb4\x4c\xcd\x21", true},
        {"one byte", "prog.com", "\xc3", true},
        {"largest memory image", "prog.com", std::string(65280, '\x90'), true},
        {"too large for a memory image", "prog.com", std::string(65281, '\x90'), false},
        {"empty", "prog.com", "", false},
        // clang-format off
        {"ELF program", "prog.com", "\x7f" "ELF\x02\x01\x01", false},
        // clang-format on
        {"script", "prog.com", "#!/bin/sh\n", false},
        {"text without #!", "prog.com", "echo hello\n", true},
        {"memory image under another ending", "prog.bin", "\xb4\x4c\xcd\x21", false},
    };
    for (const Case& c : cases) {
        // Leaves each case alone with its own file, so a missing write cannot be hidden by a file
        // of the same name from the case before.
        emptyDirectory();
        writeFile(c.file, c.bytes);
        EXPECT_EQ(Runtime::isDosProgramImage(c.file), c.dos) << "case=" << c.name;
    }
    // A folder with the right ending and a name that does not exist both answer false instead of
    // throwing, so a caller needs no check of its own beforehand.
    fs::create_directory("dir.com");
    EXPECT_FALSE(Runtime::isDosProgramImage("dir.com"));
    EXPECT_FALSE(Runtime::isDosProgramImage("missing.com"));
}

// Two steps are checked together: `dosCommandTail()` joins the arguments, a blank before each, or
// refuses them, and `batchLine()` then doubles the percent signs, which a batch file would
// otherwise take as variables. DOS gets one flat tail, so "two words" arrives without a trace of
// having been one argument.
TEST_F(DosProgramTest, TheArgumentsBecomeTheCommandTailOfABatchFileLine) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string line;
        std::string refusal;
    };
    const std::string refusedRedirection =
        "cannot hand the arguments to DOS: an argument holds <, > or |";
    const std::string refusedControl =
        "cannot hand the arguments to DOS: an argument holds a control character";
    const std::string refusedLength =
        "cannot hand the arguments to DOS: the command tail is over 126 characters";
    // The limit counts the tail with its leading blanks and before the doubling. 125 letters and
    // one blank make 126 and pass; 124 letters, a % and the blank are also 126, although the batch
    // line shows two percent signs. 62 and 63 letters with two blanks make 127 and are refused. A
    // line end is refused because the rest of the argument would become a batch command of its
    // own, such as the `mount d /` here.
    const Case cases[] = {
        {"none", {}, "ZORIMBEL.COM", ""},
        {"two, one with a blank", {"-x", "two words"}, "ZORIMBEL.COM -x two words", ""},
        {"percent signs doubled", {"100%", "%PATH%", "%1"}, "ZORIMBEL.COM 100%% %%PATH%% %%1", ""},
        {"other DOS punctuation",
         {"/c", "a=b;c,d", "\"q\"", "&", "^"},
         "ZORIMBEL.COM /c a=b;c,d \"q\" & ^",
         ""},
        {"126 characters", {std::string(125, 'a')}, "ZORIMBEL.COM " + std::string(125, 'a'), ""},
        {"126 characters with %",
         {std::string(124, 'a') + "%"},
         "ZORIMBEL.COM " + std::string(124, 'a') + "%%",
         ""},
        {"127 characters", {std::string(62, 'a'), std::string(63, 'b')}, "", refusedLength},
        {"<", {"in<file"}, "", refusedRedirection},
        {">", {"ok", ">out"}, "", refusedRedirection},
        {"|", {"a|b"}, "", refusedRedirection},
        {"line end", {"a\r\nmount d /"}, "", refusedControl},
        {"newline alone", {"a\nexit"}, "", refusedControl},
        {"tab", {"a\tb"}, "", refusedControl},
        {"DEL", {"a\x7f"}, "", refusedControl},
    };
    for (const Case& c : cases) {
        // Starts with text in it so that the test notices when a successful call fails to clear
        // the string. Callers tell success by an empty refusal: an empty tail is also the good
        // result of no arguments.
        std::string refusal = "left over";
        const std::string tail = Runtime::dosCommandTail(c.arguments, refusal);
        EXPECT_EQ(refusal, c.refusal) << "case=" << c.name;
        // A refused tail is empty; a taken one becomes DOSBox's batch line.
        const std::string line =
            refusal.empty() ? Runtime::DosboxText::batchLine("ZORIMBEL.COM" + tail) : tail;
        EXPECT_EQ(line, c.line) << "case=" << c.name;
    }
}

TEST_F(DosProgramTest, TheClockOffsetReadsAsLibfaketimeTakesIt) {
    // The sign is always written, and the fraction always has three digits. -5 is the telling
    // case: its whole seconds are 0, which carries no sign, so the minus has to be taken from the
    // milliseconds.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "+0.000"},     {5, "+0.005"},        {-5, "-0.005"},
        {-2000, "-2.000"}, {123456, "+123.456"}, {-86399999, "-86399.999"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(Runtime::DosboxText::fakeTimeOffset(ms), text) << "offset=" << ms;
}

TEST_F(DosProgramTest, HostPathsReachTheBatchFileInQuotesOrAreRefused) {
    struct Case {
        const char* name;
        std::string path;
        std::string text;
        std::string refusal;
    };
    // Quotes keep blanks and redirection signs as part of the name, but percent signs are still
    // replaced inside them and so are doubled. A quote in the name would close the quoting early,
    // and a control character could end the line, so both are refused, with an empty text.
    const Case cases[] = {
        {"plain", "/srv/dos", "\"/srv/dos\"", ""},
        {"blanks", "/srv/my games/disk 1.img", "\"/srv/my games/disk 1.img\"", ""},
        {"percent signs doubled", "/srv/100%/%PATH%", "\"/srv/100%%/%%PATH%%\"", ""},
        {"what the shell would redirect, quoted", "/srv/a>b|c<d&e;f", "\"/srv/a>b|c<d&e;f\"", ""},
        {"non-ASCII", "/srv/\xC3\xBCn\xC3\xAF", "\"/srv/\xC3\xBCn\xC3\xAF\"", ""},
        {"a quote", "/srv/say \"hi\"", "", "DOSBox cannot take a name holding \""},
        {"a line end", "/srv/a\nmount d /", "",
         "DOSBox cannot take a name holding a control character"},
        {"a tab", "/srv/a\tb", "", "DOSBox cannot take a name holding a control character"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so a path that is taken must also clear it.
        std::string refusal = "left over";
        EXPECT_EQ(Runtime::DosboxText::quotedPath(c.path, refusal), c.text) << "case=" << c.name;
        EXPECT_EQ(refusal, c.refusal) << "case=" << c.name;
    }
}

TEST_F(DosProgramTest, TheStartCommandsRunTheBootstrapMountTheDrivesAndStayAtThePrompt) {
    using Runtime::DosboxText::startCommands;
    // One drive of each kind, plus a plain image on E:. `startCommands()` writes that one out
    // without objection; the rule that such a disk may be only A: or B: is kept by
    // `namedDrives()`.
    const std::vector<DosDrive> drives = {
        {'A', "/d/boot disk.img", DriveKind::plainImage},
        {'B', "/d/data.img", DriveKind::fatImage},
        {'D', "/d/games 100%", DriveKind::folder},
        {'E', "/d/raw.img", DriveKind::plainImage},
    };
    std::string refusal;
    // The order carries the meaning. The bootstrap runs from Y: and Y: is unmounted before the
    // drives are mounted, which leaves that letter free for a drive of the user's. C: becomes the
    // current drive only after the mounts. A plain image is mounted by number with `-fs none`, A
    // as 0 and E as 4, while a FAT image and a folder go by their letter. The clock offset stays
    // in plain milliseconds here.
    EXPECT_EQ(startCommands(drives, "/tmp/run", "ZORIMBEL.COM -x", -5, refusal),
              "@echo off\n"
              "mount Y \"/tmp/run\"\n"
              "Y:\\BOOTA.COM\n"
              "mount -u Y\n"
              "mount c .\n"
              "imgmount 0 \"/d/boot disk.img\" -t floppy -fs none\n"
              "imgmount b \"/d/data.img\" -t floppy\n"
              "mount d \"/d/games 100%%\"\n"
              "imgmount 4 \"/d/raw.img\" -t floppy -fs none\n"
              "c:\n"
              "set KAVENTIR_CLOCK_OFFSET=-5\n"
              "ZORIMBEL.COM -x\n");
    EXPECT_EQ(refusal, "");

    // DOSBox aborts on a folder path over 238 characters; a start-up batch
    // file over its buffer would be cut short.
    const std::string longest = "/" + std::string(237, 'f');
    EXPECT_NE(startCommands({{'D', longest, DriveKind::folder}}, "", "Z", 0, refusal), "");
    EXPECT_EQ(startCommands({{'D', longest + "g", DriveKind::folder}}, "", "Z", 0, refusal), "");
    EXPECT_EQ(refusal,
              "KAVENTIR_DRIVE_D: DOSBox cannot take a folder whose path is over 238 characters");
    // 1001 characters are fine for an image, since the 238 limit holds for folders alone. What
    // bounds images is the size of all the commands together.
    const std::string image = "/" + std::string(1000, 'i');
    EXPECT_NE(startCommands({{'A', image, DriveKind::fatImage}}, "", "Z", 0, refusal), "")
        << "any length";
    std::vector<DosDrive> many;
    // Four names of 1001 characters come to over 4000 before any command word is added, which is
    // past what the start-up commands may hold. C is left out because it is the current directory
    // and not a drive to be named.
    for (char letter : {'A', 'B', 'D', 'E'}) many.push_back({letter, image, DriveKind::fatImage});
    EXPECT_EQ(startCommands(many, "", "Z", 0, refusal), "");
    EXPECT_EQ(refusal, "the drives' names are too long for DOSBox's start-up commands");
    // The refusal of `quotedPath()` comes through with the variable's name put in front, so the
    // user sees which drive to change.
    EXPECT_EQ(startCommands({{'F', "/a\"b", DriveKind::folder}}, "", "Z", 0, refusal), "");
    EXPECT_EQ(refusal, "KAVENTIR_DRIVE_F: DOSBox cannot take a name holding \"");
}

// The files differ from a good FAT floppy in one respect at a time, so each case reaches the check
// it is named after: right size without a parameter block, block without the right size, and block
// with one field spoiled.
TEST_F(DosProgramTest, DrivesAreNamedByTheirVariablesAndCheckedBeforeDosboxStarts) {
    fs::create_directory("games");
    writeFile("fat.img", floppy(360));
    writeFile("fat1440.img", floppy(1440));
    // 368640 is 360 times 1024: a floppy's size with nothing but zeros inside, so size alone lets
    // it in and the content makes it a plain image.
    writeFile("plain.img", std::string(368640, '\0'));
    writeFile("odd.img", floppy(400));
    // Byte 22 is the low half of the field; the high half at 23 is already 0, so this one change
    // makes the whole value 0.
    writeFile("fat32.img", floppy(360, {{22, 0}}));
    // Byte 12 is the high half of the sector size. Bytes 00 04 read low byte first give 0x0400,
    // which is 1024 in place of 512.
    writeFile("big-sectors.img", floppy(360, {{12, 4}}));
    // Drives come back with absolute paths, while the refusals repeat the name as the user wrote
    // it. The expected values below follow that split.
    const std::string here = fs::current_path().string() + "/";
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::vector<DosDrive> drives;
        std::string refusal;
    };
    // The FAT case names B: before A: and expects A: first, so the result goes by letter and not
    // by the order of the environment. A variable set to nothing counts as not set. Y: is the last
    // letter that can be given, as Z: belongs to the DOS machine.
    const Case cases[] = {
        {"none", {"HOME=/root"}, {}, ""},
        {"a folder, relative to the current directory",
         {"KAVENTIR_DRIVE_D=games"},
         {{'D', here + "games", DriveKind::folder}},
         ""},
        {"FAT images",
         {"KAVENTIR_DRIVE_B=fat1440.img", "KAVENTIR_DRIVE_A=" + here + "fat.img"},
         {{'A', here + "fat.img", DriveKind::fatImage},
          {'B', here + "fat1440.img", DriveKind::fatImage}},
         ""},
        {"a disk without a file system as A:",
         {"KAVENTIR_DRIVE_A=plain.img"},
         {{'A', here + "plain.img", DriveKind::plainImage}},
         ""},
        {"no FAT: sectors per FAT 0",
         {"KAVENTIR_DRIVE_B=fat32.img"},
         {{'B', here + "fat32.img", DriveKind::plainImage}},
         ""},
        {"no FAT: 1024-byte sectors",
         {"KAVENTIR_DRIVE_A=big-sectors.img"},
         {{'A', here + "big-sectors.img", DriveKind::plainImage}},
         ""},
        {"set empty", {"KAVENTIR_DRIVE_D="}, {}, ""},
        {"a FAT image as Y:",
         {"KAVENTIR_DRIVE_Y=fat.img"},
         {{'Y', here + "fat.img", DriveKind::fatImage}},
         ""},
        {"a disk without a file system as D:",
         {"KAVENTIR_DRIVE_D=plain.img"},
         {},
         "KAVENTIR_DRIVE_D: plain.img: a disk without a FAT file system can be only drive A: or B:"},
        {"missing",
         {"KAVENTIR_DRIVE_A=nothing.img"},
         {},
         "KAVENTIR_DRIVE_A: nothing.img: No such file or directory"},
        {"no floppy's size",
         {"KAVENTIR_DRIVE_A=odd.img"},
         {},
         "KAVENTIR_DRIVE_A: odd.img: not a floppy disk image (160, 180, 320, 360, 720, 1200, 1440 or 2880 KB)"},
        {"a device",
         {"KAVENTIR_DRIVE_A=/dev/null"},
         {},
         "KAVENTIR_DRIVE_A: /dev/null: not a folder or a disk image file"},
        {"C:",
         {"KAVENTIR_DRIVE_C=games"},
         {},
         "KAVENTIR_DRIVE_C: drive C: is the KAVENTIR directory"},
        {"Z:",
         {"KAVENTIR_DRIVE_Z=games"},
         {},
         "KAVENTIR_DRIVE_Z: drive Z: is the DOS machine's own"},
        {"a lower-case letter",
         {"KAVENTIR_DRIVE_d=games"},
         {},
         "KAVENTIR_DRIVE_d: no such drive (A, B, D to Y)"},
        {"two letters",
         {"KAVENTIR_DRIVE_AB=games"},
         {},
         "KAVENTIR_DRIVE_AB: no such drive (A, B, D to Y)"},
    };
    for (const Case& c : cases) {
        std::string refusal = "left over";
        const std::vector<DosDrive> drives = Runtime::namedDrives(c.environment, refusal);
        EXPECT_EQ(refusal, c.refusal) << "case=" << c.name;
        // An assertion rather than an expectation: the loop below indexes both lists by the length
        // of the first and would run past the end of the other if they differed.
        ASSERT_EQ(drives.size(), c.drives.size()) << "case=" << c.name;
        for (std::size_t i = 0; i < drives.size(); ++i) {
            EXPECT_EQ(drives[i].letter, c.drives[i].letter) << "case=" << c.name;
            EXPECT_EQ(drives[i].path, c.drives[i].path) << "case=" << c.name;
            EXPECT_EQ(drives[i].kind, c.drives[i].kind) << "case=" << c.name;
        }
    }
}

// The drive check in a child process that first does `prepare` (empty when
// it could not: why not) and then, when `asOther`, becomes the user nobody
// if it is root: the refusal it made, or "taken".
std::string driveCheckInChild(const std::vector<std::string>& environment, bool asOther,
                              const std::function<std::string()>& prepare) {
    // Changing the user or the mount namespace holds for the whole process and cannot be undone
    // here, so it happens in a child and only the answer comes back as a string.
    return runtime_testing::inChild([&]() -> std::string {
        // An empty `prepare` is a valid value and means there is nothing to do; calling an empty
        // std::function would throw. A reason returned by `prepare` becomes the child's whole
        // answer, so the drive check is not reached.
        if (std::string why = prepare ? prepare() : ""; !why.empty()) return why;
        // The order of the calls below matters: dropping the groups and changing the group both
        // need root, so the user is changed last. The other way round, the first two would be
        // refused.
        const gid_t nobody = 65534;
        if (asOther && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            return "cannot become nobody";
        std::string refusal;
        // The drives themselves are dropped, since only the refusal is of interest. An empty one
        // is turned into "taken", so that success cannot be mistaken for a child that said
        // nothing.
        Runtime::namedDrives(environment, refusal);
        return refusal.empty() ? "taken" : refusal;
    });
}

// An access ACL as the kernel keeps it in system.posix_acl_access: the
// owner, the user nobody and the group may read and write, except that
// nobody may only read; the others, read and write.
std::string nobodyReadsOnly() {
    std::string bytes;
    // Writes the low byte first, as the attribute's format demands on any machine: 65534 in four
    // bytes is FE FF 00 00.
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
    };
    // The version of the format, followed by five entries of 8 bytes each: 44 bytes in all.
    put(2, 4);
    // The id of an entry that names no particular user or group. The entries stand in the order
    // the kernel insists on, and the one tagged 0x10 is the mask, which an ACL with a named user
    // must have. It allows 6, so it does not cut nobody's 4 any further.
    const std::uint32_t none = 0xFFFFFFFF;
    for (auto [tag, permissions, id] : {std::tuple{0x01u, 6u, none},
                                        {0x02u, 4u, 65534u},
                                        {0x04u, 6u, none},
                                        {0x10u, 6u, none},
                                        {0x20u, 6u, none}}) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

// A disk image DOSBox could not open for writing is refused before it
// starts, whatever decides it: the file's mode, an ACL, a read-only mount;
// root may write where the mode bits say no. A folder needs no writing.
TEST_F(DosProgramTest, ADiskImageTheUserMayNotWriteIsRefused) {
    // Lets the user nobody pass through the directory. Without this, the check could fail on
    // reaching the file and not on the file's own mode or ACL.
    fs::permissions(directory, fs::perms(0755));
    writeFile("ro.img", floppy(360));
    writeFile("acl.img", floppy(360));
    fs::create_directory("ro-folder");
    // Set only after the image is written, since a mode of 0444 would stop an ordinary user from
    // writing it.
    fs::permissions("ro.img", fs::perms(0444));
    fs::permissions("ro-folder", fs::perms(0555));
    const bool root = ::geteuid() == 0;
    // Owned by nobody when the test is root, so that its mode binds.
    if (root && ::chown("ro.img", 65534, 65534) != 0) FAIL() << "chown: " << std::strerror(errno);
    const std::string acl = nobodyReadsOnly();
    // Not every file system takes ACLs, so a failure is kept and turns into a skipped case below
    // instead of a failed test.
    const bool aclSet =
        ::setxattr("acl.img", "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const std::string readOnly =
        "Permission denied: the DOS machine takes only a disk image it may write";
    // The test's directory as a read-only mount, in a mount namespace of
    // the child's own.
    const std::string here = directory.string();
    // Runs in the child, before the drive check. Mounts are made private first, so nothing done
    // here spreads to the rest of the system. The directory is then bound onto itself, and a
    // second call makes that bind read-only, because Linux ignores the read-only flag in the call
    // that creates a bind. A step the machine does not allow gives an answer starting with "skip:
    // ".
    const auto readOnlyMount = [&here]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("skip: no mount namespace: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(here.c_str(), here.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, here.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string("skip: no read-only mount: ") + std::strerror(errno);
        return {};
    };
    struct Case {
        const char* name;
        std::string variable;
        bool asOther;  // as nobody, when the test is root
        std::function<std::string()> prepare;
        // Compared with the child's whole answer, so it is either "taken" or the full refusal with
        // the variable and the file in front.
        std::string expected;
        std::string skip = "";  // why the machine cannot make the case; empty when it can
    };
    // Root passes the mode bits, so the same 0444 image is taken from root and refused for nobody.
    // A read-only mount binds root too and gives a different error text. The folder case expects
    // "taken" because only images have to be writable.
    const Case cases[] = {
        {"mode 444, as its owner",
         "KAVENTIR_DRIVE_A=ro.img",
         true,
         {},
         "KAVENTIR_DRIVE_A: ro.img: " + readOnly},
        {"mode 444, as root",
         "KAVENTIR_DRIVE_B=ro.img",
         false,
         {},
         "taken",
         root ? "" : "the test is not root"},
        {"mode 666, an ACL that lets the user only read",
         "KAVENTIR_DRIVE_A=acl.img",
         true,
         {},
         "KAVENTIR_DRIVE_A: acl.img: " + readOnly,
         !root     ? "the test is not root"
         : !aclSet ? "no ACLs on this file system"
                   : ""},
        {"a read-only mount, as root", "KAVENTIR_DRIVE_A=acl.img", false, readOnlyMount,
         "KAVENTIR_DRIVE_A: acl.img: Read-only file system: the DOS machine takes only a disk image it may write",
         root ? "" : "the test is not root"},
        {"a folder the user may not write", "KAVENTIR_DRIVE_D=ro-folder", true, {}, "taken"},
    };
    for (const Case& c : cases) {
        // Skips one case and goes on. GTEST_SKIP would leave the whole test and lose the cases
        // after it.
        if (!c.skip.empty()) {
            std::printf("case %s skipped: %s\n", c.name, c.skip.c_str());
            continue;
        }
        const std::string got = driveCheckInChild({c.variable}, c.asOther, c.prepare);
        // A reason found out only in the child comes back through the answer. The 6 below is the
        // length of "skip: ", so that only the reason is printed.
        if (got.rfind("skip: ", 0) == 0) {
            std::printf("case %s skipped: %s\n", c.name, got.c_str() + 6);
            continue;
        }
        EXPECT_EQ(got, c.expected) << "case=" << c.name;
    }
}

// The real start in a child process, with a stand-in for DOSBox: what it
// gets, and the removal of the run's files.
TEST_F(DosProgramTest, ADosProgramRunsInDosboxWithThisProcessBesideIt) {
    makeExecutable("zorimbel.com", "\xb4\x4c\xcd\x21");
    writeFile("fat.img", floppy(360));
    struct Case {
        const char* name;
        bool faketime;
        std::vector<std::string> environment;
        bool selfBooting;
        std::string output;
    };
    // The library is looked for beside the folder that holds faketime: faketime in
    // `<directory>/tools` leads to `<directory>/$LIB/faketime`. `$LIB` must reach DOSBox as it
    // stands, because the dynamic loader replaces it when it reads LD_PRELOAD.
    const std::string preload = directory.string() + "/$LIB/faketime/libfaketime.so.1";
    // The checks below read a non-empty `environment` as "there is a disk in A:". A new case with
    // some other variable would therefore need a field of its own for that. The output begins with
    // a line end even when nothing else is said.
    const Case cases[] = {
        {"under faketime", true, {}, false, "\n"},
        {"without faketime",
         false,
         {},
         false,
         "\nfaketime is not installed: the DOS clock keeps the host's time\n"},
        {"Self-Booting with a disk in A:", true, {"KAVENTIR_DRIVE_A=fat.img"}, true, "\n"},
        {"Self-Booting without one",
         true,
         {},
         true,
         "\nSelf-Booting: name the application's disk in KAVENTIR_DRIVE_A to boot it\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(record());
        installTools("exit 7", c.faketime);
        // The values added below are there to be changed or kept: the audio driver has to become
        // dummy, the other library has to stay in LD_PRELOAD behind faketime's, and FAKETIME is
        // replaced under faketime but left as the user set it without.
        std::vector<std::string> env = c.environment;
        env.insert(env.end(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=pulse",
                               "LD_PRELOAD=/lib/other.so", "FAKETIME=@2000-01-01"});
        // The program is asked for in capitals, while the file on disk is `zorimbel.com`; the
        // batch line checked further down has the name in small letters, as the file has it.
        const runtime_testing::ChildStart run = runtime_testing::startInChild(
            "ZORIMBEL.COM", {"-x", "100%", "two words"}, environment(env), c.selfBooting);
        EXPECT_EQ(run.status, 7) << "case=" << c.name << ": DOSBox's status";
        EXPECT_EQ(run.output, c.output) << "case=" << c.name << ": DOSBox's chatter stays off";
        const std::string arguments = readFile(record() / "arguments");
        // "-conf" and its line end are six characters, so the next argument starts at position 6.
        // Finding the folder's prefix exactly there proves that the configuration is the second
        // argument and lies under TMPDIR.
        EXPECT_EQ(arguments.substr(0, 6), "-conf\n") << "case=" << c.name;
        EXPECT_EQ(arguments.find(temporary().string() + "/kaventir-dosbox-"), 6u) << arguments;
        EXPECT_EQ(readFile(record() / "directory"), fs::canonical(directory).string() + "\n")
            << "case=" << c.name << ": drive C: is the current directory";
        // The same offset of an hour appears twice in different units: "-3600.000" seconds for
        // libfaketime here, and -3600000 milliseconds in the configuration below. The 1 stands for
        // FAKETIME_DONT_FAKE_MONOTONIC, which is set only together with faketime.
        EXPECT_EQ(readFile(record() / "clock"), c.faketime
                                                    ? "-3600.000 1 " + preload + ":/lib/other.so\n"
                                                    : "@2000-01-01 none /lib/other.so\n")
            << "case=" << c.name;
        EXPECT_EQ(readFile(record() / "drivers"), "dummy dummy\n") << "case=" << c.name;
        const std::string conf = readFile(record() / "dosbox.conf");
        // Looked for as one piece, so the order is checked as well as the lines: C:, then the
        // user's disk, then the change to C:, the clock offset and at last the program with its
        // percent sign doubled.
        EXPECT_NE(
            conf.find("\nmount c .\n" +
                      std::string(c.environment.empty() ? ""
                                                        : "imgmount a \"" + directory.string() +
                                                              "/fat.img\" -t floppy\n") +
                      "c:\n"
                      "set KAVENTIR_CLOCK_OFFSET=-3600000\n"
                      "zorimbel.com -x 100%% two words\n"),
            std::string::npos)
            << conf;
        EXPECT_EQ(conf.find("\nexit"), std::string::npos)
            << "case=" << c.name << ": no exit: the session stays";
        // A captures path set in the configuration would be taken relative
        // to the run's folder, and the screenshots removed with it.
        EXPECT_EQ(conf.find("captures"), std::string::npos) << "case=" << c.name;
        // A line end is put on both sides of the setting, so that it has to be a whole line:
        // "aspect=true" must not be found inside a longer one.
        for (const char* line :
             {"machine=hercules", "scaler=normal2x forced", "aspect=true", "nosound=true",
              "mpu401=none", "mididevice=none", "pcspeaker=false", "language=messages.txt",
              "fullscreen=false", "fullresolution=desktop"})
            EXPECT_NE(conf.find(std::string("\n") + line + "\n"), std::string::npos) << line;
        EXPECT_NE(readFile(record() / "messages.txt").find(":SHELL_STARTUP_BEGIN\n\n.\n"),
                  std::string::npos);
        // The bootstrap, for a disk image in A: alone.
        EXPECT_EQ(fs::exists(record() / Runtime::dosBootstrapName), !c.environment.empty())
            << "case=" << c.name;
        EXPECT_EQ(conf.find("\nmount Y \"" + temporary().string() + "/kaventir-dosbox-") !=
                      std::string::npos,
                  !c.environment.empty())
            << conf;
        // Checked after the start has ended, when the configuration, the messages and the
        // bootstrap must all have gone with their folder.
        EXPECT_TRUE(isEmpty(temporary())) << "case=" << c.name << ": the run's files are removed";
    }
}

// The run's folder is locked while the run lives; a start removes the
// folders of this user's runs that were killed outright (a configuration in
// them, their lock free), and nothing else: not a folder a living run holds,
// not one a run is still setting up, not another user's, not a link.
TEST_F(DosProgramTest, TheNextStartRemovesTheFoldersOfRunsKilledOutright) {
    makeExecutable("zorimbel.com", "\xb4\x4c\xcd\x21");
    // Without flock the script's `||` branch writes "held" whatever the truth is, so the answer
    // counts only where the tool exists.
    const bool canTellTheLock = fs::exists("/usr/bin/flock");
    installTools(
        "/usr/bin/flock -n \"${2%/*}\" true && echo free > \"$record/lock\" || echo held > \"$record/lock\"\n"
        "exit 7");
    const fs::path t = temporary();
    // Makes a run's folder as an earlier start would have left it. `configured` decides whether it
    // has its dosbox.conf, which is how a start tells a finished folder from one still being set
    // up.
    auto runFolder = [&](const std::string& name, bool configured) {
        fs::create_directory(t / name);
        if (configured) writeFile(t / name / "dosbox.conf", "[autoexec]\n");
        writeFile(t / name / "messages.txt", "");
    };
    // Only the first of these may go. The others each miss one condition: a lock that is held, no
    // configuration, another owner, a longer ending than the six characters the others have, a
    // name without the prefix, and a link in place of a folder.
    runFolder("kaventir-dosbox-killed", true);
    runFolder("kaventir-dosbox-living", true);
    runFolder("kaventir-dosbox-before", false);
    runFolder("kaventir-dosbox-other1", true);
    runFolder("kaventir-dosbox-longer-name", true);
    runFolder("target", true);
    fs::create_directory_symlink(t / "target", t / "kaventir-dosbox-link01");
    // Only root can give a folder away. For an ordinary user `other1` stays that user's own and
    // unlocked, so it is removed like the killed one, and the expected list further down follows
    // the same flag.
    const bool root = ::geteuid() == 0;
    if (root && ::chown((t / "kaventir-dosbox-other1").c_str(), 65534, 65534) != 0)
        FAIL() << std::strerror(errno);
    // A living run of another process holds its lock.
    int ready[2], done[2];
    // `ready` tells this process that the lock is taken, and `done` keeps the holder alive until
    // its writing end is closed. O_CLOEXEC keeps programs started meanwhile from inheriting that
    // end, which would stop the holder from seeing it close.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        // A lock belongs to the opened folder, so it has to be taken in a process of its own that
        // stays alive. The answer is sent either way, so the parent does not wait in vain after a
        // failure.
        const int fd = ::open((t / "kaventir-dosbox-living").c_str(), O_RDONLY | O_DIRECTORY);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        [[maybe_unused]] ssize_t ignored = ::write(ready[1], &ok, 1);
        char end;
        // Nothing is ever written to this pipe. The read returns when the parent closes its end,
        // or dies, and the lock goes as the process ends. `_exit` keeps the test framework's own
        // clean-up from running in this copy.
        ignored = ::read(done[0], &end, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char locked = 'n';
    // Closing `done` comes before the wait in this branch, since the holder ends only on that and
    // the wait would otherwise hang.
    if (::read(ready[0], &locked, 1) != 1 || locked != 'y') {
        ::close(done[1]);
        ::waitpid(holder, nullptr, 0);
        FAIL() << "the stand-in for a living run could not take its lock";
    }

    // The holder is let go only after this start is over, so its lock is held all the time the
    // start looks through the folders.
    const runtime_testing::ChildStart run =
        runtime_testing::startInChild("zorimbel.com", {}, environment({"SDL_VIDEODRIVER=dummy"}));
    ::close(done[1]);
    ::close(ready[0]);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(run.status, 7);
    if (canTellTheLock) {
        // A lock held while DOSBox runs is what keeps another start from removing the folder of a
        // run still going on.
        EXPECT_EQ(readFile(record() / "lock"), "held\n")
            << "the run's own folder while DOSBox runs";
    }

    // Both lists are sorted because a directory is read in no particular order. This run's own
    // folder is in neither expectation, so one left behind fails the comparison too.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(t)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{"kaventir-dosbox-before", "kaventir-dosbox-link01",
                                      "kaventir-dosbox-living", "kaventir-dosbox-longer-name",
                                      "target"};
    if (root) expected.push_back("kaventir-dosbox-other1");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // The link has its own entry in the list above; this makes sure that removal did not go
    // through it and empty the folder it points to.
    EXPECT_TRUE(fs::exists(t / "target" / "dosbox.conf")) << "a link's target is left alone";
}

// Where the settings were shown in the program's own window, DOSBox's
// window opens the same way: in its place (SDL 1.2 reads that from its
// environment), or full screen.
TEST_F(DosProgramTest, DosboxOpensWhereTheSettingsWindowWas) {
    makeExecutable("zorimbel.com", "\xb4\x4c\xcd\x21");
    installTools("exit 7");
    struct Case {
        const char* name;
        // Empty means that `setSettingsWindow()` is not called at all, as when the settings were
        // shown in the terminal.
        std::optional<Runtime::SettingsWindow> shownIn;
        std::vector<std::string> environment;
        std::string position;  // SDL_VIDEO_WINDOW_POS as DOSBox gets it; empty: none
        bool fullScreen;
    };
    using Shown = Runtime::SettingsWindow;
    const std::vector<std::string> users = {"SDL_VIDEO_WINDOW_POS=5,6"};
    // The window's place wins over the one the user set, but only when it is known; in the
    // terminal the user's value passes through untouched. Negative coordinates are valid, for a
    // window partly off the screen. In full screen no place is given, although the window reports
    // 0,0 as known.
    const Case cases[] = {
        {"in the terminal", std::nullopt, {}, "", false},
        {"in the terminal, the user's own place", std::nullopt, users, "5,6", false},
        {"in a window", Shown{true, 120, 80, false}, {}, "120,80", false},
        {"in a window, over the user's place", Shown{true, -10, 0, false}, users, "-10,0", false},
        {"in a window whose place is unknown (Wayland)", Shown{false, 0, 0, false}, {}, "", false},
        {"in a window in full screen", Shown{true, 0, 0, true}, {}, "", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(record());
        std::vector<std::string> env = c.environment;
        env.push_back("SDL_VIDEODRIVER=dummy");
        const auto shown = [&] {
            if (c.shownIn) Runtime::setSettingsWindow(*c.shownIn);
        };
        const runtime_testing::ChildStart run =
            runtime_testing::startInChild("zorimbel.com", {}, environment(env), false, {}, shown);
        EXPECT_EQ(run.status, 7) << "case=" << c.name;
        const std::string sdl = readFile(record() / "sdl");
        // Read from the `sdl` record, the entries as DOSBox got them, and not from a shell
        // variable, which would hide how they were passed.
        const std::size_t at = sdl.find("SDL_VIDEO_WINDOW_POS=");
        // 21 is the length of "SDL_VIDEO_WINDOW_POS=". When the name is not found this sum means
        // nothing, and the line below does not use it.
        const std::size_t from = at + 21;
        const std::string position =
            at == std::string::npos ? "" : sdl.substr(from, sdl.find('\n', at) - from);
        EXPECT_EQ(position, c.position) << "case=" << c.name;
        const std::string conf = readFile(record() / "dosbox.conf");
        const std::string fullScreen =
            c.fullScreen ? "\nfullscreen=true\n" : "\nfullscreen=false\n";
        EXPECT_NE(conf.find(fullScreen), std::string::npos) << "case=" << c.name;
    }
}

// libfaketime's two objects in /dev/shm, named after DOSBox's pid, which
// it removes only at a normal exit: they go when DOSBox ends, and after a
// SIGKILL to this process with the run's folder at the next start; an
// object that is not the one DOSBox made stays, whatever its name.
TEST_F(DosProgramTest, LibfaketimesObjectsGoWithTheRunsFolder) {
    makeExecutable("zorimbel.com", "\xb4\x4c\xcd\x21");
    const fs::path shm = "/dev/shm";
    // The order is relied on below: index 0 is the shared memory object and index 1 the semaphore.
    const auto objects = [&](const std::string& pid) {
        return std::vector<fs::path>{shm / ("faketime_shm_" + pid),
                                     shm / ("sem.faketime_sem_" + pid)};
    };
    // A stand-in for DOSBox under libfaketime: the objects made as it
    // starts, before any output, then `then`.
    const auto standIn = [&](const std::string& then) {
        // Simpler than the one from `installTools()`: here `record()` is a plain file that holds
        // nothing but the pid. With `exec` in `then`, the sleeping program keeps the pid the
        // objects are named after.
        makeExecutable(tools() / "dosbox",
                       "#!/bin/sh\n"
                       ": > /dev/shm/faketime_shm_$$\n"
                       ": > /dev/shm/sem.faketime_sem_$$\n"
                       "echo $$ > " +
                           record().string() + "\n" + then + "\n");
        makeExecutable(tools() / "faketime", "#!/bin/sh\nexit 90\n");
    };
    // Counts the lines in the first run folder that has a record, one line for each object; 0
    // until there is one. The typed zero matches what std::count returns, as both returns of a
    // lambda without a declared type must agree.
    const auto recordedLines = [&] {
        for (const auto& e : fs::directory_iterator(temporary()))
            if (fs::exists(e.path() / "faketime-objects")) {
                const std::string text = readFile(e.path() / "faketime-objects");
                return std::count(text.begin(), text.end(), '\n');
            }
        return std::ptrdiff_t{0};
    };
    // Whatever the outcome, the test's own objects go.
    struct Made : std::vector<fs::path> {
        // Runs on the way out of the test, also when an assertion leaves it early. /dev/shm is
        // shared by the whole machine, so nothing may stay there. Errors are ignored because some
        // of the objects are already gone by design.
        ~Made() {
            std::error_code ignored;
            for (const fs::path& p : *this) fs::remove(p, ignored);
        }
    } made;

    // DOSBox ends: its objects go with the run.
    standIn("exit 7");
    runtime_testing::ChildStart run =
        runtime_testing::startInChild("zorimbel.com", {}, environment({"SDL_VIDEODRIVER=dummy"}));
    EXPECT_EQ(run.status, 7);
    // `stoi` stops at the line end behind the pid, and `to_string` gives back the bare number for
    // the name. The paths are noted in `made` before they are checked, so a leftover is still
    // cleared away.
    for (const fs::path& p : objects(std::to_string(std::stoi(readFile(record()))))) {
        made.push_back(p);
        EXPECT_FALSE(fs::exists(p)) << p << ": left after DOSBox ended";
    }
    EXPECT_TRUE(isEmpty(temporary()));

    // This process killed outright once the objects are recorded: DOSBox
    // dies with it, the objects and the run's folder stay.
    standIn("exec /bin/sleep 30");
    // Both names carry this test's own pid, so that runs of the test side by side do not meet in
    // /dev/shm.
    const fs::path victim = shm / ("kaventir-test-victim-" + std::to_string(::getpid()));
    const fs::path sameShape = shm / ("faketime_shm_" + std::to_string(::getpid()));
    run = runtime_testing::startInChild(
        "zorimbel.com", {}, environment({"SDL_VIDEODRIVER=dummy"}), false, [&](pid_t child) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The kill has to come after both objects are on record; sooner, there would be
            // nothing for the next start to go by. The deadline keeps a start that records nothing
            // from hanging the test. SIGKILL cannot be caught, so none of the program's clean-up
            // runs.
            while (recordedLines() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(child, SIGKILL);
        });
    EXPECT_EQ(run.status, -1) << "killed";
    const pid_t dosbox = std::stoi(readFile(record()));
    const std::vector<fs::path> left = objects(std::to_string(dosbox));
    made.insert(made.end(), left.begin(), left.end());
    for (const fs::path& p : left) EXPECT_TRUE(fs::exists(p)) << p;
    // Stops the test here if the record is not complete, as everything below rests on it.
    ASSERT_EQ(recordedLines(), 2);
    // What the program did not make: the semaphore made again under its
    // name by another process (the pid reused), an object of the same shape
    // for another pid, and one of another name whose identity the record
    // names as well.
    fs::remove(left[1]);
    writeFile(left[1], "another's");
    writeFile(sameShape, "another's");
    writeFile(victim, "another's");
    made.insert(made.end(), {sameShape, victim});
    // The victim's true device and inode are appended to the record in its own format: name,
    // device, inode. The identity therefore matches, and only the check of the name can keep the
    // object from being removed.
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    for (const auto& e : fs::directory_iterator(temporary()))
        std::ofstream(e.path() / "faketime-objects", std::ios::app)
            << victim.filename().string() << " " << st.st_dev << " " << st.st_ino << "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Signal 0 sends nothing and only asks whether the process exists. An ended process still
    // counts until it has been reaped, which is why this is polled for up to five seconds.
    while (::kill(dosbox, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(::kill(dosbox, 0), 0) << "DOSBox outlived this process";

    // The next start removes the killed run's folder, and with it the
    // object the record names that is still DOSBox's.
    standIn("exit 7");
    run = runtime_testing::startInChild("zorimbel.com", {}, environment({"SDL_VIDEODRIVER=dummy"}));
    EXPECT_EQ(run.status, 7);
    EXPECT_TRUE(isEmpty(temporary()));
    EXPECT_FALSE(fs::exists(left[0])) << "the killed run's shared memory object";
    // Each of the three fails one test: the semaphore has the right name but another identity, the
    // object of the same shape is not on record, and the victim is on record under a name that is
    // not libfaketime's for that pid.
    for (const fs::path& p : {left[1], sameShape, victim})
        EXPECT_TRUE(fs::exists(p)) << p << ": not the program's, removed";
}

// The start when DOSBox cannot take the program, or lacks what it needs:
// the lines and status 255, and no DOSBox started.
TEST_F(DosProgramTest, WhenDosboxCannotTakeTheProgramTheStartFailsWithAReason) {
    // One server that answers and one that accepts but stays silent. Both live through all the
    // cases, so their display numbers can be built into the table.
    const FakeXServer x;
    const FakeXServer hung(fake_display::Conduct::silent);
    // clang-format off
    const std::string elf = "\x7f" "ELF\x02\x01\x01";
    // clang-format on
    const std::string image = "\xb4\x4c\xcd\x21";
    const std::string graphical = "start KAVENTIR in a graphical session";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        // The word "garbage" is a mark and not a script: that case gets a file that may be
        // executed but has no format the kernel knows, so the failure comes from the start itself
        // and not from looking for DOSBox.
        std::string dosbox;  // the stand-in's script; empty: none
        // The one field that says what is expected to happen; the loop derives the status and the
        // presence of the record from it.
        std::string output;  // "\n" alone: DOSBox started
        std::string program = "zorimbel.com";
        std::string drivers = "dummy dummy\n";
    };
    const std::string garbage = "\x01\x02\x03\x04 no program";
    // With SDL's driver unset, empty or x11 the X server has to answer; with dummy named no
    // display is needed. When both DOSBox and a display are missing, one line names the two
    // together. A file that is no DOS program gets the plain format error with no advice. Refused
    // arguments and drives give their own reason without the format error in front.
    const Case cases[] = {
        {"X display",
         image,
         {},
         {"DISPLAY=" + x.display()},
         "exit 0",
         "\n",
         "zorimbel.com",
         "dummy x11\n"},
        {"X display and SDL's X driver named",
         image,
         {},
         {"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=x11"},
         "exit 0",
         "\n",
         "zorimbel.com",
         "dummy x11\n"},
        {"X display and SDL's driver set empty",
         image,
         {},
         {"SDL_VIDEODRIVER=", "DISPLAY=" + x.display()},
         "exit 0",
         "\n",
         "zorimbel.com",
         "dummy x11\n"},
        {"SDL driver named", image, {}, {"SDL_VIDEODRIVER=dummy"}, "exit 0", "\n"},
        {"an X display without a server",
         image,
         {},
         {"DISPLAY=" + x.silentDisplay()},
         "exit 0",
         "\nbad program format\nzorimbel.com is a DOS program: DISPLAY=" + x.silentDisplay() +
             ": no X server at /tmp/.X11-unix/X" + x.silentDisplay().substr(1) + "\n"},
        {"an X server that never answers",
         image,
         {},
         {"DISPLAY=" + hung.display()},
         "exit 0",
         "\nbad program format\nzorimbel.com is a DOS program: DISPLAY=" + hung.display() +
             ": the X server at /tmp/.X11-unix/X" + hung.display().substr(1) +
             " did not answer within a second\n"},
        {"SDL's X driver without an X server",
         image,
         {},
         {"SDL_VIDEODRIVER=x11"},
         "exit 0",
         "\nbad program format\nzorimbel.com is a DOS program: " + graphical + "\n"},
        {"Wayland alone",
         image,
         {},
         {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/run"},
         "exit 0",
         "\nbad program format\nzorimbel.com is a DOS program: DOSBox needs an X display (DISPLAY), not Wayland "
         "alone\n"},
        {"no display",
         image,
         {},
         {"DISPLAY=", "TERM=xterm"},
         "exit 0",
         "\nbad program format\nzorimbel.com is a DOS program: " + graphical + "\n"},
        {"no dosbox",
         image,
         {},
         {"SDL_VIDEODRIVER=dummy"},
         "",
         "\nbad program format\nzorimbel.com is a DOS program: install dosbox\n"},
        {"neither",
         image,
         {},
         {},
         "",
         "\nbad program format\nzorimbel.com is a DOS program: install dosbox and " + graphical +
             "\n"},
        {"a Linux program", elf, {}, {"SDL_VIDEODRIVER=dummy"}, "exit 0", "\nbad program format\n"},
        {"an argument DOS cannot take",
         image,
         {"a>b"},
         {"SDL_VIDEODRIVER=dummy"},
         "exit 0",
         "\ncannot hand the arguments to DOS: an argument holds <, > or |\n"},
        {"a drive that is missing",
         image,
         {},
         {"SDL_VIDEODRIVER=dummy", "KAVENTIR_DRIVE_A=disk.img"},
         "exit 0",
         "\nKAVENTIR_DRIVE_A: disk.img: No such file or directory\n"},
        {"a drive DOSBox cannot take",
         image,
         {},
         {"SDL_VIDEODRIVER=dummy", "KAVENTIR_DRIVE_D=say \"hi\""},
         "exit 0",
         "\nKAVENTIR_DRIVE_D: DOSBox cannot take a name holding \"\n"},
        {"a dosbox that cannot be started",
         image,
         {},
         {"SDL_VIDEODRIVER=dummy"},
         "garbage",
         "\nbad program format\n"},
        {"in a folder below",
         image,
         {},
         {"SDL_VIDEODRIVER=dummy"},
         "exit 0",
         "\n",
         "sub/zorimbel.com"},
        {"outside the current directory",
         image,
         {},
         {"SDL_VIDEODRIVER=dummy"},
         "exit 0",
         "\nbad program format\nzorimbel.com is a DOS program outside the current directory\n",
         (directory / "zorimbel.com").string()},
    };
    for (const Case& c : cases) {
        // Clears the record, the tools and the last program together, so the folders have to be
        // made anew. A case without a `dosbox` script then has an empty PATH folder.
        emptyDirectory();
        makeFolders();
        fs::create_directory("sub");
        // Exists, so that the drive case is refused for the quote in its name and not for a
        // missing folder.
        fs::create_directory("say \"hi\"");
        if (c.dosbox == "garbage") {
            makeExecutable(tools() / "dosbox", garbage);
            makeExecutable(tools() / "faketime", "#!/bin/sh\nexit 90\n");
        } else if (!c.dosbox.empty()) {
            installTools(c.dosbox);
        }
        makeExecutable(c.program, c.bytes);
        const runtime_testing::ChildStart run =
            runtime_testing::startInChild(c.program, c.arguments, environment(c.environment));
        EXPECT_EQ(run.output, c.output) << "case=" << c.name;
        const bool started = c.output == "\n";
        EXPECT_EQ(run.status, started ? 0 : 255) << "case=" << c.name;
        EXPECT_EQ(fs::exists(record()), started) << "case=" << c.name;
        if (started) {
            EXPECT_EQ(readFile(record() / "drivers"), c.drivers) << "case=" << c.name;
            // `drivers` holds the audio driver, a blank and the video driver with a line end. The
            // part after the blank keeps that line end, so it also closes the last line of the
            // text expected below.
            const std::string video = c.drivers.substr(c.drivers.find(' ') + 1);
            EXPECT_EQ(readFile(record() / "sdl"),
                      "SDL_AUDIODRIVER=" + c.drivers.substr(0, c.drivers.find(' ')) +
                          "\nSDL_VIDEODRIVER=" + video)
                << "case=" << c.name << ": one entry of each, the one SDL reads";
            if (c.program.find('/') != std::string::npos) {
                EXPECT_NE(readFile(record() / "dosbox.conf").find("\nsub\\zorimbel.com\n"),
                          std::string::npos)
                    << "case=" << c.name << ": DOS names folders with a backslash";
            }
        }
        EXPECT_TRUE(isEmpty(temporary())) << "case=" << c.name << ": no files left for DOSBox";
    }
}

// The display is checked once per start, whatever the check finds: a
// display that is slow to answer costs its wait once.
TEST_F(DosProgramTest, TheDisplayIsCheckedOncePerStart) {
    // Not const, unlike the servers in the test before, because `connectionsTaken()` moves its
    // mark forward.
    FakeXServer x;
    makeExecutable("zorimbel.com", "\xb4\x4c\xcd\x21");
    struct Case {
        const char* name;
        bool dosbox;
        std::string output;
    };
    const Case cases[] = {
        {"DOSBox starts", true, "\n"},
        {"DOSBox is not installed", false,
         "\nbad program format\nzorimbel.com is a DOS program: install dosbox\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(record());
        fs::remove_all(tools());
        fs::create_directories(tools());
        if (c.dosbox) installTools("exit 0");
        // The result is dropped on purpose: the call sets the mark, so that the count after the
        // start holds that start alone.
        x.connectionsTaken();
        const runtime_testing::ChildStart run = runtime_testing::startInChild(
            "zorimbel.com", {}, environment({"DISPLAY=" + x.display()}));
        EXPECT_EQ(run.output, c.output) << "case=" << c.name;
        EXPECT_EQ(fs::exists(record()), c.dosbox) << "case=" << c.name;
        // One connection in both cases. The display is looked at even when DOSBox is missing,
        // since the message has to name all that is lacking, and building that message must not
        // look a second time.
        EXPECT_EQ(x.connectionsTaken(), 1) << "case=" << c.name;
    }
}

// How DOSBox's end becomes this process's: its status, the error its log
// names, the signal that killed it; a signal to this process ends DOSBox
// within a second, even one that ignores SIGTERM or an X server that stalls
// while the phosphor's keys wait for DOSBox's window, and the run's files go.
TEST_F(DosProgramTest, DosboxEndsWithThisProcessAndItsEndIsTold) {
    makeExecutable("zorimbel.com", "\xb4\x4c\xcd\x21");
    // Goes through the connection setup and stalls later, so the start gets past its display check
    // and the signal arrives while this process is waiting for the server.
    const FakeXServer stalling(fake_display::Conduct::xStallsAtWindow);
    const std::vector<std::string> dummy = {"SDL_VIDEODRIVER=dummy"};
    struct Case {
        const char* name;
        std::string dosbox;
        int signal;  // sent to this process once DOSBox runs; 0: none
        int status;
        std::string output;
        std::vector<std::string> environment;
    };
    // A death by signal is told as 128 plus its number, as shells do: SIGTERM is 15 and gives 143.
    // The case with an error of its own ends with status 0 as far as the script goes; the line
    // "Exit to error:" in the log is what turns it into 255. An ignored SIGTERM stays ignored
    // across `exec`, so that sleep can be ended only by something stronger.
    const Case cases[] = {
        {"its own status", "exit 3", 0, 3, "\n", dummy},
        {"an error of its own",
         "echo 'Exit to error: Can'\\''t init SDL No available video device'", 0, 255,
         "\nDOSBox ended on an error: Can't init SDL No available video device\n", dummy},
        {"killed", "kill -SEGV $$", 0, 128 + SIGSEGV,
         "\nDOSBox ended by a signal: Segmentation fault\n", dummy},
        {"SIGTERM to this process", "exec /bin/sleep 30", SIGTERM, 128 + SIGTERM, "\n", dummy},
        {"SIGUSR1 to this process", "exec /bin/sleep 30", SIGUSR1, 128 + SIGUSR1, "\n", dummy},
        {"SIGHUP, DOSBox deaf to SIGTERM", "trap '' TERM; exec /bin/sleep 30", SIGHUP, 128 + SIGHUP,
         "\n", dummy},
        {"SIGTERM while the X server stalls at a window",
         "exec /bin/sleep 30",
         SIGTERM,
         128 + SIGTERM,
         "\n",
         {"DISPLAY=" + stalling.display(), "KAVENTIR_MONITOR=amber"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(record());
        installTools(c.dosbox);
        double seconds = 0;
        pid_t dosbox = -1;
        // The function runs beside the child and measures how long it takes to end after the
        // signal. `dosbox` and `seconds` are taken by reference and read after the start has
        // returned.
        const runtime_testing::ChildStart run = runtime_testing::startInChild(
            "zorimbel.com", {}, environment(c.environment), false, [&](pid_t child) {
                if (c.signal == 0) return;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!fs::exists(record() / "pid") && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The file exists a moment before the number is in it, and `stoi` throws on empty
                // text. The pause covers that and gives the script time to reach its `trap` or
                // `exec`.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                dosbox = std::stoi(readFile(record() / "pid"));
                const auto sent = std::chrono::steady_clock::now();
                ::kill(child, c.signal);
                // Waited for a few seconds at most: one that does not end is
                // killed, and DOSBox with it.
                siginfo_t ended{};
                const auto id = static_cast<id_t>(child);
                // WNOWAIT leaves the ended child to be reaped by `startInChild()`, which needs its
                // status. With WNOHANG the call also returns 0 when nothing has ended yet, and
                // `si_pid` still 0 tells the two apart.
                while (::waitid(P_PID, id, &ended, WEXITED | WNOWAIT | WNOHANG) == 0 &&
                       ended.si_pid == 0 &&
                       std::chrono::steady_clock::now() < sent + std::chrono::seconds(5))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
                if (ended.si_pid == 0) ::kill(child, SIGKILL);
            });
        EXPECT_EQ(run.status, c.status) << "case=" << c.name;
        EXPECT_EQ(run.output, c.output) << "case=" << c.name;
        EXPECT_TRUE(isEmpty(temporary())) << "case=" << c.name << ": the run's files are removed";
        if (c.signal == 0) continue;
        EXPECT_LT(seconds, 1.0) << "case=" << c.name;
        // The order of the three matters: `errno` means something only right after a failed kill,
        // and a pid of -1 would address every process. ESRCH says that the process is gone and
        // also reaped, not merely that it may not be signalled.
        EXPECT_TRUE(dosbox > 0 && ::kill(dosbox, 0) != 0 && errno == ESRCH)
            << "case=" << c.name << ": DOSBox outlived this process";
    }
}

// A display of the program's own (its window) goes before DOSBox runs, and
// the lines after it go to standard output.
TEST_F(DosProgramTest, TheDisplayIsLetGoOfBeforeDosboxRunsBesideThisProcess) {
    makeExecutable("zorimbel.com", "\xb4\x4c\xcd\x21");
    // Both choices produce a line to follow: no faketime gives one before DOSBox starts, and the
    // error in the log gives one after it has ended.
    installTools("test -d \"$record\" && echo 'Exit to error: no window'", false);
    const runtime_testing::ChildStart run = runtime_testing::startInChild(
        "zorimbel.com", {}, environment({"SDL_VIDEODRIVER=dummy"}), false, {}, [] {
            // The prefix shows which function printed the line. `letGo` puts another function in
            // this place, so a line printed after the window has closed can only come out as
            // "output:".
            Display::shown.lineAfterScreen = [](const std::string& line) {
                std::fputs(("window: " + line + "\n").c_str(), stdout);
            };
            Display::shown.letGo = [] {
                std::fputs("window closed\n", stdout);
                Display::shown.lineAfterScreen = [](const std::string& line) {
                    std::fputs(("output: " + line + "\n").c_str(), stdout);
                };
            };
        });
    // The order is the point: the remark about faketime still reaches the window, the window
    // closes before DOSBox runs, and DOSBox's error goes to standard output.
    EXPECT_EQ(run.output,
              "\nwindow: faketime is not installed: the DOS clock keeps the host's time\n"
              "window closed\n"
              "output: DOSBox ended on an error: no window\n");
    EXPECT_EQ(run.status, 255);
}

// The bootstrap the program carries is the one dos/bootstrap.asm assembles to.
TEST_F(DosProgramTest, TheBootstrapIsTheOneItsSourceAssemblesTo) {
    if (!fs::exists(MELQUARD_DOS_BOOTSTRAP))
        GTEST_SKIP() << "nasm is not installed (./test.sh installs it)";
    const std::string built = readFile(MELQUARD_DOS_BOOTSTRAP);
    std::string bytes;
    // Read as unsigned: a plain char above 0x7F may be negative and would print as 0xFFFFFFB4
    // instead of 0xB4. One entry such as "0xB4, " takes six characters and the closing zero, which
    // fits the eight of `text`.
    for (unsigned char b : built) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X, ", b);
        bytes += text;
    }
    // Compared byte for byte with the freshly assembled file. On a difference the message holds
    // the new bytes, ready to be pasted as an initializer list.
    EXPECT_EQ(Runtime::dosBootstrapProgram(), built)
        << "put these bytes into src/runtime/dos_bootstrap.cpp:\n"
        << bytes;
}

}  // namespace
