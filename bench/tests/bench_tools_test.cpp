// The benchmark's instruments: if one of them is wrong, every figure in the
// table is wrong with it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "model_frames.h"
#include "ncurses_reference.h"
#include "page_cache.h"
#include "program_session.h"
#include "screen.h"
#include "stats.h"
#include "wire_breakdown.h"

namespace bench {

// Screens in failure messages: where they differ rather than their bytes.
void PrintTo(const Screen& s, std::ostream* out) {
    // GoogleTest finds this function by argument-dependent lookup, so it has to stay in Screen's
    // own namespace and outside the unnamed one below. Rows count from 1, and rows holding only
    // spaces are left out to keep a failure message short.
    for (int r = 1; r <= s.rows(); ++r) {
        const std::string row = s.text(r);
        if (row.find_first_not_of(' ') != std::string::npos) *out << "\n  " << r << ": " << row;
    }
}

namespace {

// Each case pairs a schedstat text with a status text, and a text that can't be read must give
// nullopt rather than 0. "12ab" must be refused whole, not read as 12. The last case guards
// against a plain substring search, because "nonvoluntary_ctxt_switches" contains the wanted key
// and would yield 3.
TEST(CpuTime, ReadsNanosecondsAndVoluntarySwitchesFromTheKernelsText) {
    struct Case {
        const char* name;
        std::string schedstat;
        std::optional<long long> nanoseconds;
        std::string status;
        std::optional<long long> switches;
    };
    // Other lines come before the wanted one, so the key has to be found inside the text and not
    // just at its start.
    const std::string before = "Name:\tmelquard.exe\nState:\tS (sleeping)\n";
    const std::vector<Case> cases = {
        {"as the kernel writes them", "1234567 890 12\n", 1234567,
         before + "voluntary_ctxt_switches:\t42\nnonvoluntary_ctxt_switches:\t3\n", 42},
        {"last line without an end", "5 0 0", 5, before + "voluntary_ctxt_switches:\t7", 7},
        {"empty", "", std::nullopt, "", std::nullopt},
        {"not a number", "x 1 2\n", std::nullopt, "voluntary_ctxt_switches:\tmany\n", std::nullopt},
        {"only the involuntary count", "12ab 1\n", std::nullopt, "nonvoluntary_ctxt_switches:\t3\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(schedstatNanoseconds(c.schedstat), c.nanoseconds) << c.name;
        EXPECT_EQ(voluntarySwitches(c.status), c.switches) << c.name;
    }
}

TEST(CpuTime, ReadsThisProcessAndGivesSharesOfTheWallTime) {
    // The kernel adds up a thread's time when it leaves the CPU: a process
    // fresh from its start may not have done so yet.
    ::usleep(1000);
    const std::optional<CpuTime> t = readCpuTime(getpid());
    ASSERT_TRUE(t) << "no /proc/self/schedstat on this kernel";
    EXPECT_GT(t->nanoseconds, 0);
    // Worked through: 50,000,000 ns of CPU time over 10 s of wall time is 0.05 / 10 = 0.005, and
    // 30 - 10 = 20 switches over 10 s is 2 per second.
    const CpuShare s = shareBetween({1'000'000'000, 10}, {1'050'000'000, 30}, 10.0);
    EXPECT_DOUBLE_EQ(s.share, 0.005);
    EXPECT_DOUBLE_EQ(s.wakeupsPerSecond, 2.0);
}

TEST(ScreenDifference, CountsGlyphAndPenChangesAndTheirGlyphBytes) {
    Screen before(25, 80), after(25, 80);
    EXPECT_EQ(changedCells(before, after), 0);
    EXPECT_EQ(lowerBoundBytes(before, after), 0);
    after.at(1, 1).glyph = U'x';          // 1 byte
    after.at(2, 5).glyph = U'\u2550';     // 3 bytes
    // Only the pen differs here, yet the cell still counts as changed and costs its glyph's byte,
    // since a terminal changes a cell's look only by having it written again.
    after.at(25, 80).pen.reverse = true;  // a blank, 1 byte
    EXPECT_EQ(changedCells(before, after), 3);
    EXPECT_EQ(lowerBoundBytes(before, after), 5);
    // The bound depends on direction because it counts the glyphs of the target screen. Going
    // forward costs 1 + 3 + 1 = 5 bytes, while going back writes three blanks at 1 byte each.
    EXPECT_EQ(lowerBoundBytes(after, before), 3);
}

TEST(WireBreakdown, SeparatesGlyphsFromControlSequences) {
    struct Case {
        const char* name;
        std::string bytes;
        long glyphs, glyphBytes, controlBytes;
    };
    // Every byte of a sequence is control, its introducer and terminator included: the cursor
    // address takes 8 bytes and the pen 6, which makes 14. The literal with BEL is split in two
    // because "\x07A" would be read as a single hex escape.
    const std::vector<Case> cases = {
        {"plain text", "Normal", 6, 6, 0},
        {"cursor address and pen", "\x1b[16;38H\x1b[0;7mNormal", 6, 6, 14},
        {"multi-byte glyphs", "\xE2\x95\x90\xE2\x95\x90x", 3, 7, 0},
        {"private mode", "\x1b[?2026hA\x1b[?2026l", 1, 1, 16},
        {"character set designation", "\x1b(BA", 1, 1, 3},
        {"string ended by ST", "\x1b_bench\x1b\\A", 1, 1, 9},
        // clang-format off
        {"string ended by BEL", "\x1b]0;t\x07" "A", 1, 1, 6},
        // clang-format on
        {"C0 controls", "\r\n\b\aA", 1, 1, 4},
        {"CSI cut short", "A\x1b[12", 1, 1, 4},
    };
    for (const Case& c : cases) {
        const WireBreakdown w = breakDown(c.bytes);
        EXPECT_EQ(w.glyphs, c.glyphs) << c.name;
        EXPECT_EQ(w.glyphBytes, c.glyphBytes) << c.name;
        EXPECT_EQ(w.controlBytes, c.controlBytes) << c.name;
        // Each input byte must land in exactly one of the two counts, even when a sequence is cut
        // short, so the two always add up to the input's length.
        EXPECT_EQ(w.glyphBytes + w.controlBytes, static_cast<long>(c.bytes.size())) << c.name;
    }
}

// The median of an even count is the mean of the middle two, so 2 and 3 give 2.5. The percentile
// takes a value from the sample at rank ceil(0.99 n): rank 4 of 4 gives 10, and rank 198 of 200
// gives 198.
TEST(Stats, MedianAndNearestRankPercentile) {
    struct Case {
        const char* name;
        std::vector<double> sample;
        double median, p99;
    };
    std::vector<double> hundred;
    // Filled in descending order, so a function that forgot to sort would return the wrong rank.
    for (int i = 100; i >= 1; --i) hundred.push_back(i);
    std::vector<double> twoHundred;
    for (int i = 1; i <= 200; ++i) twoHundred.push_back(i);
    const std::vector<Case> cases = {
        {"one value", {4}, 4, 4},
        {"odd count, unsorted", {3, 1, 2}, 2, 3},
        {"even count", {1, 2, 3, 10}, 2.5, 10},
        {"1 to 100 reversed", hundred, 50.5, 99},
        {"1 to 200", twoHundred, 100.5, 198},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(median(c.sample), c.median) << c.name;
        EXPECT_DOUBLE_EQ(percentile(c.sample, 99), c.p99) << c.name;
    }
    EXPECT_THROW(median({}), std::invalid_argument);
}

// A screen that uses what the program's screens use: block and line
// glyphs, every pen, a colour, and the bottom-right cell.
Screen sampleScreen(int variant) {
    // The variant moves the line down a row, so drawing one variant over another must also erase
    // the old row. The corner cell is reversed in variant 1 only, which makes its pen change both
    // on and off over variants 0, 1 and 2.
    Screen s(25, 80);
    const std::u32string line = U"\u2554\u2550\u2550 Normal \u2588\u2584\u2580";
    for (std::size_t i = 0; i < line.size(); ++i) s.at(3 + variant, 5 + int(i)).glyph = line[i];
    s.at(3 + variant, 5).pen.bold = true;
    s.at(3 + variant, 6).pen.reverse = true;
    s.at(3 + variant, 7).pen.blink = true;
    s.at(3 + variant, 8).pen.underline = true;
    s.at(3 + variant, 9).pen.foreground = {Colour::Kind::indexed, 2};
    // Writing the last column of the last row can scroll a terminal that wraps automatically, so
    // this cell needs care from whatever draws it.
    s.at(25, 80).glyph = U'\u255D';
    s.at(25, 80).pen.reverse = variant % 2 == 1;
    return s;
}

TEST(NcursesReference, ShowsExactlyTheScreensItIsGiven) {
    // One reference serves all the variants on purpose: each render starts from what the previous
    // one left, so the order of the calls matters, and the check for an unchanged screen relies on
    // variant 2 having been drawn last.
    NcursesReference reference(25, 80, "xterm-256color");
    for (int variant = 0; variant < 3; ++variant) {
        const Screen wanted = sampleScreen(variant);
        EXPECT_GT(reference.render(wanted), 0) << "variant " << variant;
        EXPECT_EQ(firstDifference(reference.shown(), wanted), "") << "variant " << variant;
    }
    // An unchanged screen costs nothing, as a frame with no change should.
    EXPECT_EQ(reference.render(sampleScreen(2)), 0);
    EXPECT_TRUE(reference.problem().empty()) << reference.problem();
}

// The set-up is written once, before any screen, and counted apart: the
// first screen costs only its own cells.
TEST(NcursesReference, KeepsItsSetupApartFromTheScreens) {
    for (const char* terminal : {"xterm-256color", "tmux-256color"}) {
        NcursesReference reference(25, 80, terminal);
        EXPECT_NE(reference.setupWire().find("\x1b[?1049h"), std::string::npos)
            << terminal << ": no alternate screen in the set-up";
        // A blank screen must cost nothing here. Any bytes counted would be set-up leaking into
        // the first frame.
        EXPECT_EQ(reference.render(Screen(25, 80)), 0) << terminal;
        Screen one(25, 80);
        one.at(1, 1).glyph = U'x';
        // One changed cell needs a short cursor move at most and a single glyph byte. A limit of
        // 12 leaves no room for a clear or a repeat of the set-up.
        EXPECT_LT(reference.render(one), 12) << terminal << ": " << reference.lastFrame();
    }
}

ModelFrame blankModel() {
    ModelFrame f;
    f.cells.assign(25 * 80, ModelCell{' ', 0x07, true});
    return f;
}

void put(ModelFrame& f, int row, int column, std::uint8_t code, std::uint8_t attribute) {
    // Rows and columns count from 1 and cells are stored row by row, so (1, 1) is index 0 and (25,
    // 80) is 24 * 80 + 79 = 1999. Callers must stay within that range.
    f.cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)] = {code, attribute, true};
}

// The comparison checks looks against each other as well as glyphs: cells with one model look must
// share a pen, and cells with different looks must not. Attribute 0x0A therefore sits on two
// cells, so that a plain 'N' contradicts the bold glyph beside it.
TEST(CompareWithModel, AcceptsTheRightPictureAndNamesTheFirstFault) {
    ModelFrame model = blankModel();
    put(model, 1, 1, 205, 0x0A);  // ═ bright
    put(model, 1, 2, 'N', 0x0A);  // bright
    put(model, 1, 3, 'o', 0x02);  // normal
    put(model, 1, 4, 'x', 0x70);  // reverse
    put(model, 1, 5, ' ', 0x70);  // reverse blank: its pen shows
    Pen bold, reverse;
    bold.bold = true;
    reverse.reverse = true;
    Screen right(25, 80);
    right.at(1, 1) = {U'\u2550', bold};
    right.at(1, 2) = {U'N', bold};
    right.at(1, 3) = {U'o', Pen{}};
    right.at(1, 4) = {U'x', reverse};
    right.at(1, 5) = {U' ', reverse};
    EXPECT_EQ(compareWithModel(model, right), "");

    struct Case {
        const char* name;
        int row, column;
        ScreenCell cell;
        const char* expected;  // part of the message
    };
    const std::vector<Case> cases = {
        {"wrong glyph", 1, 1, {U'=', bold}, "row 1, column 1"},
        {"same look drawn two ways", 1, 2, {U'N', Pen{}}, "drawn unlike"},
        {"different looks drawn alike", 1, 3, {U'o', bold}, "drawn alike"},
        {"reverse blank drawn plain", 1, 5, {U' ', Pen{}}, "drawn unlike"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the right picture, so its message can come only
        // from the one cell replaced.
        Screen wrong = right;
        wrong.at(c.row, c.column) = c.cell;
        EXPECT_NE(compareWithModel(model, wrong).find(c.expected), std::string::npos)
            << c.name << ": " << compareWithModel(model, wrong);
    }
    // A plain blank's pen does not show, so it may be anything.
    Screen blankPen = right;
    blankPen.at(2, 1).pen.bold = true;
    EXPECT_EQ(compareWithModel(model, blankPen), "");
}

class ScriptDirectory : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so it needs a writable string that it can change,
        // not a temporary's constant text.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-test-XXXXXX").string();
        dir = mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void script(const std::string& name, const std::string& body) {
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before it is made executable and run.
        std::ofstream(dir / name) << "#!/bin/sh\n" << body;
        chmod((dir / name).c_str(), 0755);
    }
};

TEST_F(ScriptDirectory, SessionCountsBytesSendsKeysAndSeesTheEnd) {
    // The program runs in the given directory, on a terminal of the given
    // size, and reads keys raw.
    script("echo.sh",
           "size=$(stty size); stty raw -echo\n"
           "printf 'in %s %s\\r\\n' \"$(basename \"$PWD\")\" \"$size\"\n"
           "k=$(dd bs=1 count=1 2>/dev/null); printf 'got %s' \"$k\"\n");
    ProgramSession s(dir.string(), "./echo.sh", 25, 80);
    const std::string expected = "in " + dir.filename().string() + " 25 80";
    ASSERT_TRUE(s.waitFor([&](const Screen& sc) { return sc.contains(expected); },
                          std::chrono::milliseconds(5000)))
        << s.screen().text(1);
    const long before = s.bytesReceived();
    EXPECT_EQ(static_cast<std::size_t>(before), s.transcript().size());
    s.press(charKey('q'));
    EXPECT_TRUE(s.waitFor([](const Screen& sc) { return sc.contains("got q"); },
                          std::chrono::milliseconds(5000)));
    // "got q" is 5 bytes. An echo of the key by the terminal would make it 6, so this also shows
    // that the script's raw mode without echo took effect.
    EXPECT_EQ(s.bytesReceived() - before, 5);
    s.drainFor(std::chrono::milliseconds(2000));
    EXPECT_TRUE(s.ended());
}

TEST_F(ScriptDirectory, WaitForGivesUpAtItsTimeout) {
    // The sleep outlasts both the 200 ms timeout and the 2000 ms limit below, so a wait that ended
    // only with the program would fail the test.
    script("quiet.sh", "sleep 5\n");
    ProgramSession s(dir.string(), "./quiet.sh", 25, 80);
    const auto t0 = Clock::now();
    EXPECT_FALSE(s.waitFor([](const Screen& sc) { return sc.contains("never"); },
                           std::chrono::milliseconds(200)));
    const double waited = millisecondsBetween(t0, Clock::now());
    EXPECT_GE(waited, 195);
    EXPECT_LT(waited, 2000);
}

// A cold start's drop from the page cache: a file just written (its pages
// dirty, which a drop alone would keep) is read, dropped and gone; the
// loader's list of a program names the C library.
TEST(PageCache, DropsAFileJustWrittenAndFindsAProgramsLibraries) {
    // The process id in the name keeps test runs going on at the same time from sharing a file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("bench-page-cache-" + std::to_string(::getpid()));
    {
        // The inner scope closes the stream, which flushes its buffer, before the file is read
        // back.
        std::ofstream out(file, std::ios::binary);
        out << std::string(1 << 20, 'x');
    }
    {
        std::ifstream in(file, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(all.size(), 1u << 20);
    }
    EXPECT_GT(residentShare(file.string()), 0.9) << "a file just read is in the page cache";
    evictFromPageCache(file.string());
    EXPECT_EQ(residentShare(file.string()), 0) << "dropped";
    std::filesystem::remove(file);
    EXPECT_THROW(evictFromPageCache(file.string()), std::runtime_error);

    const std::string shell = onPath("sh");
    ASSERT_FALSE(shell.empty());
    bool libc = false;
    for (const std::string& library : sharedLibraries(shell)) {
        // The loader's list must give absolute paths, since entries without a file path of their
        // own could not be dropped from the page cache.
        EXPECT_EQ(library.front(), '/') << library;
        libc = libc || library.find("libc.so") != std::string::npos;
    }
    EXPECT_TRUE(libc) << "sh maps the C library";
    EXPECT_TRUE(onPath("no-such-command-of-the-bench").empty());
}

}  // namespace
}  // namespace bench
