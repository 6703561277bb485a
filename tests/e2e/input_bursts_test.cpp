// Input that arrives together, as typed fast over a slow link or sent by
// the terminal itself (replies, mouse reports), typed into the real
// program: once the input is taken and the program waits, the screen shows
// what Space would save, and bytes that make no key never act.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "console/console.h"
#include "e2e/expected_screens.h"
#include "e2e/terminal_session.h"
#include "settings/setting_table.h"
#include "settings/settings_screen.h"

namespace e2e {
namespace {

class InputBursts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ProductDirectory::demoFilesPresent())
            << "demo/ lacks the product's stand-in files";
    }
};

// The process state letter from /proc/<pid>/stat ('S' while it sleeps in a
// wait), 0 when it is gone.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// The bytes the program has read so far, from files and its terminal alike.
long bytesRead(pid_t pid) { return procField(pid, "io", "rchar: ").value_or(-1); }

// The program has read at least `total` bytes and sleeps: it waits for
// more. Seen twice in a row, so that a moment between two reads does not
// count.
bool settled(Session& session, long total) {
    for (int seen = 0; seen < 2;) {
        if (!session.waitFor([&] { return bytesRead(session.pid()) >= total; })) return false;
        seen = processState(session.pid()) == 'S' ? seen + 1 : 0;
        session.pump(5);
    }
    return true;
}

