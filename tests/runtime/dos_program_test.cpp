// DOS program images, which Linux refuses, started in DOSBox instead.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/child_start.h"
#include "runtime/dos_program.h"
#include "runtime/dosbox.h"
#include "runtime/runtime_support.h"

namespace {

using services_testing::ServicesTest;
namespace fs = std::filesystem;

// An MZ header of 64 bytes whose e_lfanew points at `newHeader` behind it.
std::string exeWith(const std::string& newHeader, std::uint32_t lfanew = 0x40) {
    std::string bytes(64, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<char>(lfanew >> (8 * i));
    return bytes + newHeader + std::string(64, '\x90');
}

class DosProgramTest : public ServicesTest {
protected:
    // Folders for PATH and TMPDIR inside the test's directory.
    fs::path tools() const { return directory / "tools"; }
    fs::path temporary() const { return directory / "tmp"; }
    void makeFolders() const {
        for (const fs::path& p : {tools(), temporary()}) fs::create_directory(p);
    }
    void SetUp() override {
        ServicesTest::SetUp();
        makeFolders();
    }
    // Stand-ins for DOSBox and faketime that record how they were started.
    void installTools(bool withFaketime) const {
        makeExecutable(tools() / "dosbox",
                       "#!/bin/sh\n"
                       "record=" + directory.string() + "/dosbox\n"
                       "/bin/mkdir \"$record\"\n"
                       "printf '%s\\n' \"$@\" > \"$record/arguments\"\n"
                       "pwd > \"$record/directory\"\n"
                       "echo \"${FAKED-none} ${FAKETIME_DONT_FAKE_MONOTONIC-none}\" > \"$record/clock\"\n"
                       "echo \"$SDL_AUDIODRIVER\" > \"$record/audio\"\n"
                       "/bin/cp \"$2\" \"$record/dosbox.conf\"\n"
                       "/bin/cp \"${2%/*}/messages.txt\" \"$record/messages.txt\"\n"
                       "echo 'DOSBox chatter'; echo 'more chatter' >&2\n"
                       "exit 7\n");
        if (withFaketime) {
            makeExecutable(tools() / "faketime",
                           "#!/bin/sh\n"
                           "[ \"$1\" = -f ] || exit 90\n"
                           "FAKED=$2; export FAKED; shift 2; exec \"$@\"\n");
        }
    }
    std::vector<std::string> environment(std::vector<std::string> more) const {
        more.push_back("PATH=" + tools().string());
        more.push_back("TMPDIR=" + temporary().string());
        return more;
    }
    static bool isEmpty(const fs::path& folder) { return fs::is_empty(folder); }
};

TEST_F(DosProgramTest, TellsDosProgramImagesFromOthers) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        bool dos;
    };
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
        {"ELF program", "prog.com", "\x7f" "ELF\x02\x01\x01", false},
        {"script", "prog.com", "#!/bin/sh\n", false},
        {"text without #!", "prog.com", "echo hello\n", true},
        {"memory image under another ending", "prog.bin", "\xb4\x4c\xcd\x21", false},
    };
    for (const Case& c : cases) {
        emptyDirectory();
        writeFile(c.file, c.bytes);
        EXPECT_EQ(SystemServices::isDosProgramImage(c.file), c.dos) << "case=" << c.name;
    }
    fs::create_directory("dir.com");
    EXPECT_FALSE(SystemServices::isDosProgramImage("dir.com"));
    EXPECT_FALSE(SystemServices::isDosProgramImage("missing.com"));
}

