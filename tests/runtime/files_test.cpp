// Text files: opening, line reading and writing, replacement of output
// files, name matching, and the error numbers of every failure.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/global.h"
#include "runtime/runtime_support.h"
#include "support/sparse_file.h"

namespace {

using runtime_testing::RuntimeTest;
namespace fs = std::filesystem;
using Runtime::HostCall;

class FilesTest : public RuntimeTest {
protected:
    // A limit that no line of these tests reaches: the whole line is read.
    static constexpr std::size_t wholeLine = std::string::npos;

    // Every line that file 1 gives until the first error, and that error.
    std::vector<std::string> readAll(int& error) {
        std::vector<std::string> lines;
        for (int guard = 0; guard < 100; ++guard) {
            std::string line = "unchanged";
            error = raisedError([&] { Runtime::readTextLineStart(1, line, wholeLine); });
            if (error != 0) {
                EXPECT_EQ(line, "unchanged") << "a failed read changed the caller's variable";
                break;
            }
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(FilesTest, ReadingALineFollowsTheDosByteRules) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::string x511(511, 'x');
    const std::string long1500(1500, 'y');
    const Case cases[] = {
        {"CR LF between lines, none at the end", "A\r\nB", {"A", "B"}},
        {"final CR LF", "A\r\n", {"A"}},
        {"empty file", "", {}},
        {"empty lines", "\r\n\r\n", {"", ""}},
        {"lone LF stays in the line", "A\nB\r\n", {"A\nB"}},
        {"CR right after a lone LF stays too", "A\n\rB\r\nC", {"A\n\rB", "C"}},
        {"CR alone ends the line, next byte kept", "A\rB\r\n", {"A", "B"}},
        {"CR as the last byte", "A\rB\r", {"A", "B"}},
        {"CR CR LF gives an empty second line", "A\r\r\n", {"A", ""}},
        {"LF after CR LF starts the next line", "A\r\n\nB\r\n", {"A", "\nB"}},
        {"NUL bytes dropped", std::string("A\0B\0\r\n", 6), {"AB"}},
        // clang-format off
        {"Ctrl-Z as the first byte", "\x1A" "A\r\n", {}},
        {"Ctrl-Z ends the last line", "A\r\nB\x1A" "C\r\n", {"A", "B"}},
        // clang-format on
        {"Ctrl-Z after the line end", "A\r\n\x1A", {"A"}},
        {"Ctrl-Z after a lone CR", "A\r\x1A", {"A"}},
        {"line longer than three buffers", long1500 + "\r\nB", {long1500, "B"}},
        {"CR at the end of a buffer, LF at the start of the next", x511 + "\r\nB", {x511, "B"}},
        // clang-format off
        {"Ctrl-Z at the start of the second buffer", std::string(512, 'z') + "\x1A" "C",
         {std::string(512, 'z')}},
        // clang-format on
    };
    for (const Case& c : cases) {
        writeFile("lines.txt", c.bytes);
        Runtime::openForInput(1, "lines.txt");
        ASSERT_TRUE(Runtime::isOpen(1)) << "case=" << c.name;
        int error = 0;
        EXPECT_EQ(readAll(error), c.lines) << "case=" << c.name;
        EXPECT_EQ(error, 62) << "case=" << c.name;
        Runtime::closeFile(1);
    }
}

// Reading only a line's start stops once it has the characters asked for:
// the rest of the line stays unread, and nothing more is read from the disk.
TEST_F(FilesTest, ReadingALinesStartStopsOnceItHasTheCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t limit;
        std::string start;
        std::vector<std::string> rest;  // the whole lines that follow it
        int reads;                      // blocks read for the start
    };
    const std::string megabyte(1 << 20, 'x');
    const Case cases[] = {
        {"exactly the characters, the line end left", "12121\r\nB", 5, "12121", {"", "B"}, 1},
        {"a shorter line ends as usual", "12\r\nB", 5, "12", {"B"}, 1},
        // clang-format off
        {"NUL bytes are no characters", std::string("1\0\0" "2\0" "345", 8), 3, "123", {"45"}, 1},
        {"Ctrl-Z ends the file first", "1\x1a" "2345", 5, "1", {}, 1},
        // clang-format on
        {"a first line of a megabyte",
         "31212" + megabyte + "\r\n99999\r\n",
         5,
         "31212",
         {megabyte, "99999"},
         1},
        {"the characters in the second block",
         std::string(600, '\0') + "31212\r\n",
         5,
         "31212",
         {""},
         2},
    };
    for (const Case& c : cases) {
        writeFile("lines.txt", c.bytes);
        Runtime::openForInput(1, "lines.txt");
        int reads = 0;
        Runtime::host.fault = [&reads](HostCall call) {
            if (call == HostCall::read) ++reads;
            return 0;
        };
        std::string start = "unchanged";
        Runtime::readTextLineStart(1, start, c.limit);
        Runtime::host.fault = nullptr;
        EXPECT_EQ(start, c.start) << "case=" << c.name;
        EXPECT_EQ(reads, c.reads) << "case=" << c.name;
        int error = 0;
        EXPECT_EQ(readAll(error), c.rest) << "case=" << c.name;
        EXPECT_EQ(error, 62) << "case=" << c.name;
        Runtime::closeFile(1);
    }
}

// A hole in a sparse file holds NUL bytes, which lines drop: the reading
// skips it instead of reading it, and gives the lines that reading it
// would give.
TEST_F(FilesTest, AHoleInASparseFileGivesTheLinesOfItsNulBytesWithoutBeingRead) {
    constexpr off_t hole = off_t(256) << 20;
    struct Case {
        const char* name;
        std::string head;
        std::string tail;  // after the hole
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a hole inside a line", "A", "B\r\nC", {"AB", "C"}},
        {"a hole after the last line is a line of its own", "A\r\n", "", {"A", ""}},
        {"a hole at the start", "", "5\r\n", {"5"}},
        {"nothing but a hole", "", "", {""}},
        // The NUL bytes part a lone LF from the CR, which then ends the line.
        {"a hole between a lone LF and a CR", "A\n", "\rB", {"A\n", "B"}},
        // After a CR the next byte is a NUL of the hole, not the LF.
        {"a hole between CR and LF", "A\r", "\nB", {"A", "\nB"}},
    };
    for (const Case& c : cases) {
        testing_support::writeSparse("sparse.txt", c.head, hole, c.tail);
        const bool holesKnown = testing_support::holesKept("sparse.txt");

        Runtime::openForInput(1, "sparse.txt");
        int reads = 0;
        Runtime::host.fault = [&reads](HostCall call) {
            if (call == HostCall::read) ++reads;
            return 0;
        };
        int error = 0;
        EXPECT_EQ(readAll(error), c.lines) << "case=" << c.name;
        EXPECT_EQ(error, 62) << "case=" << c.name;
        Runtime::host.fault = nullptr;
        Runtime::closeFile(1);
        // A file system that does not tell its holes is simply read.
        if (holesKnown) {
            EXPECT_LT(reads, 16) << "case=" << c.name;
        }
    }
}

TEST_F(FilesTest, ReadingALineRefusesFilesNotOpenForInput) {
    struct Case {
        const char* name;
        int fileNumber;
        int error;
    };
    const Case cases[] = {
        {"never opened", 1, 52},
        {"number 0", 0, 52},
        {"number 256", 256, 52},
        {"open for output", 2, 62},
    };
    for (const Case& c : cases) {
        writeFile("out.txt", "old\r\n");
        Runtime::openForOutput(2, "out.txt");
        std::string line = "kept";
        EXPECT_EQ(raisedError([&] { Runtime::readTextLineStart(c.fileNumber, line, wholeLine); }),
                  c.error)
            << "case=" << c.name;
        EXPECT_EQ(line, "kept") << "case=" << c.name;
        EXPECT_EQ(readFile("out.txt"), "") << "case=" << c.name << ": the end closes file 2";
    }
}

TEST_F(FilesTest, AFailedReadLeavesTheLineToBeReadAgain) {
    writeFile("lines.txt", "first\r\nsecond\r\n");
    Runtime::openForInput(1, "lines.txt");
    Runtime::host.fault = [](HostCall call) { return call == HostCall::read ? EIO : 0; };
    std::string line = "kept";
    Step::current = 24020;  // a step whose failures are resumed
    Runtime::readTextLineStart(1, line, wholeLine);
    EXPECT_EQ(Console::state.adapterResets, 3) << "the read raised no error";
    EXPECT_EQ(line, "kept");
    EXPECT_TRUE(Runtime::isOpen(1));
    Runtime::host.fault = nullptr;
    Runtime::readTextLineStart(1, line, wholeLine);
    EXPECT_EQ(line, "first");
    Runtime::readTextLineStart(1, line, wholeLine);
    EXPECT_EQ(line, "second");
}

TEST_F(FilesTest, ReadBytesGivesTheFileStartRaw) {
    writeFile("prog.com", std::string("MZ\0\x1A\r\n", 6) + std::string(600, 'p'));
    Runtime::openForInput(1, "prog.com");
    EXPECT_EQ(Runtime::readBytes(1, 4), std::string("MZ\0\x1A", 4));
    EXPECT_EQ(Runtime::readBytes(1, 1000).size(), 602u) << "fewer at the end";
    EXPECT_EQ(Runtime::readBytes(1, 10), "");
    EXPECT_EQ(raisedError([] { Runtime::readBytes(3, 2); }), 52);
}

TEST_F(FilesTest, OutputReplacesAnExistingFileWholeAtTheClose) {
    writeFile("parm.dat", "21111\r\n");
    Runtime::openForOutput(1, "parm.dat");
    EXPECT_EQ(readFile("parm.dat"), "21111\r\n") << "cut at the open";
    Runtime::writeTextLine(1, "32222");
    EXPECT_EQ(readFile("parm.dat"), "21111\r\n") << "a short line is still in the buffer";
    Runtime::closeFile(1);
    EXPECT_EQ(readFile("parm.dat"), "32222\r\n");
    EXPECT_FALSE(Runtime::isOpen(1));

    // A full buffer goes to the disk in one block of 512 bytes, into the new
    // file beside the old one, which stays whole until the close.
    writeFile("big.txt", std::string(2000, 'o'));
    Runtime::openForOutput(2, "big.txt");
    const std::string line(298, 'n');  // 300 bytes with the line end
    Runtime::writeTextLine(2, line);
    Runtime::writeTextLine(2, line);
    EXPECT_EQ(readFile("big.txt"), std::string(2000, 'o'));
    Runtime::closeFile(2);
    EXPECT_EQ(readFile("big.txt"), line + "\r\n" + line + "\r\n");
}

// Files beside the one replaced whose names look like the save's own
// hidden files: the save removes only a file of the exact name it gives
// (with the file's own inode number in it) that no living process locks,
// the one a killed save leaves, and every other file stays with its bytes,
// held open by another process or not, beside the file or beside the file a
// link to it points to.
TEST_F(FilesTest, ASaveRemovesOnlyTheHiddenFilesThatAKilledSaveLeft) {
    // The name of a file in the hidden files' exact form, for its inode.
    const auto exactFor = [](ino_t inode, const std::string& base) {
        char number[24];
        std::snprintf(number, sizeof number, "%llx", static_cast<unsigned long long>(inode));
        return "." + base + ".Abc123Def456." + number + ".new";
    };
    // Who holds the file besides its hidden name: nobody, a reader, a lock,
    // or a second name the user gave it.
    enum Holder { nobody, aReader, aLock, aSecondName };
    struct Case {
        const char* name;
        // The file's name, given its inode number and the saved file's name.
        std::function<std::string(ino_t, const std::string&)> named;
        Holder holder;
        bool removed;
    };
    const Case cases[] = {
        {"a backup", [](ino_t, const std::string& b) { return "." + b + ".backup.new"; }, nobody,
         false},
        {"an old one, held open", [](ino_t, const std::string& b) { return "." + b + ".old.new"; },
         aReader, false},
        {"the form of earlier saves",
         [](ino_t, const std::string& b) { return "." + b + ".Abc123Def456.new"; }, nobody, false},
        {"the exact form with another inode",
         [&](ino_t inode, const std::string& b) { return exactFor(inode + 1, b); }, nobody, false},
        {"the exact form, held open and locked", exactFor, aLock, false},
        {"the exact form, with a second name", exactFor, aSecondName, false},
        {"the exact form, left by a killed save", exactFor, nobody, true},
        {"the exact form, left by a killed save, held open", exactFor, aReader, true},
    };
    for (bool throughALink : {false, true}) {
        for (const Case& c : cases) {
            const std::string context =
                std::string(c.name) + (throughALink ? ", beside a link's target" : "");
            Runtime::host.fault = nullptr;
            Runtime::closeAllFiles();
            emptyDirectory();
            const fs::path at = throughALink ? "real" : ".";
            const std::string base = throughALink ? "settings.dat" : "parm.dat";
            if (throughALink) {
                fs::create_directory(at);
                fs::create_symlink("real/settings.dat", "parm.dat");
            }
            writeFile(at / base, "21111\r\n");
            const fs::path temporary = at / "user's file";
            writeFile(temporary, "the user's own\r\n");
            struct stat st {};
            ASSERT_EQ(::stat(temporary.c_str(), &st), 0) << context;
            const fs::path other = at / c.named(st.st_ino, base);
            fs::rename(temporary, other);
            const fs::path secondName = at / "second name";
            if (c.holder == aSecondName) fs::create_hard_link(other, secondName);
            const int held = c.holder == aReader || c.holder == aLock
                                 ? ::open(other.c_str(), O_RDONLY | O_CLOEXEC)
                                 : -1;
            if (c.holder == aLock) {
                ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << context;
            }

            Runtime::openForOutput(1, "parm.dat");
            Runtime::writeTextLine(1, "32222");
            Runtime::closeFile(1);

            EXPECT_EQ(readFile(at / base), "32222\r\n") << context;
            EXPECT_EQ(exists(other), !c.removed) << context;
            if (!c.removed) {
                EXPECT_EQ(readFile(other), "the user's own\r\n") << context;
            }
            std::vector<std::string> expected = {base};
            if (!c.removed) expected.push_back(other.filename());
            if (c.holder == aSecondName) expected.push_back(secondName.filename());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(listing(at), expected) << context;
            if (held >= 0) ::close(held);
        }
    }
}

// Where the file system makes no unnamed files (NFS, FAT), the new file is
// made under a name of its own and renamed over the old one all the same:
// the old file's mode stays, and nothing is left beside it.
TEST_F(FilesTest, WithoutUnnamedFilesTheNewFileStillTakesTheOldOnesPlace) {
    for (const int refusal : {EOPNOTSUPP, EISDIR, EINVAL}) {
        const std::string context = std::strerror(refusal);
        Runtime::host.fault = nullptr;
        emptyDirectory();
        writeFile("parm.dat", "21111\r\n");
        fs::permissions("parm.dat", fs::perms(0640));
        struct stat before {};
        ASSERT_EQ(::stat("parm.dat", &before), 0);
        const int held = ::open("parm.dat", O_RDONLY | O_CLOEXEC);
        // The second open is the unnamed file's.
        int opens = 0;
        Runtime::host.fault = [&](HostCall call) {
            return call == HostCall::open && ++opens == 2 ? refusal : 0;
        };
        Runtime::openForOutput(1, "parm.dat");
        Runtime::writeTextLine(1, "32222");
        Runtime::closeFile(1);
        Runtime::host.fault = nullptr;
        ::close(held);
        struct stat after {};
        ASSERT_EQ(::stat("parm.dat", &after), 0);
        EXPECT_EQ(opens, 3) << context;
        EXPECT_NE(after.st_ino, before.st_ino) << context << ": written in place";
        EXPECT_EQ(after.st_mode & 07777, 0640u) << context;
        EXPECT_EQ(readFile("parm.dat"), "32222\r\n") << context;
        EXPECT_EQ(listing(), std::vector<std::string>{"parm.dat"}) << context;
    }
}

// The new file beside the old one finds no room for its bytes (a full
// disk, a quota), at the write or only at the wait for the disk or the
// close: the bytes go over the old file in place, as DOS wrote them. A file
// that did not exist has no old one to take them: the error stands, and no
// file is made.
TEST_F(FilesTest, ANewFileWithoutRoomGivesWayToTheOldFileWrittenInPlace) {
    struct Case {
        HostCall call;  // its first call fails
        int hostError;
        bool fileBefore;
        int error;  // what the close raises
    };
    const Case cases[] = {
        {HostCall::write, ENOSPC, true, 0},  {HostCall::write, EDQUOT, true, 0},
        {HostCall::sync, ENOSPC, true, 0},   {HostCall::sync, EDQUOT, true, 0},
        {HostCall::close, EDQUOT, true, 0},  {HostCall::write, ENOSPC, false, 61},
        {HostCall::sync, EDQUOT, false, 61}, {HostCall::write, EIO, true, 57},
    };
    const char* callNames[] = {"open", "read", "write", "truncate", "sync", "rename", "close"};
    for (const Case& c : cases) {
        const std::string context = std::string(callNames[static_cast<int>(c.call)]) + " " +
                                    std::strerror(c.hostError) +
                                    (c.fileBefore ? "" : ", no file before");
        Runtime::host.fault = nullptr;
        Runtime::closeAllFiles();
        emptyDirectory();
        if (c.fileBefore) writeFile("parm.dat", "21111\r\n");
        struct stat before {};
        ::stat("parm.dat", &before);
        const int held = ::open("parm.dat", O_RDONLY | O_CLOEXEC);
        Runtime::openForOutput(1, "parm.dat");
        Runtime::writeTextLine(1, "32222");
        // Once, where the save is kept; else for good, so that the end's
        // close cannot write it either.
        bool failed = false;
        Runtime::host.fault = [&](HostCall call) {
            if (call != c.call || (failed && c.error == 0)) return 0;
            failed = true;
            return c.hostError;
        };
        EXPECT_EQ(raisedError([] { Runtime::closeFile(1); }), c.error) << context;
        Runtime::host.fault = nullptr;
        struct stat after {};
        EXPECT_EQ(::stat("parm.dat", &after) == 0, c.fileBefore) << context;
        if (c.fileBefore) {
            EXPECT_EQ(readFile("parm.dat"), c.error ? "21111\r\n" : "32222\r\n") << context;
            EXPECT_EQ(after.st_ino, before.st_ino) << context << ": not written in place";
        }
        EXPECT_EQ(listing(),
                  c.fileBefore ? std::vector<std::string>{"parm.dat"} : std::vector<std::string>{})
            << context;
        if (held >= 0) ::close(held);
    }
}

// Under a file size limit smaller than the new bytes (ulimit -f), a write
// stops part way with SIGXFSZ: the save must not tear the old file, by a
// rename or in place (a second name), and ends with the disk-full message.
TEST_F(FilesTest, AFileSizeLimitNeverTearsTheOldFile) {
    for (bool secondName : {false, true}) {
        const std::string context = secondName ? "in place" : "by a rename";
        emptyDirectory();
        writeFile("parm.dat", "21111\r\n");
        if (secondName) fs::create_hard_link("parm.dat", "second.dat");
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As the program's handler does, the signal only noted.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4, 4};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const int error = raisedError([] {
                Runtime::openForOutput(1, "parm.dat");
                Runtime::writeTextLine(1, "32222");
                Runtime::closeFile(1);
            });
            ::_exit(error);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << context;
        EXPECT_EQ(WEXITSTATUS(status), 61) << context;
        EXPECT_EQ(readFile("parm.dat"), "21111\r\n") << context;
        const std::vector<std::string> expected =
            secondName ? std::vector<std::string>{"parm.dat", "second.dat"}
                       : std::vector<std::string>{"parm.dat"};
        EXPECT_EQ(listing(), expected) << context;
    }
}

