// A settings file of any size costs the program the same memory and about
// the same time to its screen: only the first line's first five characters
// count. Large files are made sparse (a hole of NUL bytes), so that the
// test itself costs no disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "e2e/expected_screens.h"
#include "e2e/terminal_session.h"
#include "support/sparse_file.h"

namespace e2e {
namespace {

constexpr off_t gibibyte = off_t(1) << 30;

using testing_support::writeSparse;

struct Start {
    long peakKiB;    // the peak resident set; -1 when not known
    long bytesRead;  // by read calls of every kind; -1 when not known
    double seconds;
};

// Starts the program on `prepare`d parm.dat and measures it at its
// settings screen, which must show `values`.
Start startOn(const std::function<void(const ProductDirectory&)>& prepare, const Values& values,
              const std::string& name) {
    ProductDirectory dir;
    prepare(dir);
    const auto started = std::chrono::steady_clock::now();
    Session session(dir);
    Start result{-1, -1, 0};
    EXPECT_TRUE(session.passNotice(
        [&](const Screen& s) { return bool(matches(s, settingsPicture(values))); }, 60))
        << "case=" << name << " " << describe(session.outcome()) << "\n"
        << session.screen().dump();
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.peakKiB = procField(session.pid(), "status", "VmHWM:").value_or(-1);
    result.bytesRead = procField(session.pid(), "io", "rchar:").value_or(-1);
    session.type(keys::escape);
    EXPECT_TRUE(session.waitForExit()) << "case=" << name;
    return result;
}

TEST(LargeSettingsFile, MemoryAndTimeToTheScreenDoNotGrowWithTheFile) {
    ASSERT_TRUE(ProductDirectory::demoFilesPresent()) << "demo/ lacks the product's stand-in files";
    const Start small = startOn([](const ProductDirectory& d) { d.write("parm.dat", "31212\r\n"); },
                                {3, 1, 2, 1, 2}, "seven bytes");
    ASSERT_GT(small.peakKiB, 0) << "no VmHWM in /proc";
    ASSERT_GE(small.bytesRead, 0) << "no rchar in /proc";

    struct Case {
        const char* name;
        std::string head;
        off_t holeBytes;
        std::string tail;
        Values shown;
    };
    const Case cases[] = {
        // The five characters come first: nothing after them is read.
        {"a first line of 2 GiB", "31212", 2 * gibibyte, "\r\n", {3, 1, 2, 1, 2}},
        // Dropped NUL bytes between the characters: the reading goes on
        // through the hole, which it skips rather than reads.
        {"2 GiB of NUL bytes between the characters",
         "3",
         2 * gibibyte,
         "1212\r\n",
         {3, 1, 2, 1, 2}},
        {"2 GiB of NUL bytes and nothing else", "", 2 * gibibyte, "", {2, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const Start large = startOn(
            [&](const ProductDirectory& d) {
                writeSparse(d / "parm.dat", c.head, c.holeBytes, c.tail);
            },
            c.shown, c.name);
        ASSERT_GT(large.peakKiB, 0) << "case=" << c.name;
        // A few MiB of slack for what a run allocates by chance.
        EXPECT_LT(large.peakKiB - small.peakKiB, 4 * 1024)
            << "case=" << c.name << ": " << large.peakKiB << " KiB at the screen against "
            << small.peakKiB << " KiB for a file of seven bytes";
        // The holes are jumped, not read: the bytes read do not depend on the
        // file's size, whatever the machine's speed.
        EXPECT_LT(large.bytesRead - small.bytesRead, 1 << 20)
            << "case=" << c.name << ": " << large.bytesRead << " bytes read against "
            << small.bytesRead;
        EXPECT_LT(large.seconds, small.seconds + 2.0)
            << "case=" << c.name << ": " << large.seconds << " s to the screen against "
            << small.seconds << " s";
    }
}

}  // namespace
}  // namespace e2e
