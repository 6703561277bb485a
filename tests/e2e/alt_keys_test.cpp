// Keys that terminals send as an ESC in front of another key's bytes (Alt
// in the ESC-prefixed form, Alt+Esc) or in forms of their own (st's
// Ctrl+Delete as ESC [ M), and mouse reports, typed into the real program:
// none of them leaves the settings screen, and the keys typed after them
// act as themselves.
#include <gtest/gtest.h>

#include "e2e/expected_screens.h"
#include "e2e/terminal_session.h"

namespace e2e {
namespace {

// A person's pause between two keys: longer than the window in which bytes
// count as one key.
constexpr double pauseSeconds = 0.2;

struct TypedCase {
    const char* name;
    // Each piece arrives at once; a pause comes between pieces.
    std::vector<std::string> pieces;
    Values values;
    int cursorSetting;
    int cursorValue;
};

TEST(RobustnessOfAltKeys, EscInFrontOfAKeyAndStCtrlDeleteLeaveTheFollowingKeysAsTheyAre) {
    ASSERT_TRUE(ProductDirectory::demoFilesPresent()) << "demo/ lacks the product's stand-in files";
    const std::string down(keys::down);
    const std::vector<TypedCase> cases = {
        {"Alt+Up as ESC ESC [ A", {"\x1b\x1b[A", down}, defaults, 1, 1},
        {"Alt+Up as ESC ESC O A", {"\x1b\x1bOA", down}, defaults, 1, 1},
        {"Alt+F1 as ESC ESC [ 11 ~", {"\x1b\x1b[11~", down}, defaults, 1, 1},
        {"Alt+Esc as ESC ESC in one burst", {"\x1b\x1b", down}, defaults, 1, 1},
        // A letter so soon after ESC [ M may be a mouse report's: it is
        // lost, and the keys after it act.
        {"Ctrl+Delete of st, then n (lost) and Down",
         {"c", "\x1b[M", "n", down},
         {1, 1, 1, 1, 1},
         1,
         1},
        // A left click's button byte is a blank, which would accept.
        {"an X10 left click, then Down", {"\x1b[M !!", down}, defaults, 1, 1},
        {"Alt+line feed as ESC LF, then Down", {"\x1b\n", down}, defaults, 1, 1},
        {"Alt+Shift+O, then M", {"\x1bO", "M"}, defaults, 2, 1},
    };
    for (const TypedCase& c : cases) {
        ProductDirectory dir;
        Session session(dir);
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name;
        for (const std::string& piece : c.pieces) {
            session.type(piece);
            session.waitFor([] { return false; }, pauseSeconds);
        }
        const Picture want = settingsPicture(c.values, c.cursorSetting, c.cursorValue);
        EXPECT_TRUE(session.waitForScreen([&](const Screen& s) { return bool(matches(s, want)); }))
            << "case=" << c.name << " " << describe(session.outcome()) << "\n"
            << matches(session.screen(), want).message();
        EXPECT_FALSE(session.outcome().has_value()) << "case=" << c.name;
    }
}

TEST(RobustnessOfAltKeys, EscPressedTwiceWithAPauseLeavesAtTheFirst) {
    ASSERT_TRUE(ProductDirectory::demoFilesPresent()) << "demo/ lacks the product's stand-in files";
    ProductDirectory dir;
    Session session(dir);
    ASSERT_TRUE(session.reachSettings());
    session.type(keys::escape);
    session.waitFor([] { return false; }, pauseSeconds);
    session.type(keys::escape);
    ASSERT_TRUE(session.waitForExit()) << session.screen().dump();
    EXPECT_EQ(describe(session.outcome()), "exit status 0");
    EXPECT_FALSE(dir.exists("parm.dat"));
}

}  // namespace
}  // namespace e2e