// A file with a second name cannot be replaced by a new file without
// parting the names, so it is written over in place and cut at the close.
TEST_F(FilesTest, AFileWithTwoNamesIsOverwrittenInPlaceAndCutAtTheClose) {
    writeFile("big.txt", std::string(2000, 'o'));
    fs::create_hard_link("big.txt", "other-name.txt");
    Runtime::openForOutput(2, "big.txt");
    const std::string line(298, 'n');
    Runtime::writeTextLine(2, line);
    EXPECT_EQ(readFile("big.txt"), std::string(2000, 'o')) << "changed before a buffer write";
    Runtime::writeTextLine(2, line);
    EXPECT_EQ(readFile("big.txt"),
              (line + "\r\n" + line + "\r\n").substr(0, 512) + std::string(2000 - 512, 'o'));
    Runtime::closeFile(2);
    EXPECT_EQ(readFile("big.txt"), line + "\r\n" + line + "\r\n");
    EXPECT_EQ(readFile("other-name.txt"), line + "\r\n" + line + "\r\n");
    EXPECT_EQ(fs::hard_link_count("big.txt"), 2u);
}

TEST_F(FilesTest, OutputOpenedAndClosedEmptyLeavesAnEmptyFile) {
    writeFile("parm.dat", "21111\r\n");
    Runtime::openForOutput(1, "parm.dat");
    Runtime::closeFile(1);
    EXPECT_TRUE(exists("parm.dat"));
    EXPECT_EQ(readFile("parm.dat"), "");

    // A new file appears whole at the close; until then only the file
    // beside it exists, so a run stopped meanwhile leaves no empty file.
    Runtime::openForOutput(1, "new.dat");
    EXPECT_FALSE(exists("new.dat")) << "created before the close";
    EXPECT_EQ(raisedError([] { Runtime::openForOutput(2, "new.dat"); }), 55)
        << "the new file open under another number";
    // The end of the program closed file 1.
    EXPECT_TRUE(exists("new.dat"));
    EXPECT_EQ(readFile("new.dat"), "");
}