TEST_F(DosProgramTest, TheArgumentsBecomeTheCommandTailOfABatchFileLine) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string line;
        std::string refusal;
    };
    const std::string refusedRedirection = "cannot hand the arguments to DOS: an argument holds <, > or |";
    const std::string refusedControl =
        "cannot hand the arguments to DOS: an argument holds a control character";
    const std::string refusedLength =
        "cannot hand the arguments to DOS: the command tail is over 126 characters";
    const Case cases[] = {
        {"none", {}, "ZORIMBEL.COM", ""},
        {"two, one with a blank", {"-x", "two words"}, "ZORIMBEL.COM -x two words", ""},
        {"percent signs doubled", {"100%", "%PATH%", "%1"}, "ZORIMBEL.COM 100%% %%PATH%% %%1", ""},
        {"other DOS punctuation", {"/c", "a=b;c,d", "\"q\"", "&", "^"},
         "ZORIMBEL.COM /c a=b;c,d \"q\" & ^", ""},
        {"126 characters", {std::string(125, 'a')}, "ZORIMBEL.COM " + std::string(125, 'a'), ""},
        {"126 characters with %", {std::string(124, 'a') + "%"},
         "ZORIMBEL.COM " + std::string(124, 'a') + "%%", ""},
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
        std::string refusal = "left over";
        const std::string tail = SystemServices::dosCommandTail(c.arguments, refusal);
        EXPECT_EQ(refusal, c.refusal) << "case=" << c.name;
        // A refused tail is empty; a taken one becomes DOSBox's batch line.
        const std::string line =
            refusal.empty() ? SystemServices::DosboxText::batchLine("ZORIMBEL.COM" + tail) : tail;
        EXPECT_EQ(line, c.line) << "case=" << c.name;
    }
}

TEST_F(DosProgramTest, TheClockOffsetReadsAsLibfaketimeTakesIt) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "+0.000"},         {5, "+0.005"},           {-5, "-0.005"},
        {-2000, "-2.000"},     {123456, "+123.456"},    {-86399999, "-86399.999"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(SystemServices::DosboxText::fakeTimeOffset(ms), text) << "offset=" << ms;
}

