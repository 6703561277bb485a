// The program as a user meets it: started in a product directory under a
// pseudo-terminal, driven by keys, its screen read through a terminal
// emulator, its files read back from the directory.
#include <gtest/gtest.h>

#include "e2e/expected_screens.h"
#include "e2e/terminal_session.h"
#include "launch/launch.h"

namespace e2e {

using EmulatorConfiguration::markerTimeOfDay;
namespace {

// Checks complete runs of the program, from its start to either an exit or the hand-over to the
// emulator. A test opens a Session on a ProductDirectory, waits for a known screen, types keys,
// then compares the Screen with an expected Picture and the files with expected bytes. The program
// draws while the test runs, so a test waits for a screen or for the exit before it reads results.
// Tests that start the program repeatedly make a new directory and session for each start, so
// files left by one run cannot influence the next; the others use the fixture's own directory.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a lack of demo files is
        // reported once per test instead of as a confusing screen mismatch.
        ASSERT_TRUE(ProductDirectory::demoFilesPresent())
            << "demo/ lacks the product's stand-in files";
    }
    // GoogleTest builds a new fixture object for each test, so files written here by one test are
    // not seen by another.
    ProductDirectory product;
};

// With no parm.dat present the screen must show the defaults, and showing them must not create the
// file: only accepting the settings with Space writes it.
TEST_F(EndToEnd, StartWithoutSettingsFileShowsTheWholeSettingsScreen) {
    Session session(product);
    ASSERT_TRUE(session.reachSettings()) << describe(session.outcome()) << "\n"
                                         << session.screen().dump();
    Screen s = session.screen();
    EXPECT_TRUE(matches(s, settingsPicture(defaults)));
    EXPECT_FALSE(session.cursorVisible()) << "the cursor shows while the program runs";
    EXPECT_TRUE(session.inRawMode());
    EXPECT_FALSE(product.exists("parm.dat")) << "the settings file was written before acceptance";
}

// One key press and the whole state expected after it. cursorSetting counts the settings from 0,
// while cursorValue counts the values of that setting from 1: after hot key G the values start
// with 3 and the cursor is at 0, 3.
struct NavigationStep {
    const char* name;
    std::string keys;
    Values values;
    int cursorSetting;
    int cursorValue;
};