// Through symbolic links to no file, the new file appears whole at the close
// where the last link points, and the links stay links.
TEST_F(FilesTest, ANewFileBehindLinksToNoFileAppearsWholeWhereTheyPoint) {
    fs::create_directory("real");
    fs::create_symlink("real/settings.txt", "parm.dat");
    fs::create_symlink("parm.dat", "link-to-link.dat");
    fs::create_symlink("missing-directory/settings.txt", "nowhere.dat");
    Runtime::openForOutput(1, "link-to-link.dat");
    EXPECT_FALSE(exists("real/settings.txt")) << "created empty before the close";
    Runtime::writeTextLine(1, "32222");
    Runtime::closeFile(1);
    EXPECT_EQ(readFile("real/settings.txt"), "32222\r\n");
    EXPECT_TRUE(fs::is_symlink("parm.dat"));
    EXPECT_TRUE(fs::is_symlink("link-to-link.dat"));

    fs::create_symlink("real/other.txt", "other.dat");
    Runtime::openForOutput(1, "other.dat");
    EXPECT_EQ(raisedError([] { Runtime::openForOutput(2, "real/other.txt"); }), 55)
        << "the same new file under another number";
    EXPECT_EQ(raisedError([] { Runtime::openForOutput(1, "nowhere.dat"); }), 76);
}

