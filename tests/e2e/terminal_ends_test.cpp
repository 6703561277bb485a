// How the real program leaves its terminal for the shell: an empty screen in
// the terminal's own colours whatever colours the program drew in, and the
// shell's next line (after Ctrl-C, a signal, Ctrl-Z) below the screen,
// never inside its frame.
#include <gtest/gtest.h>

#include "e2e/expected_screens.h"
#include "e2e/terminal_session.h"

namespace e2e {
namespace {

class TerminalEnds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ProductDirectory::demoFilesPresent())
            << "demo/ lacks the product's stand-in files";
    }
};

LaunchOptions withRows(int rows) {
    LaunchOptions options;
    options.rows = rows;
    return options;
}

// The cells of rows 1 to `rows` that are not blanks in the terminal's own
// colours, for a failure message; empty when there are none.
std::string cellsNotInOwnColours(const Screen& s, int rows) {
    std::string found;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= s.columns(); ++c)
            if (!(s.at(r, c) == harness::ScreenCell{}) && found.size() < 200)
                found +=
                    " " + std::to_string(r) + "," + std::to_string(c) + ":" + describe(s.at(r, c));
    return found;
}

TEST_F(TerminalEnds, EscLeavesTheScreenEmptyInTheTerminalsOwnColours) {
    const struct {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"green in the basic colours", {"KAVENTIR_MONITOR=green", "TERM=xterm"}},
        {"amber in 256 colours", {"KAVENTIR_MONITOR=amber", "TERM=xterm-256color"}},
        {"white in RGB", {"KAVENTIR_MONITOR=white", "TERM=xterm-256color", "COLORTERM=truecolor"}},
        {"green inside GNU screen", {"KAVENTIR_MONITOR=green", "TERM=screen"}},
        {"the terminal's own colours", {}},
    };
    for (const auto& c : cases) {
        ProductDirectory dir;
        LaunchOptions options;
        options.environment = c.environment;
        Session session(dir, options);
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name;
        session.type(keys::escape);
        ASSERT_TRUE(session.waitForExit()) << "case=" << c.name;
        EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << c.name;
        EXPECT_EQ(cellsNotInOwnColours(session.screen(), 25), "") << "case=" << c.name;
        EXPECT_EQ(session.cursor().row, 0) << "case=" << c.name;
        EXPECT_EQ(session.cursor().col, 0) << "case=" << c.name;
        expectTerminalPutBack(session, c.name);
    }
}

// Where the cursor stands and what the screen shows once the program has
// let go of the terminal by a signal: the frame whole, the cursor at the
// start of a blank row below it, where the shell's line lands.
::testing::AssertionResult shellGoesOnBelowTheScreen(Session& session, int rows) {
    const Screen s = session.screen();
    const harness::CursorPosition cursor = session.cursor();
    // A terminal of 24 rows has scrolled the screen up one row for it.
    const int first = rows > 24 ? 1 : 2;
    const Picture want = settingsPicture(defaults);
    for (int r = first; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c)
            if (!showsAs(s.at(r - first + 1, c), want.at(r, c).glyph, want.at(r, c).pen))
                return ::testing::AssertionFailure()
                       << "row " << r << " of the screen not where it was\n"
                       << s.dump();
    const int row = std::min(rows, 25);
    if (cursor.row != row - 1 || cursor.col != 0)
        return ::testing::AssertionFailure()
               << "cursor at row " << cursor.row + 1 << ", column " << cursor.col + 1 << "\n"
               << s.dump();
    if (!s.rowBlank(row)) return ::testing::AssertionFailure() << "row " << row << " not blank";
    session.shellWrites("$ echo done");
    if (!session.screen().rowContains(row, "$ echo done"))
        return ::testing::AssertionFailure() << "the shell's line elsewhere\n"
                                             << session.screen().dump();
    return ::testing::AssertionSuccess();
}

TEST_F(TerminalEnds, AfterAnEndingSignalTheShellGoesOnBelowTheScreen) {
    const struct {
        const char* name;
        std::function<void(Session&)> send;
        int signal;
        int rows;
    } cases[] = {
        {"Ctrl-C", [](Session& s) { s.type("\x03"); }, SIGINT, 25},
        {"Ctrl-\\", [](Session& s) { s.type("\x1c"); }, SIGQUIT, 25},
        {"SIGTERM", [](Session& s) { s.signal(SIGTERM); }, SIGTERM, 25},
        {"SIGUSR1", [](Session& s) { s.signal(SIGUSR1); }, SIGUSR1, 25},
        {"Ctrl-C on 24 rows", [](Session& s) { s.type("\x03"); }, SIGINT, 24},
        {"SIGTERM on 30 rows", [](Session& s) { s.signal(SIGTERM); }, SIGTERM, 30},
    };
    for (const auto& c : cases) {
        ProductDirectory dir;
        Session session(dir, withRows(c.rows));
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name;
        c.send(session);
        ASSERT_TRUE(session.waitForExit()) << "case=" << c.name;
        EXPECT_EQ(describe(session.outcome()), "exit status " + std::to_string(128 + c.signal))
            << "case=" << c.name;
        EXPECT_TRUE(shellGoesOnBelowTheScreen(session, c.rows)) << "case=" << c.name;
    }
}

// The shell's "Stopped" line after Ctrl-Z lands below the screen, and after
// fg the screen comes back whole.
TEST_F(TerminalEnds, AfterAStopTheShellGoesOnBelowTheScreenAndFgDrawsItWhole) {
    for (const int rows : {25, 24}) {
        ProductDirectory dir;
        Session session(dir, withRows(rows));
        ASSERT_TRUE(session.reachSettings()) << "rows=" << rows;
        session.type("\x1a");
        ASSERT_TRUE(session.waitFor([&] { return session.isStopped(); }))
            << "rows=" << rows << ": " << describe(session.outcome());
        session.drain();
        EXPECT_TRUE(shellGoesOnBelowTheScreen(session, rows)) << "rows=" << rows;
        session.shellWrites("\r\n[1]+  Stopped   ./melquard.exe\r\n$ fg\r\n");
        session.signal(SIGCONT);
        const Picture want = settingsPicture(defaults);
        EXPECT_TRUE(session.waitForScreen([&](const Screen& s) {
            return bool(matches(s, want, 24));
        })) << "rows="
            << rows << "\n"
            << matches(session.screen(), want, 24).message();
        EXPECT_TRUE(session.inRawMode()) << "rows=" << rows;
        session.signal(SIGTERM);
        EXPECT_TRUE(session.waitForExit()) << "rows=" << rows;
    }
}

}  // namespace
}  // namespace e2e