TEST_F(EndToEnd, NavigationThenSpaceWritesBothFilesAndHandsOver) {
    // The steps build on each other in one session, so inserting or moving one changes what the
    // later ones must expect. Moving up or down puts the cursor on the value already chosen in the
    // new row: "up lands on the value" goes from setting 3 to setting 2, whose value is 2, and so
    // expects cursor 2, 2.
    const std::vector<NavigationStep> steps = {
        {"down to image control", std::string(keys::down), {2, 1, 1, 1, 1}, 1, 1},
        {"right chooses Invoke", std::string(keys::right), {2, 2, 1, 1, 1}, 1, 2},
        {"enter to resolution", std::string(keys::enter), {2, 2, 1, 1, 1}, 2, 1},
        {"hot key 4", "4", {2, 2, 2, 1, 1}, 2, 2},
        {"hot key a", "a", {2, 2, 2, 2, 1}, 3, 2},
        {"up lands on the value", std::string(keys::up), {2, 2, 2, 2, 1}, 2, 2},
        {"left chooses Maximum", std::string(keys::left), {2, 2, 1, 2, 1}, 2, 1},
        {"hot key G", "G", {3, 2, 1, 2, 1}, 0, 3},
        {"keypad enter", "\x1bOM", {3, 2, 1, 2, 1}, 1, 2},
        {"line feed, keypad enter of some terminals", "\n", {3, 2, 1, 2, 1}, 2, 1},
        {"up again", std::string(keys::up), {3, 2, 1, 2, 1}, 1, 2},
        {"application-mode up", "\x1bOA", {3, 2, 1, 2, 1}, 0, 3},
        {"right stops at the last column", std::string(keys::right), {3, 2, 1, 2, 1}, 0, 3},
        {"hot key B", "B", {3, 2, 1, 2, 2}, 4, 2},
        {"hot key d", "d", {3, 2, 1, 2, 1}, 4, 1},
        {"down stays on the last row", std::string(keys::down), {3, 2, 1, 2, 1}, 4, 1},
    };
    // The argument with a space shows that arguments are passed on one by one: had it been split,
    // the count would be 4 and "[two words]" would not appear.
    const std::vector<std::string> arguments = {"alpha", "two words", "--flag=3"};
    LaunchOptions options;
    options.arguments = arguments;
    // This reading and the one taken once the emulator is on screen enclose the moment AUTOFIG.DAT
    // is written, so the time stored in it must lie between them.
    double before = localSecondsNow();
    Session session(product, options);
    ASSERT_TRUE(session.reachSettings()) << describe(session.outcome());
    for (const NavigationStep& step : steps) {
        session.type(step.keys);
        Picture want = settingsPicture(step.values, step.cursorSetting, step.cursorValue);
        // A step that should change nothing, such as right at the last column, matches at once,
        // perhaps before its key is handled. A wrong effect still comes out in the next picture:
        // had right wrapped to value 1, hot key B would not find 3 in the first setting.
        ASSERT_TRUE(session.waitForScreen([&](const Screen& s) { return bool(matches(s, want)); }))
            << "case=" << step.name << "\n"
            << matches(session.screen(), want).message();
    }

    session.type(keys::space);
    // The stand-in emulator runs in the program's place and lists what it
    // was given; its output scrolls the program's last screen up.
    ASSERT_TRUE(session.waitForScreen([](const Screen& s) { return s.contains("Press Enter"); }))
        << session.withHistory().dump();
    double after = localSecondsNow();
    Screen history = session.withHistory();
    std::optional<Screen> last = lastScreenBeforeHandOver(history);
    ASSERT_TRUE(last.has_value()) << "no banner before the hand-over\n" << history.dump();
    // The cursor 4, 1 is where the last step left it, so this also confirms that the final down
    // key did not move it.
    EXPECT_TRUE(matches(*last, handOverPicture({3, 2, 1, 2, 1}, 4, 1)));

    EXPECT_EQ(escaped(product.read("parm.dat")), escaped(parmBytes({3, 2, 1, 2, 1})));
    Autofig autofig;
    ASSERT_TRUE(parseAutofig(product.read("AUTOFIG.DAT"), autofig));
    EXPECT_EQ(autofig.values, (Values{3, 2, 1, 2, 1}));
    EXPECT_TRUE(timeWithin(autofig, before, after));
    // Equal times pass, since both files may be written within one tick of the file system's
    // clock.
    EXPECT_LE(fs::last_write_time(product / "parm.dat"),
              fs::last_write_time(product / "AUTOFIG.DAT"))
        << "AUTOFIG.DAT was written before parm.dat";

    Screen s = session.screen();
    // The stand-in lists its arguments, each in brackets.
    EXPECT_TRUE(s.contains("zorimbel.com")) << s.dump();
    EXPECT_TRUE(s.contains("Arguments (3)")) << s.dump();
    for (const std::string& a : arguments)
        EXPECT_TRUE(s.contains("[" + a + "]")) << a << "\n" << s.dump();
    // The emulator reads the clock as the program left it: the marker time.
    int clockRow = s.lastRowWith("Clock: offset");
    ASSERT_NE(clockRow, 0) << "no clock offset handed over\n" << s.dump();
    std::string clockLine = s.text(clockRow);
    // "time of day " is 12 characters long, so the 8 characters after it are the time as HH:MM:SS,
    // which the lambda below cuts at offsets 0, 3 and 6.
    std::string shown = clockLine.substr(clockLine.find("time of day ") + 12, 8);
    auto seconds = [](const std::string& t) {
        return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
               std::stoi(t.substr(6, 2));
    };
    // The remainder is brought into 0 to 86399 so that a clock passing midnight counts as a small
    // drift: a difference of -86398 becomes 2. A clock one second behind the marker gives 86399
    // and fails, so only a lag of up to 5 seconds after the marker is accepted.
    int drift = ((seconds(shown) - seconds(markerTimeOfDay)) % 86400 + 86400) % 86400;
    EXPECT_LE(drift, 5) << "the emulator's clock reads " << shown << ", not the marker time "
                        << markerTimeOfDay;

    EXPECT_FALSE(session.outcome().has_value()) << describe(session.outcome());
    EXPECT_FALSE(session.inRawMode()) << "the emulator was started with the terminal in raw mode";
    EXPECT_TRUE(session.cursorVisible());
    session.type("\r");
    ASSERT_TRUE(session.waitForExit()) << session.screen().dump();
    EXPECT_EQ(describe(session.outcome()), "exit status 0");
    // Nothing else appeared in the directory.
    ProductDirectory fresh;
    // An untouched product directory gives the baseline. The two written files are added and the
    // list sorted, because the vectors are compared element by element.
    std::vector<std::string> want = fresh.listing();
    want.push_back("AUTOFIG.DAT");
    want.push_back("parm.dat");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(product.listing(), want);
}