TEST_F(FilesTest, ClosingANumberNeverOpenedDoesNothing) {
    EXPECT_EQ(raisedError([] { Runtime::closeFile(3); }), 0);
    EXPECT_EQ(raisedError([] { Runtime::closeAllFiles(); }), 0);
    EXPECT_EQ(raisedError([] { Runtime::closeFile(0); }), 52);
    EXPECT_EQ(raisedError([] { Runtime::closeFile(256); }), 52);
}

TEST_F(FilesTest, WriteTextLineRefusesFilesNotOpenForOutput) {
    writeFile("in.txt", "x\r\n");
    Runtime::openForInput(1, "in.txt");
    EXPECT_EQ(raisedError([] { Runtime::writeTextLine(1, "y"); }), 54);
    EXPECT_EQ(raisedError([] { Runtime::writeTextLine(2, "y"); }), 52);
    EXPECT_EQ(raisedError([] { Runtime::writeTextLine(300, "y"); }), 52);
    EXPECT_EQ(readFile("in.txt"), "x\r\n");
}

TEST_F(FilesTest, OpeningChecksNumberNameAndTheFile) {
    writeFile("there.txt", "x");
    writeFile("plain", "x");
    fs::create_directory("dir");
    fs::create_directory("sub");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    struct Case {
        const char* name;
        bool output;
        int fileNumber;
        std::string file;
        int error;
    };
    const Case cases[] = {
        {"number 0", false, 0, "there.txt", 52},
        {"number 256", true, 256, "there.txt", 52},
        {"empty name", false, 1, "", 52},
        {"empty name for output", true, 1, "", 52},
        {"asterisk", false, 1, "a*b", 64},
        {"question mark", true, 1, "a?b", 64},
        {"less than", false, 1, "a<b", 64},
        {"greater than", true, 1, "a>b", 64},
        {"bar", false, 1, "a|b", 64},
        {"double quote", true, 1, "a\"b", 64},
        // clang-format off
        {"control character", false, 1, "a\x01" "b", 64},
        {"delete character", true, 1, "a\x7f" "b", 64},
        // clang-format on
        {"no name after the directory", false, 1, "sub/", 64},
        {"name too long", true, 1, std::string(300, 'n'), 64},
        {"missing file", false, 1, "nothing.txt", 53},
        {"missing directory", false, 1, "nodir/there.txt", 76},
        {"missing directory for output", true, 1, "nodir/new.txt", 76},
        {"file used as a directory", false, 1, "plain/x", 76},
        {"file used as a directory for output", true, 1, "plain/x", 76},
        {"directory for input", false, 1, "dir", 75},
        {"directory for output", true, 1, "DIR", 75},
        {"directory part matched as given", false, 1, "SUB/there.txt", 76},
        {"endless device for input", false, 1, "/dev/zero", 75},
        {"pipe for input", false, 1, "fifo", 75},
    };
    for (const Case& c : cases) {
        const int error = raisedError([&] {
            if (c.output) Runtime::openForOutput(c.fileNumber, c.file);
            else Runtime::openForInput(c.fileNumber, c.file);
        });
        EXPECT_EQ(error, c.error) << "case=" << c.name;
        EXPECT_FALSE(Runtime::isOpen(c.fileNumber)) << "case=" << c.name;
    }
    EXPECT_FALSE(exists("nothing.txt")) << "opening for input created a file";
}

