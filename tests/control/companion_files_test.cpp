#include "control/companion_files.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_internal.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "support/system_fixture.h"

namespace {

// 76 characters, the width that expectMissingFilesMessage reads back from row 2.
const std::string missingFilesMessage =
    "KAVENTIR is missing some files!  Please CHECK your original system diskette.";

// Listed in the order in which the presence check opens them. Tests compare this list with the
// observed openings, so its order matters as much as its names.
const std::vector<std::string> companionNames = {"zorimbel.com", "kaventir.bat", "tovas.com",
                                                 "melquard.exe"};

// Which files of a directory were opened and closed, as the kernel saw it.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& directory) {
        // Without IN_NONBLOCK, collect() would wait for the next event once the queue is empty,
        // and the test would hang.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ::inotify_add_watch(fd_, directory.c_str(), IN_OPEN | IN_CLOSE);
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The destructor closes fd_, so a copy would close the same descriptor twice.
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Reads what happened since the last call.
    void collect() {
        // The kernel fills this with whole inotify_event records, which the cast below reads in
        // place, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // An empty queue makes the read fail with EAGAIN, which ends the loop; until then one
            // call may go through several buffers.
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // A record is the fixed header plus len bytes of name, so records differ in size.
                // Advancing before the filter below means that its continue goes on to the next
                // record.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                // A length of 0 marks an event on the watched directory itself, IN_ISDIR one on a
                // subdirectory. Both are dropped, so a directory under a companion's name never
                // counts as an opened file.
                if (e->len == 0 || (e->mask & IN_ISDIR)) continue;
                const std::string name = e->name;
                if (e->mask & IN_OPEN) {
                    // A file opened again keeps its first place in opened_, while its count still
                    // grows, because leftOpen() sets openings against closings.
                    if (std::find(opened_.begin(), opened_.end(), name) == opened_.end())
                        opened_.push_back(name);
                    ++openCount_[name];
                }
                if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) ++closeCount_[name];
            }
        }
    }

    // The files opened, in the order of their first opening.
    std::vector<std::string> opened() {
        collect();
        return opened_;
    }

    // Files opened more often than closed.
    std::vector<std::string> leftOpen() {
        // The counts run from the construction of the watch, so an earlier call of opened() takes
        // nothing away from this one.
        collect();
        std::vector<std::string> left;
        // A file that was never closed has no entry in closeCount_; operator[] supplies 0, and one
        // opening against 0 closings puts it on the list.
        for (const auto& [name, count] : openCount_)
            if (closeCount_[name] < count) left.push_back(name);
        return left;
    }

private:
    int fd_ = -1;
    std::vector<std::string> opened_;
    std::map<std::string, int> openCount_;
    std::map<std::string, int> closeCount_;
};

class CompanionFilesTest : public testing_support::SystemFixture {
protected:
    static std::string demoEmulator() {
        return readFile(std::filesystem::path(MELQUARD_DEMO_DIR) / "zorimbel.com");
    }

    // The default empty name matches no companion, so all four are written. The names are
    // relative: the working directory must be the one the watch is set on.
    void writeCompanions(const std::string& except = {}) {
        for (const std::string& name : companionNames) {
            if (name == except) continue;
            // Only zorimbel.com needs real content, because verifyEmulatorFile() looks for the
            // signature in it. The others only have to open.
            writeFile(name, name == "zorimbel.com" ? demoEmulator() : "stand-in " + name);
        }
    }

    // A screen found at start, with the cursor where the main sequence puts
    // it before the checks.
    static void startUpScreen() {
        Console::setColor(7, 0);
        Console::moveTo(5, 10);
        // Text on the screen makes an unwanted clearing visible; on a blank screen it would go
        // unnoticed.
        Console::write("what the screen showed");
        Console::moveTo(10, 25);
    }

    // Needs startUpScreen() to have run, since row 10 and column 25 are fixed here and not taken
    // from `before`. The beeps are compared with 0, so none may be left over from an earlier case.
    static void expectScreenAsBefore(const Console::State& before, const std::string& name) {
        for (int r = 1; r <= Console::rowCount; ++r)
            for (int c = 1; c <= Console::columnCount; ++c) {
                // ASSERT_EQ leaves this helper at the first differing cell, which avoids a failure
                // for each cell of a changed screen; the calling test still goes on. The screen
                // counts from 1, the saved cells from 0.
                ASSERT_EQ(Console::cellAt(r, c), before.cells[r - 1][c - 1])
                    << "case=" << name << " row " << r << " column " << c;
            }
        EXPECT_EQ(Console::state.row, 10) << "case=" << name;
        EXPECT_EQ(Console::state.column, 25) << "case=" << name;
        EXPECT_EQ(Console::state.attribute, before.attribute) << "case=" << name;
        EXPECT_EQ(Console::state.beeps, 0) << "case=" << name;
    }

