// The start of another program in place of this one, and the end.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ground/display.h"
#include "runtime/child_start.h"
#include "runtime/runtime_support.h"

namespace {

using runtime_testing::RuntimeTest;
using Runtime::HostCall;
namespace fs = std::filesystem;

// Snapshot of what the program had done by the moment it handed over to another one. The replaced
// host call fills it, and the test compares it afterwards. The defaults are the failing answers:
// the terminal not yet released and file 2 still open, so a start that never reaches the host call
// cannot pass those checks.
struct Started {
    std::string path;
    std::vector<std::string> argv;
    std::vector<std::string> envp;
    bool terminalReleasedFirst = false;
    int row = 0, column = 0;
    bool fileOpen = true;
    std::string fileContent;
};

// Tests swap the host's execute call and the display's release hook for lambdas, so a start can be
// watched without replacing the test process. Only the test of the real start goes through a child
// process instead.
class StartTest : public RuntimeTest {
protected:
    Started started;
    // Set by the release hook and copied into the snapshot at the start, which turns the order of
    // the two events into a value that can be checked.
    bool released = false;

    // A start that records what it was given and ends like the real one.
    void recordStarts() {
        Display::shown.release = [this] { released = true; };
        Runtime::host.execute = [this](const std::string& path,
                                       const std::vector<std::string>& argv,
                                       const std::vector<std::string>& envp) {
            started.path = path;
            started.argv = argv;
            started.envp = envp;
            started.terminalReleasedFirst = released;
            started.row = Console::state.row;
            started.column = Console::state.column;
            // Both file checks must happen here, inside the start. Looking only after the
            // program's end could not tell whether the file was closed and its text written before
            // the handover.
            started.fileOpen = Runtime::isOpen(2);
            started.fileContent = readFile("AUTOFIG.DAT");
            throw Runtime::ProgramExit{42};
        };
    }
};

// The clock stands at 12:00:00 and is set to 11:59:58, two seconds back, so the offset handed on
// is -2000 milliseconds. It replaces the inherited value 5 instead of standing beside it, and
// follows the other variables, which keep their order. The name given in capitals arrives in the
// spelling found on disk, also as argv[0].
TEST_F(StartTest, TheStartClosesFilesReleasesTheTerminalAndHandsOnArgumentsAndClock) {
    makeExecutable("zorimbel.com", "#!/bin/sh\n");
    recordStarts();
    Runtime::setProgramContext({"-a", "two words"},
                               {"HOME=/root", "KAVENTIR_CLOCK_OFFSET=5", "TERM=xterm"});
    setClock(12, 0, 0);
    Runtime::setTimeOfDay("11:59:58");
    Runtime::openForOutput(2, "AUTOFIG.DAT");
    Runtime::writeTextLine(2, "line");
    Console::moveTo(7, 30);
    Step::current = 29698;
    EXPECT_EQ(runToEnd([] { Runtime::startProgram("ZORIMBEL.COM"); }), 42);
    EXPECT_EQ(started.path, "zorimbel.com");
    EXPECT_EQ(started.argv, (std::vector<std::string>{"zorimbel.com", "-a", "two words"}));
    EXPECT_EQ(started.envp, (std::vector<std::string>{"HOME=/root", "TERM=xterm",
                                                      "KAVENTIR_CLOCK_OFFSET=-2000"}));
    EXPECT_TRUE(started.terminalReleasedFirst);
    EXPECT_EQ(started.row, 8) << "a line end before the start";
    EXPECT_EQ(started.column, 1);
    EXPECT_FALSE(started.fileOpen);
    EXPECT_EQ(started.fileContent, "line\r\n") << "buffers written before the start";
    EXPECT_EQ(Console::state.adapterResets, 0) << "no error on the way";
}

TEST_F(StartTest, AFailedHandOverNamesItsCauseAndEndsWith255) {
    // A Linux program, which no other start stands in for when Linux fails it.
    // clang-format off
    makeExecutable("zorimbel.com", "\x7f" "ELF\x02\x01\x01");
    // clang-format on
    struct Case {
        const char* name;
        int cause;
        const char* line;
    };
    const Case cases[] = {
        {"ENOMEM", ENOMEM, "not enough memory\n"},
        {"E2BIG", E2BIG, "bad environment\n"},
        {"ENOEXEC", ENOEXEC, "bad program format\n"},
        {"EACCES (other)", EACCES, "bad program format\n"},
    };
    for (const Case& c : cases) {
        // The flag belongs to the fixture, so without this reset the first case's release would
        // satisfy the later ones.
        released = false;
        Display::shown.release = [this] { released = true; };
        // The shell's next line lands below the screen and the lines after it.
        Display::shown.endBelowScreen = [] { std::fputs("[shell]", stdout); };
        Runtime::host.execute = [&c](const std::string&, const std::vector<std::string>&,
                                     const std::vector<std::string>&) { errno = c.cause; };
        testing::internal::CaptureStdout();
        const std::optional<int> status = runToEnd([] { Runtime::startProgram("zorimbel.com"); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.line) + "[shell]")
            << "case=" << c.name;
        EXPECT_EQ(status, 255) << "case=" << c.name;
        EXPECT_TRUE(released) << "case=" << c.name;
    }
}

TEST_F(StartTest, AProgramThatCannotBeStartedIsAnOrdinaryError) {
    // A sound, executable program, so that in the cases using it the error can only come from the
    // injected fault.
    makeExecutable("prog.com", "MZ");
    fs::create_directory("dir.com");
    // Linux programs without the execute bit (a DOS program needs none).
    writeFile("plain.com", "#!/bin/sh\n");
    fs::permissions("plain.com", fs::perms(0644));
    // clang-format off
    writeFile("elf.com", "\x7f" "ELF\x02\x01\x01");
    // clang-format on
    fs::permissions("elf.com", fs::perms(0644));
    // A plain blocking open of a pipe without a writer would wait forever, so this case also needs
    // the refusal to come without getting stuck.
    ASSERT_EQ(::mkfifo("pipe.com", 0755), 0);
    struct Case {
        const char* name;
        std::string program;
        HostCall call;
        int hostError;
        int error;
    };
    // Rows with a host error of 0 inject nothing and depend on the real files made above. The
    // others fail the named call with that errno; the last one lets the open succeed and fails the
    // read after it.
    const Case cases[] = {
        {"missing", "nothing.com", HostCall::open, 0, 53},
        {"missing directory", "nodir/prog.com", HostCall::open, 0, 53},
        {"a directory", "dir.com", HostCall::open, 0, 75},
        {"a script, not executable", "plain.com", HostCall::open, 0, 75},
        {"an ELF program, not executable", "elf.com", HostCall::open, 0, 75},
        {"a pipe with execute bits", "pipe.com", HostCall::open, 0, 75},
        {"empty name", "", HostCall::open, 0, 64},
        {"bad character", "prog?.com", HostCall::open, 0, 64},
        {"open ENOENT", "prog.com", HostCall::open, ENOENT, 53},
        {"open ENOTDIR", "prog.com", HostCall::open, ENOTDIR, 53},
        {"open EACCES", "prog.com", HostCall::open, EACCES, 75},
        {"open EPERM", "prog.com", HostCall::open, EPERM, 75},
        {"open EISDIR", "prog.com", HostCall::open, EISDIR, 75},
        {"open EMFILE", "prog.com", HostCall::open, EMFILE, 67},
        {"open ENFILE", "prog.com", HostCall::open, ENFILE, 67},
        {"open EIO (other)", "prog.com", HostCall::open, EIO, 53},
        {"reading the first bytes EIO", "prog.com", HostCall::read, EIO, 57},
    };
    for (const Case& c : cases) {
        // Returning 0 lets a call go through, so only the call named in the case fails.
        Runtime::host.fault = [&c](HostCall call) { return call == c.call ? c.hostError : 0; };
        // Error 75 leaves the program running with its terminal, while the other codes here end it
        // and so release the terminal. For example, "missing" gives 53 and expects true, "a
        // directory" gives 75 and expects false.
        bool releasedHere = false;
        Display::shown.release = [&] { releasedHere = true; };
        Runtime::host.execute = [](const std::string&, const std::vector<std::string>&,
                                   const std::vector<std::string>&) { ADD_FAILURE() << "started"; };
        EXPECT_EQ(raisedError([&] { Runtime::startProgram(c.program); }), c.error)
            << "case=" << c.name;
        // Only the end of the program may have released the terminal.
        EXPECT_EQ(releasedHere, c.error != 75) << "case=" << c.name;
    }
}

// Here startProgram returns to its caller. The refusal must therefore be decided before any
// handover step: a start that goes ahead closes file 2 and moves the cursor from row 7, column 30
// to row 8, column 1.
TEST_F(StartTest, AResumedRefusalLeavesFilesAndScreenAsTheyWere) {
    writeFile("plain.com", "#!/bin/sh\n");
    fs::permissions("plain.com", fs::perms::owner_read);
    Runtime::openForOutput(2, "AUTOFIG.DAT");
    Console::moveTo(7, 30);
    Step::current = 29698;
    Runtime::startProgram("plain.com");
    EXPECT_EQ(Console::state.adapterResets, 3);
    EXPECT_TRUE(Runtime::isOpen(2));
    EXPECT_EQ(Console::state.row, 7);
    EXPECT_EQ(Console::state.column, 30);
}

// The real start, in a child process: a shell script stands for the
// emulator and records what it was given.
TEST_F(StartTest, TheRealStartRunsTheProgramInThisProcess) {
    // printf repeats its format for each argument, so every one ends in a bar and "two words" is
    // seen to arrive as one argument. The script uses only shell builtins because its PATH leads
    // nowhere.
    makeExecutable("run.sh",
                   "#!/bin/sh\n"
                   "{ printf '%s|' \"$0\" \"$@\"; echo; echo \"offset=$KAVENTIR_CLOCK_OFFSET\";\n"
                   "  echo \"keep=$KEEP\"; pwd; } > record.txt\n"
                   "exit 7\n");
    // The explicit length of 8 is needed because the bytes contain zeros; a plain literal would
    // end at the first one, after three bytes.
    makeExecutable("bad.com", std::string("MZ\x90\x00\x03\x00\x00\x00", 8));
    // As copied from a diskette: readable, without the execute bit.
    writeFile("copied.com", std::string("MZ\x90\x00\x03\x00\x00\x00", 8));
    // These bytes start with neither "MZ", "#!" nor the ELF mark, and such a file is still taken
    // for a DOS program.
    writeFile("image.com", "\xb4\x4c\xcd\x21");
    writeFile("script.com", "#!/bin/sh\necho started > record.txt\n");
    for (const char* name : {"copied.com", "image.com", "script.com"})
        fs::permissions(name, fs::perms(0644));
    // Three outcomes are told apart: 7 is the script's own exit status, 255 a handover that failed
    // after the line end was printed, and 100 a refusal before it, which is why that case expects
    // no output at all.
    struct Case {
        const char* name;
        const char* program;
        int status;  // 100: the start returned, refused
        const char* output;
    };
    const Case cases[] = {
        {"shell script under another spelling", "RUN.SH", 7, "\n"},
        {"a DOS image Linux cannot run", "bad.com", 255,
         "\nbad program format\n"
         "bad.com is a DOS program: install dosbox and start KAVENTIR in a graphical session\n"},
        {"an MZ program without the execute bit", "copied.com", 255,
         "\nbad program format\n"
         "copied.com is a DOS program: install dosbox and start KAVENTIR in a graphical session\n"},
        {"a memory image without the execute bit", "image.com", 255,
         "\nbad program format\n"
         "image.com is a DOS program: install dosbox and start KAVENTIR in a graphical session\n"},
        {"a Linux program without the execute bit", "script.com", 100, ""},
    };
    for (const Case& c : cases) {
        // A record left by the first case would make the later ones look as if their program had
        // run.
        fs::remove("record.txt");
        // No DOSBox on this PATH, and no display.
        const runtime_testing::ChildStart run = runtime_testing::startInChild(
            c.program, {"-x", "two words"}, {"KEEP=yes", "PATH=/nonexistent"});
        EXPECT_EQ(run.status, c.status) << "case=" << c.name;
        EXPECT_EQ(run.output, c.output) << "case=" << c.name;
        EXPECT_EQ(fs::exists("record.txt"), c.status == 7) << "case=" << c.name;
        if (c.status == 7) {
            // The first field is "run.sh" although "RUN.SH" was asked for, since a script sees the
            // path that was really executed. The offset is in milliseconds, here one hour back.
            // The directory is made canonical because pwd, with no PWD in the environment, reports
            // the path without symbolic links.
            EXPECT_EQ(readFile("record.txt"), "run.sh|-x|two words|\noffset=-3600000\nkeep=yes\n" +
                                                  fs::canonical(directory).string() + "\n")
                << "case=" << c.name;
        }
    }
}

TEST_F(StartTest, TheEndClosesFilesThenReleasesTheTerminal) {
    Runtime::openForOutput(1, "parm.dat");
    Runtime::writeTextLine(1, "21111");
    // Three results can be told apart: this text if the hook never ran, "open" if the terminal was
    // released too early, and otherwise the file's content on disk at that moment, which must
    // already hold the complete line.
    std::string seenAtRelease = "not released";
    Display::shown.release = [&] {
        seenAtRelease = Runtime::isOpen(1) ? "open" : readFile("parm.dat");
    };
    EXPECT_EQ(runToEnd([] { Runtime::endProgram(); }), 0);
    EXPECT_EQ(seenAtRelease, "21111\r\n");
}

}  // namespace