// Opened without waiting, so that a pipe cannot hang the open; read and
// written waiting, as a plain open gives them, and nothing else.
TEST_F(FilesTest, AnOpenFilesDescriptorWaitsAndHasNoOtherStatusFlag) {
    writeFile("there.txt", "x");
    struct Case {
        const char* name;
        bool output;
        std::string file;
    };
    const Case cases[] = {
        {"input", false, "there.txt"},
        {"output over a file", true, "there.txt"},
        {"output to a device", true, "/dev/null"},
    };
    constexpr int changeable = O_APPEND | O_ASYNC | O_DIRECT | O_NOATIME | O_NONBLOCK;
    for (const Case& c : cases) {
        ASSERT_EQ(raisedError([&] {
                      if (c.output) Runtime::openForOutput(1, c.file);
                      else Runtime::openForInput(1, c.file);
                  }),
                  0)
            << "case=" << c.name;
        const Runtime::OpenFile& entry = *Runtime::global.files[1];
        for (const int fd : {entry.fd, entry.oldFd}) {
            if (fd < 0) continue;
            EXPECT_EQ(::fcntl(fd, F_GETFL) & changeable, 0) << "case=" << c.name;
        }
        Runtime::closeFile(1);
    }
}

TEST_F(FilesTest, ANumberInUseOrANameOpenElsewhereIsRefused) {
    writeFile("a.txt", "a-content\r\n");
    writeFile("b.txt", "b\r\n");
    struct Case {
        const char* name;
        bool output;
        int fileNumber;
        const char* file;
    };
    const Case cases[] = {
        {"number in use, input", false, 1, "b.txt"},
        {"number in use, output", true, 1, "b.txt"},
        {"name open under another number", true, 2, "a.txt"},
        {"the same file under another spelling", true, 2, "A.TXT"},
    };
    for (const Case& c : cases) {
        Runtime::openForInput(1, "a.txt");
        // Resumed, so that the table can be looked at afterwards.
        Step::current = 24010;
        const int resets = Console::state.adapterResets;
        if (c.output) Runtime::openForOutput(c.fileNumber, c.file);
        else Runtime::openForInput(c.fileNumber, c.file);
        EXPECT_EQ(Console::state.adapterResets, resets + 3) << "case=" << c.name;
        EXPECT_EQ(readFile("a.txt"), "a-content\r\n") << "case=" << c.name;
        EXPECT_EQ(readFile("b.txt"), "b\r\n") << "case=" << c.name;
        EXPECT_FALSE(Runtime::isOpen(2)) << "case=" << c.name;
        // File 1 still reads a.txt from its start.
        std::string line;
        Runtime::readTextLineStart(1, line, wholeLine);
        EXPECT_EQ(line, "a-content") << "case=" << c.name;
        Runtime::closeFile(1);
        EXPECT_EQ(raisedError([&] {
                      Runtime::openForInput(1, "a.txt");
                      if (c.output) Runtime::openForOutput(c.fileNumber, c.file);
                      else Runtime::openForInput(c.fileNumber, c.file);
                  }),
                  55)
            << "case=" << c.name;
    }
}