TEST_F(EndToEnd, SelfBootingShowsTheDiskMessageForThreeSecondsThenTheBanner) {
    Session session(product);
    ASSERT_TRUE(session.reachSettings()) << describe(session.outcome());
    session.type("b");
    Picture chosen = settingsPicture({2, 1, 1, 1, 2}, 4, 2);
    ASSERT_TRUE(session.waitForScreen([&](const Screen& s) { return bool(matches(s, chosen)); }));
    // Counted before Space is sent, so that the comparison below sees just the beep that comes
    // with the message.
    int bellsBefore = session.bells();
    session.type(keys::space);
    const std::u32string message =
        U"When drive light goes out, insert disk in Drive A: & tap any key to reboot.";
    ASSERT_TRUE(session.waitForScreen([&](const Screen& s) {
        return bool(showsAt(s, 24, 3, message, brightLook));
    })) << session.screen().dump();
    // The clock starts when the test sees the message, slightly after it was drawn, so the
    // measured wait can fall short of the real one. The lower limit of 2.5 seconds leaves room for
    // that, and the upper one of 8 for a slow machine.
    auto shownAt = Clock::now();
    EXPECT_EQ(session.bells(), bellsBefore + 1) << "one beep with the message";
    Autofig autofig;
    ASSERT_TRUE(parseAutofig(product.read("AUTOFIG.DAT"), autofig))
        << "AUTOFIG.DAT is written before the wait";
    EXPECT_EQ(autofig.values, (Values{2, 1, 1, 1, 2}));
    // A key does not cut the wait short.
    session.type("x");
    ASSERT_TRUE(session.waitFor([&] { return session.withHistory().lastRowWith(bannerText) != 0; }))
        << session.screen().dump();
    double waited = std::chrono::duration<double>(Clock::now() - shownAt).count();
    EXPECT_GE(waited, 2.5) << "the message did not stand for three seconds";
    EXPECT_LE(waited, 8.0);
    ASSERT_TRUE(session.waitForScreen([](const Screen& s) { return s.contains("Press Enter"); }));
    std::optional<Screen> last = lastScreenBeforeHandOver(session.withHistory());
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(matches(*last, handOverPicture({2, 1, 1, 1, 2}, 4, 2)));
    EXPECT_EQ(product.read("parm.dat"), parmBytes({2, 1, 1, 1, 2}));
}