// The real start in a child process, with stand-ins for DOSBox and
// faketime: the shell that runs DOSBox, the configuration it gets, and the
// removal of the run's files.
TEST_F(DosProgramTest, ADosProgramRunsInDosboxInItsPlace) {
    makeExecutable("zorimbel.com", "\xb4\x4c\xcd\x21");
    struct Case {
        const char* name;
        bool faketime;
        std::string output;
        std::string clock;
    };
    const Case cases[] = {
        {"under faketime", true, "\n", "-3600.000 1\n"},
        {"without faketime", false,
         "\nfaketime is not installed: the DOS clock keeps the host's time\n", "none none\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(tools() / "faketime");
        fs::remove_all(directory / "dosbox");
        installTools(c.faketime);
        const services_testing::ChildStart run = services_testing::startInChild(
            "ZORIMBEL.COM", {"-x", "100%", "two words"},
            environment({"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=pulse"}));
        EXPECT_EQ(run.status, 7) << "case=" << c.name << ": DOSBox's status";
        EXPECT_EQ(run.output, c.output) << "case=" << c.name << ": DOSBox's chatter stays off";
        const fs::path record = directory / "dosbox";
        const std::string arguments = readFile(record / "arguments");
        EXPECT_EQ(arguments.substr(0, 6), "-conf\n") << "case=" << c.name;
        EXPECT_EQ(arguments.find(temporary().string() + "/kaventir-dosbox-"), 6u) << arguments;
        EXPECT_EQ(readFile(record / "directory"), fs::canonical(directory).string() + "\n")
            << "case=" << c.name << ": drive C: is the current directory";
        EXPECT_EQ(readFile(record / "clock"), c.clock) << "case=" << c.name;
        EXPECT_EQ(readFile(record / "audio"), "dummy\n") << "case=" << c.name;
        const std::string conf = readFile(record / "dosbox.conf");
        EXPECT_NE(conf.find("\n[autoexec]\n"
                            "@echo off\n"
                            "mount c .\n"
                            "c:\n"
                            "set KAVENTIR_CLOCK_OFFSET=-3600000\n"
                            "zorimbel.com -x 100%% two words\n"
                            "exit\n"),
                  std::string::npos)
            << conf;
        for (const char* quiet : {"nosound=true", "mpu401=none", "mididevice=none",
                                  "pcspeaker=false", "language=messages.txt"})
            EXPECT_NE(conf.find(std::string("\n") + quiet + "\n"), std::string::npos) << quiet;
        EXPECT_NE(readFile(record / "messages.txt").find(":SHELL_STARTUP_BEGIN\n\n.\n"),
                  std::string::npos);
        EXPECT_TRUE(isEmpty(temporary())) << "case=" << c.name << ": the run's files are removed";
    }
}

// The start through the seam: what the hand-over does when DOSBox cannot
// take the program, and that nothing but a DOS image goes to DOSBox.
TEST_F(DosProgramTest, WhenDosboxCannotTakeTheProgramTheStartFailsWithAReason) {
    const std::string elf = "\x7f" "ELF\x02\x01\x01";
    const std::string image = "\xb4\x4c\xcd\x21";
    const std::string graphical = "start KAVENTIR in a graphical session";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        bool dosbox;
        int shellError;  // 0: the shell starts
        std::string output;
        std::string program = "zorimbel.com";
    };
    const Case cases[] = {
        {"X display", image, {}, {"DISPLAY=:0"}, true, 0, "\n"},
        {"Wayland display", image, {}, {"WAYLAND_DISPLAY=wayland-0"}, true, 0, "\n"},
        {"SDL driver named", image, {}, {"SDL_VIDEODRIVER=dummy"}, true, 0, "\n"},
        {"no display", image, {}, {"DISPLAY=", "TERM=xterm"}, true, 0,
         "\nbad program format\nzorimbel.com is a DOS program: " + graphical + "\n"},
        {"no dosbox", image, {}, {"DISPLAY=:0"}, false, 0,
         "\nbad program format\nzorimbel.com is a DOS program: install dosbox\n"},
        {"neither", image, {}, {}, false, 0,
         "\nbad program format\nzorimbel.com is a DOS program: install dosbox and " + graphical +
             "\n"},
        {"a Linux program", elf, {}, {"DISPLAY=:0"}, true, 0, "\nbad program format\n"},
        {"an argument DOS cannot take", image, {"a>b"}, {"DISPLAY=:0"}, true, 0,
         "\ncannot hand the arguments to DOS: an argument holds <, > or |\n"},
        {"the shell cannot start", image, {}, {"DISPLAY=:0"}, true, ENOMEM, "\nnot enough memory\n"},
        {"in a folder below", image, {}, {"DISPLAY=:0"}, true, 0, "\n", "sub/zorimbel.com"},
        {"outside the current directory", image, {}, {"DISPLAY=:0"}, true, 0,
         "\nbad program format\nzorimbel.com is a DOS program outside the current directory\n",
         (directory / "zorimbel.com").string()},
    };
    for (const Case& c : cases) {
        emptyDirectory();
        makeFolders();
        if (c.dosbox) installTools(true);
        fs::create_directory("sub");
        makeExecutable(c.program, c.bytes);
        SystemServices::setProgramContext(c.arguments, environment(c.environment));
        int calls = 0;
        std::vector<std::string> shell;
        SystemServices::host.releaseDisplay = [] { std::fputs("\n", stdout); };
        SystemServices::host.execute = [&](const std::string&, const std::vector<std::string>& argv,
                                           const std::vector<std::string>&) {
            errno = ++calls == 1 ? ENOEXEC : c.shellError;
            if (calls == 1 || c.shellError != 0) return;
            shell = argv;
            throw SystemServices::ProgramExit{0};
        };
        testing::internal::CaptureStdout();
        const std::optional<int> status =
            runToEnd([&c] { SystemServices::startProgram(c.program); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << "case=" << c.name;
        const bool started = c.output == "\n";
        EXPECT_EQ(status, started ? 0 : 255) << "case=" << c.name;
        if (started) {
            ASSERT_GE(shell.size(), 5u) << "case=" << c.name;
            EXPECT_EQ(shell[0], "/bin/sh") << "case=" << c.name;
            EXPECT_NE(std::find(shell.begin(), shell.end(), (tools() / "dosbox").string()), shell.end())
                << "case=" << c.name;
            if (c.program.find('/') != std::string::npos) {
                EXPECT_NE(readFile(fs::path(shell[4]) / "dosbox.conf").find("\nsub\\zorimbel.com\n"),
                          std::string::npos)
                    << "case=" << c.name << ": DOS names folders with a backslash";
            }
            // The run's folder lies in TMPDIR, where the shell removes it.
            EXPECT_EQ(fs::path(shell[4]).parent_path(), temporary()) << "case=" << c.name;
            fs::remove_all(shell[4]);
        }
        EXPECT_TRUE(isEmpty(temporary())) << "case=" << c.name << ": no files left for DOSBox";
    }
}

}  // namespace