TEST_F(FilesTest, NamesAreMatchedRegardlessOfCase) {
    writeFile("PARM.DAT", "12121\r\n");
    fs::create_directory("sub");
    writeFile("sub/Config.Txt", "in sub\r\n");

    std::string line;
    Runtime::openForInput(1, "parm.dat");
    Runtime::readTextLineStart(1, line, wholeLine);
    Runtime::closeFile(1);
    EXPECT_EQ(line, "12121");

    Runtime::openForInput(1, "sub/CONFIG.TXT");
    Runtime::readTextLineStart(1, line, wholeLine);
    Runtime::closeFile(1);
    EXPECT_EQ(line, "in sub");

    // An existing file keeps its spelling.
    Runtime::openForOutput(1, "parm.dat");
    Runtime::writeTextLine(1, "22222");
    Runtime::closeFile(1);
    Runtime::openForOutput(2, "AutOfig.DAt");
    Runtime::closeFile(2);
    Runtime::openForOutput(3, "New.Txt");
    Runtime::closeFile(3);
    EXPECT_EQ(listing(), (std::vector<std::string>{"AUTOFIG.DAT", "New.Txt", "PARM.DAT", "sub"}))
        << "the system's own files are created under its spelling, others under the caller's";
    EXPECT_EQ(readFile("PARM.DAT"), "22222\r\n");

    // In a directory without it, the settings file is created as parm.dat.
    Runtime::openForOutput(1, "sub/PARM.DAT");
    Runtime::closeFile(1);
    EXPECT_TRUE(exists("sub/parm.dat"));
    EXPECT_FALSE(exists("sub/PARM.DAT"));
}