// The notice shows at about one start in five; a start is repeated until it
// does.
TEST_F(EndToEnd, NoticeWaitsForEnterOrEscAndDropsOtherKeys) {
    // leave tells the two endings apart: true expects the program to exit, false expects it to go
    // on to the settings screen.
    const struct {
        const char* name;
        std::string_view key;
        bool leave;
    } cases[] = {
        {"Enter on the notice", keys::enter, false},
        {"line feed on the notice (keypad Enter of some terminals)", "\n", false},
        {"Esc on the notice", keys::escape, true},
    };
    for (const auto& [name, key, leave] : cases) {
        bool shown = false;
        // With the notice at one start in five, 150 starts without it have a chance of 0.8 to the
        // power 150, about 3 in 10^15, so a failure here points to the program and not to luck.
        for (int attempt = 0; attempt < 150 && !shown; ++attempt) {
            ProductDirectory dir;
            Session session(dir);
            // Either screen may come first, so the wait accepts both; waiting for the notice alone
            // would time out at most starts.
            ASSERT_TRUE(session.waitForScreen([](const Screen& x) {
                return Session::showsNotice(x) || Session::showsSettings(x);
            })) << "case="
                << name << " " << describe(session.outcome());
            Screen s = session.screen();
            if (!Session::showsNotice(s)) continue;
            shown = true;
            EXPECT_TRUE(showsAt(s, 3, 34, U"N O T I C E ", brightLook)) << "case=" << name;
            // The 27 leading blanks are part of the comparison, which puts the text itself in
            // columns 28 to 52.
            EXPECT_TRUE(showsAt(s, 23, 1, std::u32string(27, U' ') + U"PRESS <Enter> TO CONTINUE",
                                brightLook))
                << "case=" << name;
            // Rows 8 and 12 are gaps within the notice text, which lies in rows 6 to 20; the
            // others surround the title, the text and the prompt.
            for (int r : {1, 2, 4, 5, 8, 12, 21, 22, 24, 25})
                EXPECT_TRUE(s.rowBlank(r)) << "case=" << name << " row " << r << "\n" << s.dump();
            for (int r = 6; r <= 20; ++r) {
                EXPECT_TRUE(s.isBlank(r, 1)) << "case=" << name << " row " << r;
                EXPECT_TRUE(s.rowBlank(r, 80)) << "case=" << name << " row " << r;
                for (int c = 2; c <= 79; ++c) {
                    // Blanks are passed over, so only visible characters have to be in the plain
                    // look.
                    if (s.at(r, c).glyph != U' ') {
                        EXPECT_EQ(s.at(r, c).pen, plainLook) << "case=" << name;
                    }
                }
            }
            // Without this an empty text area would pass, since the loops above accept blanks
            // everywhere.
            EXPECT_FALSE(s.rowBlank(6)) << "case=" << name << ": no notice text";
            // Keys other than Enter and Esc are taken and dropped.
            session.type(std::string("i ") + std::string(keys::down) + "\x1bOP");
            // The deciding key follows the dropped ones directly. Had those been kept for the
            // settings screen, the "i" would change a setting and the space would hand over, so
            // the defaults expected below would not stand.
            session.type(key);
            if (leave) {
                ASSERT_TRUE(session.waitForExit()) << "case=" << name;
                EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << name;
                // Leaving from the notice keeps it on the screen, unlike Esc at the settings
                // screen, which clears everything.
                EXPECT_TRUE(showsAt(session.screen(), 3, 34, U"N O T I C E ", brightLook))
                    << "case=" << name << ": the notice does not stay";
                expectTerminalPutBack(session, name);
            } else {
                ASSERT_TRUE(session.waitForScreen(Session::showsSettings)) << "case=" << name;
                EXPECT_TRUE(matches(session.screen(), settingsPicture(defaults)))
                    << "case=" << name;
                EXPECT_FALSE(session.outcome().has_value()) << "case=" << name;
            }
            EXPECT_FALSE(dir.exists("parm.dat")) << "case=" << name;
        }
        EXPECT_TRUE(shown) << "case=" << name << ": the notice never showed in 150 starts";
    }
}

// An empty parm means the run starts without a settings file, and then none may exist afterwards.
struct EscCase {
    const char* name;
    std::optional<std::string> parm;
};