    // The message stands in row 2 under a blank row 1 and leaves the cursor at the start of row 3.
    // The single beep also shows that it was given once.
    static void expectMissingFilesMessage(const std::string& name) {
        EXPECT_EQ(Console::rowText(1), std::string(80, ' ')) << "case=" << name;
        EXPECT_EQ(Console::rowText(2, 1, 76), missingFilesMessage) << "case=" << name;
        EXPECT_EQ(Console::state.row, 3) << "case=" << name;
        EXPECT_EQ(Console::state.column, 1) << "case=" << name;
        EXPECT_EQ(Console::state.beeps, 1) << "case=" << name;
    }
};

TEST_F(CompanionFilesTest, AllFilesPresentPassBothChecksWithoutATrace) {
    writeCompanions();
    startUpScreen();
    const Console::State before = Console::state;
    OpenWatch watch(directory);
    ASSERT_TRUE(watch.ok());

    EXPECT_FALSE(runToEnd([] {
        CompanionFiles::checkPresent();
        CompanionFiles::verifyEmulatorFile();
    }));

    expectScreenAsBefore(before, "all present");
    EXPECT_EQ(watch.opened(), companionNames);
    EXPECT_TRUE(watch.leftOpen().empty());
    EXPECT_FALSE(Runtime::isOpen(1));
    EXPECT_EQ(Console::state.adapterResets, 0);  // no error reached the trap
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = companionNames;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "the checks created or removed a file";
}

TEST_F(CompanionFilesTest, EachMissingFileStopsTheCheckWithTheMissingFilesMessage) {
    struct Case {
        const char* missing;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"zorimbel.com", {}},
        {"kaventir.bat", {"zorimbel.com"}},
        {"tovas.com", {"zorimbel.com", "kaventir.bat"}},
        {"melquard.exe", {"zorimbel.com", "kaventir.bat", "tovas.com"}},
    };
    for (const Case& c : cases) {
        for (const std::string& name : companionNames) std::filesystem::remove(name);
        writeCompanions(c.missing);
        Console::reset();
        startUpScreen();
        OpenWatch watch(directory);
        ASSERT_TRUE(watch.ok());

        const std::optional<int> status = runToEnd([] { CompanionFiles::checkPresent(); });

        EXPECT_EQ(status, std::optional<int>(0)) << "case=" << c.missing;
        expectMissingFilesMessage(c.missing);
        EXPECT_EQ(watch.opened(), c.opened) << "case=" << c.missing;
        EXPECT_TRUE(watch.leftOpen().empty()) << "case=" << c.missing;
        EXPECT_FALSE(Runtime::isOpen(1)) << "case=" << c.missing;
    }
}

TEST_F(CompanionFilesTest, NoCompanionFileAtAllStopsAtTheFirst) {
    startUpScreen();
    // With all four missing, the one beep expected below shows that the first failed open ended
    // the check.
    EXPECT_EQ(runToEnd([] { CompanionFiles::checkPresent(); }), std::optional<int>(0));
    expectMissingFilesMessage("none present");
}

TEST_F(CompanionFilesTest, AFileThatMayNotBeOpenedCountsAsPresent) {
    // A directory under a companion's name is refused at the open (error 75),
    // which the trap resumes: the check goes on with the next file.
    for (const std::string refused : {"kaventir.bat", "tovas.com", "melquard.exe"}) {
        for (const std::string& name : companionNames) std::filesystem::remove_all(name);
        writeCompanions(refused);
        std::filesystem::create_directory(refused);
        Console::reset();
        startUpScreen();
        const Console::State before = Console::state;
        OpenWatch watch(directory);
        ASSERT_TRUE(watch.ok());

        EXPECT_FALSE(runToEnd([] { CompanionFiles::checkPresent(); })) << "case=" << refused;

        expectScreenAsBefore(before, refused);
        EXPECT_EQ(Console::state.adapterResets, 3) << "case=" << refused;
        std::vector<std::string> others;
        for (const std::string& name : companionNames)
            if (name != refused) others.push_back(name);
        EXPECT_EQ(watch.opened(), others) << "case=" << refused;
        EXPECT_TRUE(watch.leftOpen().empty()) << "case=" << refused;
        EXPECT_FALSE(Runtime::isOpen(1)) << "case=" << refused;
    }
}