TEST_F(FilesTest, OfSeveralMatchesTheExactSpellingWinsThenTheFirstInByteOrder) {
    writeFile("parm.DAT", "second\r\n");
    writeFile("PARM.dat", "first\r\n");
    writeFile("parm.dat", "exact\r\n");
    std::string line;
    Runtime::openForInput(1, "parm.dat");
    Runtime::readTextLineStart(1, line, wholeLine);
    Runtime::closeFile(1);
    EXPECT_EQ(line, "exact");
    Runtime::openForInput(1, "Parm.Dat");
    Runtime::readTextLineStart(1, line, wholeLine);
    Runtime::closeFile(1);
    EXPECT_EQ(line, "first");
}

TEST_F(FilesTest, ClosingAllFilesWritesEveryBuffer) {
    Runtime::openForOutput(1, "one.txt");
    Runtime::openForOutput(255, "two.txt");
    Runtime::writeTextLine(1, "1");
    Runtime::writeTextLine(255, "255");
    Runtime::closeAllFiles();
    EXPECT_EQ(readFile("one.txt"), "1\r\n");
    EXPECT_EQ(readFile("two.txt"), "255\r\n");
    EXPECT_FALSE(Runtime::isOpen(1));
    EXPECT_FALSE(Runtime::isOpen(255));
}

// Each row of the host-error tables, through the operation that meets it.
TEST_F(FilesTest, HostErrorsBecomeTheSystemsErrorNumbers) {
    // closeRenameRefused: the rename fails, and so does every write after it
    // (the write in place that stands in for a refused rename).
    enum Operation {
        openInput,
        openOutput,
        closeOutput,
        closeInPlace,
        closeRenameRefused,
        readLine,
        writeFullBuffer
    };
    struct Case {
        const char* name;
        Operation operation;
        HostCall call;
        int hostError;
        int error;
    };
    const Case cases[] = {
        {"input ENOENT", openInput, HostCall::open, ENOENT, 53},
        {"input ENOTDIR", openInput, HostCall::open, ENOTDIR, 76},
        {"input ELOOP", openInput, HostCall::open, ELOOP, 76},
        {"input EACCES", openInput, HostCall::open, EACCES, 75},
        {"input EPERM", openInput, HostCall::open, EPERM, 75},
        {"input EISDIR", openInput, HostCall::open, EISDIR, 75},
        {"input EWOULDBLOCK (a lease)", openInput, HostCall::open, EWOULDBLOCK, 70},
        {"input EIO", openInput, HostCall::open, EIO, 57},
        {"input ENOMEDIUM", openInput, HostCall::open, ENOMEDIUM, 71},
        {"input EMEDIUMTYPE", openInput, HostCall::open, EMEDIUMTYPE, 72},
        {"input ENXIO", openInput, HostCall::open, ENXIO, 68},
        {"input ENODEV", openInput, HostCall::open, ENODEV, 68},
        {"input EMFILE (other)", openInput, HostCall::open, EMFILE, 53},
        {"input ENOMEM (other)", openInput, HostCall::open, ENOMEM, 53},
        {"output ENOENT", openOutput, HostCall::open, ENOENT, 76},
        {"output ENOTDIR", openOutput, HostCall::open, ENOTDIR, 76},
        {"output ELOOP", openOutput, HostCall::open, ELOOP, 76},
        {"output EROFS", openOutput, HostCall::open, EROFS, 70},
        {"output ETXTBSY", openOutput, HostCall::open, ETXTBSY, 70},
        {"output EWOULDBLOCK (a lease)", openOutput, HostCall::open, EWOULDBLOCK, 70},
        {"output EACCES", openOutput, HostCall::open, EACCES, 75},
        {"output EPERM", openOutput, HostCall::open, EPERM, 75},
        {"output EISDIR", openOutput, HostCall::open, EISDIR, 75},
        {"output ENOSPC (no free inode)", openOutput, HostCall::open, ENOSPC, 61},
        {"output EDQUOT", openOutput, HostCall::open, EDQUOT, 61},
        {"output EIO", openOutput, HostCall::open, EIO, 57},
        {"output ENOMEDIUM", openOutput, HostCall::open, ENOMEDIUM, 71},
        {"output EMEDIUMTYPE", openOutput, HostCall::open, EMEDIUMTYPE, 72},
        {"output ENXIO", openOutput, HostCall::open, ENXIO, 68},
        {"output ENODEV", openOutput, HostCall::open, ENODEV, 68},
        {"output EMFILE", openOutput, HostCall::open, EMFILE, 67},
        {"output ENFILE", openOutput, HostCall::open, ENFILE, 67},
        {"output ENOMEM (other)", openOutput, HostCall::open, ENOMEM, 67},
        {"close ENOSPC", closeOutput, HostCall::write, ENOSPC, 61},
        {"close EDQUOT", closeOutput, HostCall::write, EDQUOT, 61},
        {"close EFBIG", closeOutput, HostCall::write, EFBIG, 61},
        {"close EROFS", closeOutput, HostCall::write, EROFS, 70},
        {"close ENOMEDIUM", closeOutput, HostCall::write, ENOMEDIUM, 71},
        {"close EMEDIUMTYPE", closeOutput, HostCall::write, EMEDIUMTYPE, 72},
        {"close ENXIO", closeOutput, HostCall::write, ENXIO, 68},
        {"close ENODEV", closeOutput, HostCall::write, ENODEV, 68},
        {"close EIO", closeOutput, HostCall::write, EIO, 57},
        // Never 75, which the trap resumes: the save would be lost silently.
        {"close EACCES", closeOutput, HostCall::write, EACCES, 70},
        {"close EPERM", closeOutput, HostCall::write, EPERM, 70},
        {"close EINVAL (other)", closeOutput, HostCall::write, EINVAL, 57},
        {"sync EIO", closeOutput, HostCall::sync, EIO, 57},
        {"sync ENOSPC", closeOutput, HostCall::sync, ENOSPC, 61},
        {"sync EDQUOT", closeOutput, HostCall::sync, EDQUOT, 61},
        {"rename and write in place ENOSPC", closeRenameRefused, HostCall::rename, ENOSPC, 61},
        {"rename and write in place EIO", closeRenameRefused, HostCall::rename, EIO, 57},
        {"rename and write in place EROFS", closeRenameRefused, HostCall::rename, EROFS, 70},
        {"rename and write in place EACCES", closeRenameRefused, HostCall::rename, EACCES, 70},
        {"cut in place ENOSPC", closeInPlace, HostCall::truncate, ENOSPC, 61},
        {"cut in place EIO", closeInPlace, HostCall::truncate, EIO, 57},
        {"close call EIO", closeOutput, HostCall::close, EIO, 57},
        {"close call EDQUOT", closeOutput, HostCall::close, EDQUOT, 61},
        {"full buffer ENOSPC", writeFullBuffer, HostCall::write, ENOSPC, 61},
        {"full buffer EROFS", writeFullBuffer, HostCall::write, EROFS, 70},
        {"read EIO", readLine, HostCall::read, EIO, 57},
        {"read ENOMEDIUM", readLine, HostCall::read, ENOMEDIUM, 71},
        {"read EMEDIUMTYPE", readLine, HostCall::read, EMEDIUMTYPE, 72},
        {"read ENXIO", readLine, HostCall::read, ENXIO, 68},
        {"read ENODEV", readLine, HostCall::read, ENODEV, 68},
        {"read EACCES", readLine, HostCall::read, EACCES, 75},
        {"read EISDIR", readLine, HostCall::read, EISDIR, 75},
        {"read EINVAL (other)", readLine, HostCall::read, EINVAL, 57},
    };
    for (const Case& c : cases) {
        Runtime::host.fault = nullptr;
        Runtime::closeAllFiles();
        emptyDirectory();
        writeFile("file.txt", "old content\r\n");
        if (c.operation == closeInPlace) fs::create_hard_link("file.txt", "second-name.txt");
        bool renameFailed = false;
        const auto failing = [&c, &renameFailed](HostCall call) {
            if (call == HostCall::rename) renameFailed = true;
            const bool inPlace =
                c.operation == closeRenameRefused && renameFailed && call == HostCall::write;
            return call == c.call || inPlace ? c.hostError : 0;
        };
        int error = -1;
        switch (c.operation) {
            case openInput:
            case openOutput:
                Runtime::host.fault = failing;
                error = raisedError([&] {
                    if (c.operation == openInput) Runtime::openForInput(1, "file.txt");
                    else Runtime::openForOutput(1, "file.txt");
                });
                EXPECT_FALSE(Runtime::isOpen(1)) << "case=" << c.name;
                break;
            case closeOutput:
            case closeInPlace:
            case closeRenameRefused:
                Runtime::openForOutput(1, "file.txt");
                Runtime::writeTextLine(1, "new");
                Runtime::host.fault = failing;
                error = raisedError([] { Runtime::closeFile(1); });
                break;
            case writeFullBuffer:
                Runtime::openForOutput(1, "file.txt");
                Runtime::host.fault = failing;
                error = raisedError([] { Runtime::writeTextLine(1, std::string(600, 'w')); });
                break;
            case readLine:
                Runtime::openForInput(1, "file.txt");
                Runtime::host.fault = failing;
                error = raisedError([] {
                    std::string line;
                    Runtime::readTextLineStart(1, line, wholeLine);
                });
                break;
        }
        EXPECT_EQ(error, c.error) << "case=" << c.name;
    }
}