TEST_F(EndToEnd, EscClearsTheScreenLeavesTheSettingsFileAndEndsWithStatusZero) {
    const std::vector<EscCase> cases = {
        {"no settings file", std::nullopt},
        {"settings file", std::string("12122\r\n")},
        {"settings file with more lines", std::string("3\r\nsecond line\r\n")},
    };
    for (const EscCase& c : cases) {
        ProductDirectory dir;
        if (c.parm) dir.write("parm.dat", *c.parm);
        // Taken before the start, so that an unchanged time later shows the file was not
        // rewritten, even with the same bytes. Without a file the default value is a filler that
        // is never compared.
        auto stamp = c.parm ? fs::last_write_time(dir / "parm.dat") : fs::file_time_type{};
        Session session(dir);
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name;
        session.type("i");  // a change that Esc must not keep
        session.type(keys::escape);
        ASSERT_TRUE(session.waitForExit()) << "case=" << c.name << "\n" << session.screen().dump();
        EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << c.name;
        Screen s = session.screen();
        for (int r = 1; r <= s.rows(); ++r)
            EXPECT_TRUE(s.rowBlank(r)) << "case=" << c.name << " row " << r << "\n" << s.dump();
        // Bold and blink show nothing on a blank, but xterm's overstruck bold
        // leaves marks: no blank is written in them.
        std::string brightBlanks;
        for (int r = 1; r <= s.rows(); ++r)
            for (int col = 1; col <= s.columns(); ++col)
                if (s.at(r, col).pen.bold || s.at(r, col).pen.blink)
                    brightBlanks += " " + std::to_string(r) + "," + std::to_string(col);
        EXPECT_EQ(brightBlanks, "") << "case=" << c.name << ": blanks written bright or blinking";
        // Cursor positions count from 0 while Screen rows and columns count from 1, so 0, 0 is the
        // top left cell.
        EXPECT_EQ(session.cursor().row, 0) << "case=" << c.name;
        EXPECT_EQ(session.cursor().col, 0) << "case=" << c.name;
        if (c.parm) {
            EXPECT_EQ(escaped(dir.read("parm.dat")), escaped(*c.parm)) << "case=" << c.name;
            EXPECT_EQ(fs::last_write_time(dir / "parm.dat"), stamp) << "case=" << c.name;
        } else {
            EXPECT_FALSE(dir.exists("parm.dat")) << "case=" << c.name;
        }
        EXPECT_FALSE(dir.exists("AUTOFIG.DAT")) << "case=" << c.name;
        expectTerminalPutBack(session, c.name);
    }
}

// removed is the file taken away before the start, and programName the name the program is started
// under.
struct MissingCase {
    const char* name;
    const char* removed;
    std::string programName;
};

TEST_F(EndToEnd, MissingCompanionFileShowsTheMessageOnRowTwoAndEndsWithStatusZero) {
    const std::vector<MissingCase> cases = {
        {"emulator", "zorimbel.com", "melquard.exe"},
        {"batch file", "kaventir.bat", "melquard.exe"},
        {"further program", "tovas.com", "melquard.exe"},
        {"program under another name", "melquard.exe", "front.exe"},
    };
    for (const MissingCase& c : cases) {
        ProductDirectory dir;
        // The copy has to come before the removal below: in the last case melquard.exe is both the
        // source of front.exe and the file removed. That case shows that the program looks for its
        // own usual name even when started under another.
        if (c.programName != "melquard.exe") {
            fs::copy_file(dir / "melquard.exe", dir / c.programName);
            fs::permissions(dir / c.programName, fs::perms(0755));
        }
        dir.remove(c.removed);
        dir.write("parm.dat", "12122\r\n");
        LaunchOptions options;
        options.programName = c.programName;
        Session session(dir, options);
        // No settings screen comes in these cases, so the condition given to passNotice ignores
        // the screen and looks for the end of the process.
        auto finished = [&](const Screen&) { return session.outcome().has_value(); };
        session.passNotice(finished);
        ASSERT_TRUE(session.waitForExit()) << "case=" << c.name << "\n" << session.screen().dump();
        EXPECT_EQ(describe(session.outcome()), "exit status 0") << "case=" << c.name;
        Screen s = session.screen();
        EXPECT_TRUE(s.rowBlank(1)) << "case=" << c.name << "\n" << s.dump();
        EXPECT_TRUE(
            showsAt(s, 2, 1,
                    U"KAVENTIR is missing some files!  Please CHECK your original system diskette.",
                    plainLook))
            << "case=" << c.name;
        // The message is 76 characters long and starts in column 1, so the rest of the row begins
        // at column 77.
        EXPECT_TRUE(s.rowBlank(2, 77)) << "case=" << c.name;
        for (int r = 3; r <= s.rows(); ++r)
            EXPECT_TRUE(s.rowBlank(r)) << "case=" << c.name << " row " << r << "\n" << s.dump();
        EXPECT_GE(session.bells(), 1) << "case=" << c.name << ": no beep";
        // Row 2 counted from 0 is the third row, just below the message, where the shell's next
        // line can go.
        EXPECT_EQ(session.cursor().row, 2) << "case=" << c.name;
        EXPECT_EQ(session.cursor().col, 0) << "case=" << c.name;
        EXPECT_EQ(dir.read("parm.dat"), "12122\r\n") << "case=" << c.name;
        EXPECT_FALSE(dir.exists("AUTOFIG.DAT")) << "case=" << c.name;
        expectTerminalPutBack(session, c.name);
    }
}