TEST_F(CompanionFilesTest, EmulatorFilePassesOnlyWithTheSignatureInItsFirst512Bytes) {
    const std::string signature(CompanionFiles::emulatorSignature);
    ASSERT_EQ(signature, "KAVENTIR-ZORIMBEL-5.0");
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: a directory
        bool passes;
    };
    const Case cases[] = {
        {"signature at the start", signature + "\n", true},
        {"the demo stand-in", demoEmulator(), true},
        {"signature ending at byte 512", std::string(512 - signature.size(), 'x') + signature,
         true},
        {"signature crossing byte 512", std::string(513 - signature.size(), 'x') + signature,
         false},
        {"signature only after byte 512", std::string(4000, 'x') + signature, false},
        {"binary with NUL bytes before the signature",
         std::string("MZ\0\0\x90\xFF\r\n\x1A", 9) + signature + std::string(2000, '\0'), true},
        {"another version", "KAVENTIR-ZORIMBEL-4.0", false},
        {"signature in lower case", "kaventir-zorimbel-5.0", false},
        {"signature cut short", signature.substr(0, signature.size() - 1), false},
        {"empty file", "", false},
        {"a directory", std::nullopt, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all("zorimbel.com");
        if (c.content) writeFile("zorimbel.com", *c.content);
        else std::filesystem::create_directory("zorimbel.com");
        Console::reset();
        startUpScreen();
        const Console::State before = Console::state;
        OpenWatch watch(directory);
        ASSERT_TRUE(watch.ok());

        const std::optional<int> status = runToEnd([] { CompanionFiles::verifyEmulatorFile(); });

        if (c.passes) {
            EXPECT_FALSE(status) << "case=" << c.name;
        } else {
            EXPECT_EQ(status, std::optional<int>(0)) << "case=" << c.name;
        }
        // Silent either way: no message, no bell, the cursor where it was.
        expectScreenAsBefore(before, c.name);
        EXPECT_TRUE(watch.leftOpen().empty()) << "case=" << c.name;
        EXPECT_FALSE(Runtime::isOpen(1)) << "case=" << c.name;
        if (c.content) {
            EXPECT_EQ(readFile("zorimbel.com"), *c.content) << "case=" << c.name;
        }
    }
}

TEST_F(CompanionFilesTest, AFailureThatIsNoMissingFileReportsTheStepItCameFrom) {
    // Faults that no real directory gives: a close that fails (257, device
    // fault), file 1 already in use (255), a read that fails (257). The
    // general report is written at the cursor and names the step.
    using Runtime::HostCall;
    struct Case {
        const char* name;
        HostCall faulty;  // fails with EIO at its `nth` call
        int nth;
        bool fileOneInUse;
        bool verification;  // the emulator-file check instead of the presence check
        const char* report;
    };
    const Case cases[] = {
        {"close of zorimbel.com", HostCall::close, 1, false, false,
         "Error =  257     On source line #  58110      Contact Quillmarsh."},
        {"close of kaventir.bat", HostCall::close, 2, false, false,
         "Error =  257     On source line #  58120      Contact Quillmarsh."},
        {"close of tovas.com", HostCall::close, 3, false, false,
         "Error =  257     On source line #  58130      Contact Quillmarsh."},
        {"close of melquard.exe", HostCall::close, 4, false, false,
         "Error =  257     On source line #  58140      Contact Quillmarsh."},
        {"file 1 already open", HostCall::open, 0, true, false,
         "Error =  255     On source line #  58110      Contact Quillmarsh."},
        {"read of the emulator file", HostCall::read, 1, false, true,
         "Error =  257     On source line #  59030      Contact Quillmarsh."},
    };
    for (const Case& c : cases) {
        Runtime::closeAllFiles();
        writeCompanions();
        Console::reset();
        if (c.fileOneInUse) Runtime::openForInput(1, "kaventir.bat");
        Console::moveTo(10, 1);
        int calls = 0;
        Runtime::host.fault = [&c, &calls](HostCall call) {
            return call == c.faulty && ++calls == c.nth ? EIO : 0;
        };

        const std::optional<int> status = runToEnd([&c] {
            if (c.verification) CompanionFiles::verifyEmulatorFile();
            else CompanionFiles::checkPresent();
        });
        Runtime::host.fault = nullptr;

        EXPECT_EQ(status, std::optional<int>(0)) << "case=" << c.name;
        EXPECT_EQ(Console::rowText(10), c.report + std::string(80 - 65, ' ')) << "case=" << c.name;
        EXPECT_EQ(Console::state.beeps, 0) << "case=" << c.name;
        EXPECT_FALSE(Runtime::isOpen(1)) << "case=" << c.name;
    }
}

TEST_F(CompanionFilesTest, EmulatorFileGoneBeforeTheVerificationGivesTheMissingFilesMessage) {
    startUpScreen();
    // No companion was written. The verification opens the file itself, so it reports the absence
    // without checkPresent() having run before it.
    EXPECT_EQ(runToEnd([] { CompanionFiles::verifyEmulatorFile(); }), std::optional<int>(0));
    expectMissingFilesMessage("gone");
}

}  // namespace