TEST_F(FilesTest, AFullDiskAtTheCloseKeepsTheFileOpenAndTheEndClosesItQuietly) {
    writeFile("parm.dat", "old\r\n");
    Runtime::openForOutput(1, "parm.dat");
    Runtime::writeTextLine(1, "21111");
    Runtime::host.fault = [](HostCall call) { return call == HostCall::write ? ENOSPC : 0; };
    Step::current = 24060;  // a step whose failures are resumed
    Runtime::closeFile(1);
    EXPECT_TRUE(Runtime::isOpen(1)) << "the table as the close found it";
    const int resets = Console::state.adapterResets;
    EXPECT_EQ(runToEnd([] { Runtime::endProgram(); }), 0);
    EXPECT_EQ(Console::state.adapterResets, resets) << "a second error reached the trap";
    EXPECT_FALSE(Runtime::isOpen(1));
}

TEST_F(FilesTest, AFailedFullBufferWriteLeavesTheLineOut) {
    Runtime::openForOutput(1, "out.txt");
    Runtime::writeTextLine(1, "kept");
    Runtime::host.fault = [](HostCall call) { return call == HostCall::write ? ENOSPC : 0; };
    Step::current = 24500;
    Runtime::writeTextLine(1, std::string(600, 'w'));
    Runtime::host.fault = nullptr;
    Runtime::closeFile(1);
    EXPECT_EQ(readFile("out.txt"), "kept\r\n");
}

}  // namespace