struct SizeCase {
    const char* name;
    int rows;
    int columns;
};

TEST_F(EndToEnd, TerminalSizesShowTheScreenTopLeftAndNothingBeyond) {
    const std::vector<SizeCase> cases = {
        {"80 x 24", 24, 80},
        {"80 x 25", 25, 80},
        {"132 x 43", 43, 132},
    };
    for (const SizeCase& c : cases) {
        ProductDirectory dir;
        LaunchOptions options;
        options.rows = c.rows;
        options.columns = c.columns;
        Session session(dir, options);
        ASSERT_TRUE(session.reachSettings())
            << "case=" << c.name << " " << describe(session.outcome()) << "\n"
            << session.screen().dump();
        Screen s = session.screen();
        // The picture has 25 rows; a terminal of 24 shows all but the last, so the comparison
        // stops at the smaller number.
        EXPECT_TRUE(matches(s, settingsPicture(defaults), std::min(c.rows, 25)))
            << "case=" << c.name;
        // Only a terminal larger than 80 x 25 has cells outside the picture, and these must stay
        // blank: rows from 26 on, and columns from 81 on in every row.
        for (int r = 1; r <= s.rows(); ++r) {
            if (r > 25) {
                EXPECT_TRUE(s.rowBlank(r)) << "case=" << c.name << " row " << r;
            }
            if (c.columns > 80) {
                EXPECT_TRUE(s.rowBlank(r, 81)) << "case=" << c.name << " row " << r;
            }
        }
        // The keys work at every size, and the banner lands on row 24.
        session.type("s");
        // Hot key "s" picks a value that is already the default, so it moves the cursor to 3, 1
        // and leaves the values alone. That is why the hand-over picture and parm.dat below are
        // still those of the defaults.
        session.type(keys::space);
        ASSERT_TRUE(session.waitForScreen([](const Screen& x) {
            return x.contains("Press Enter");
        })) << "case="
            << c.name << "\n"
            << session.withHistory().dump();
        Screen history = session.withHistory();
        int bannerRow = history.lastRowWith(bannerText);
        ASSERT_NE(bannerRow, 0) << "case=" << c.name << "\n" << history.dump();
        EXPECT_TRUE(showsBanner(history, bannerRow)) << "case=" << c.name;
        // The window is placed so that the banner falls on its row 24: a banner found in history
        // row 30 gives a window starting at row 7. This makes the result independent of how far
        // the emulator's output scrolled the screen.
        EXPECT_TRUE(matches(history.window(bannerRow - 23, 25), handOverPicture(defaults, 3, 1),
                            std::min(c.rows, 25)))
            << "case=" << c.name;
        EXPECT_EQ(dir.read("parm.dat"), parmBytes(defaults)) << "case=" << c.name;
    }
}

}  // namespace
}  // namespace e2e