// Writes `bytes` at once and checks that the screen then shows `want`:
// within 100 ms, or, where the busy machine has not let the program take
// the bytes by then, as soon as it has taken them and waits.
::testing::AssertionResult writeAndExpect(Session& session, const std::string& bytes,
                                          const Picture& want) {
    const long before = bytesRead(session.pid());
    session.type(bytes);
    auto shown = [&](const Screen& s) { return bool(matches(s, want)); };
    if (session.waitForScreen(shown, 0.1)) return ::testing::AssertionSuccess();
    if (!settled(session, before + static_cast<long>(bytes.size())))
        return ::testing::AssertionFailure()
               << "the program did not take the bytes: " << describe(session.outcome());
    session.drain();
    if (shown(session.screen())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program waits, the frame not drawn:\n"
                                         << matches(session.screen(), want).message();
}

// The screen's state as the values and the cursor a picture is drawn from.
Values valuesOf(const SettingsScreen::State& state) {
    const Settings::Record& s = state.settings;
    return {s.processingMode, s.imageControl, s.resolution, s.commandMonitor, s.programType};
}
Picture pictureOf(const SettingsScreen::State& state) {
    const SettingTable::Row& row = SettingTable::rows[state.cursor.row - 1];
    const int value = state.cursor.column - row.options[0].cursorColumn + 1;
    return settingsPicture(valuesOf(state), state.cursor.row - 1, value);
}

// A key, then in the same write a sequence that makes no key: the key's
// frame must not wait for the next input.
TEST_F(InputBursts, AKeyFollowedByInputThatMakesNoKeyIsDrawnAtOnce) {
    const struct {
        const char* name;
        std::string after;
    } cases[] = {
        {"a letter that is no hot key", "x"},
        {"F1", "\x1bOP"},
        {"F5", "\x1b[15~"},
        {"focus in", "\x1b[I"},
        {"Ctrl+Up", "\x1b[1;5A"},
        {"Ctrl+Left", "\x1b[1;5D"},
        {"Ctrl+F5", "\x1b[15;5~"},
        {"an unknown sequence", "\x1b[99x"},
        {"a terminal's reply to a query", "\x1b[?1;2c"},
        {"the start of a paste", "\x1b[200~"},
        {"an SGR mouse report", "\x1b[<0;5;5M"},
        {"an OSC reply", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
    };
    const Values graphics{3, 1, 1, 1, 1}, computation{1, 1, 1, 1, 1};
    for (const auto& c : cases) {
        ProductDirectory dir;
        Session session(dir);
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name;
        EXPECT_TRUE(writeAndExpect(session, "G", settingsPicture(graphics, 0, 3)))
            << "case=" << c.name;
        EXPECT_TRUE(writeAndExpect(session, "C" + c.after, settingsPicture(computation, 0, 1)))
            << "case=" << c.name;
        EXPECT_FALSE(session.outcome().has_value()) << "case=" << c.name;
    }
}

// What a burst may hold: keys of the settings screen, keys that do
// nothing, and what terminals send of their own accord. Never Space, Esc
// or the keys of the terminal's signals, which would end the screen.
struct Piece {
    std::string bytes;
    std::string key;  // the PC key it makes; empty when none
};

std::vector<Piece> burstPieces() {
    std::vector<Piece> pieces;
    for (char c : std::string("CNGOIMSADBcngoimsadb4")) pieces.push_back({{c}, {c}});
    for (char c : std::string("xyz09.-q")) pieces.push_back({{c}, {c}});
    const std::string up = Console::extendedKey(72), down = Console::extendedKey(80),
                      left = Console::extendedKey(75), right = Console::extendedKey(77);
    // clang-format off
    pieces.insert(pieces.end(), {{"\x1b[A", up},      {"\x1b[B", down},    {"\x1b[D", left},
                                 {"\x1b[C", right},   {"\x1bOA", up},      {"\x1bOB", down},
                                 {"\x1b[1;2C", right}, {"\r", "\r"},        {"\n", "\r"},
                                 {"\x1bOM", "\r"},    {"\x1b[1;5A", ""},   {"\x1b[1;5D", ""},
                                 {"\x1b[15;5~", ""},  {"\x1b[I", ""},      {"\x1b[O", ""},
                                 {"\x1b[?1;2c", ""},  {"\x1b[?64;1;2c", ""}, {"\x1b[200~", ""},
                                 {"\x1b[201~", ""},   {"\x1b[<0;5;5M", ""}, {"\x1b[<0;5;5m", ""},
                                 {"\x1b[99x", ""},    {"\x1bOP", ""},      {"\x1b[15~", ""},
                                 {"\x1b]11;rgb:ffff/ffff/ffff\x07", ""},
                                 {"\x1bP1$r0m\x1b\\", ""}, {"\x1b" "c", ""}, {"\x1b\x1b[A", ""},
                                 {std::string("\0", 1), ""}, {"\xc3\xa9", ""}});
    // clang-format on
    return pieces;
}

// Bursts of random pieces, each written at once and followed by silence:
// the screen then shows the state the keys lead to, every time, and Space
// saves that state.
TEST_F(InputBursts, AfterEveryBurstTheScreenShowsWhatSpaceWouldSave) {
    const char* given = std::getenv("MELQUARD_TEST_SEED");
    const unsigned seed =
        given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (MELQUARD_TEST_SEED=" + std::to_string(seed) +
                 " repeats it)");
    std::mt19937 random(seed);
    const std::vector<Piece> pieces = burstPieces();
    std::uniform_int_distribution<std::size_t> anyPiece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> burstLength(1, 8);
    for (int run = 0; run < 3; ++run) {
        ProductDirectory dir;
        Session session(dir);
        ASSERT_TRUE(session.reachSettings()) << "run " << run;
        SettingsScreen::State state = SettingsScreen::opening(Settings::Record{});
        for (int burst = 0; burst < 25; ++burst) {
            std::string bytes;
            for (int n = burstLength(random); n > 0; --n) {
                const Piece& piece = pieces[anyPiece(random)];
                bytes += piece.bytes;
                if (!piece.key.empty()) state = SettingsScreen::step(state, piece.key).state;
            }
            ASSERT_TRUE(writeAndExpect(session, bytes, pictureOf(state)))
                << "run " << run << ", burst " << burst << ": " << escaped(bytes);
        }
        session.type(keys::space);
        ASSERT_TRUE(session.waitForScreen([](const Screen& s) {
            return s.contains("Press Enter");
        })) << "run "
            << run << ": " << describe(session.outcome());
        EXPECT_EQ(dir.read("parm.dat"), parmBytes(valuesOf(state))) << "run " << run;
    }
}

// A mouse report from a mode another program left on, split by a slow
// link: it changes nothing and does not accept, and the keys typed after
// it act. Its bytes would act if they leaked: the button a blank (Space),
// the coordinates hot keys.
TEST_F(InputBursts, AStrayMouseReportSplitByLagChangesNothing) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;  // with `lagMs` between them
        int lagMs;
    } cases[] = {
        {"X10, 80 ms after ESC [ M", {"\x1b[M", " C4"}, 80},
        {"X10, 600 ms after the button", {"\x1b[M ", "C4"}, 600},
        // clang-format off
        {"X10, a column past 223 as NUL", {std::string("\x1b[M \0" "4", 6)}, 0},
        {"UTF-8 (1005), column 100 row 20", {"\x1b[M \xc2\x84" "4"}, 0},
        {"UTF-8 (1005), split inside the column", {"\x1b[M \xc2", "\x84" "4"}, 600},
        // clang-format on
        {"SGR (1006), 600 ms inside", {"\x1b[<0;3", "5;20M"}, 600},
        {"urxvt (1015), 600 ms inside", {"\x1b[32;35", ";20M"}, 600},
    };
    for (const auto& c : cases) {
        ProductDirectory dir;
        Session session(dir);
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            if (i > 0) session.waitFor([] { return false; }, c.lagMs / 1000.0);
            session.type(c.pieces[i]);
        }
        // Past the window in which bytes may still belong to the report.
        session.waitFor([] { return false; }, 1.1);
        EXPECT_TRUE(matches(session.screen(), settingsPicture(defaults))) << "case=" << c.name;
        EXPECT_TRUE(writeAndExpect(session, "I", settingsPicture({2, 2, 1, 1, 1}, 1, 2)))
            << "case=" << c.name;
        EXPECT_FALSE(session.outcome().has_value()) << "case=" << c.name;
        EXPECT_FALSE(dir.exists("parm.dat")) << "case=" << c.name << ": accepted by a report";
    }
}

}  // namespace
}  // namespace e2e
