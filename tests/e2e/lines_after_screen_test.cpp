// The lines written after the hand-over, once the terminal is put back, on
// terminals of every height: each on a row of its own below the banner, in
// the order written, none over another, the screen above intact. The
// emulator is a DOS program image, and DOSBox a stand-in of the test's own
// (a script that says what DOSBox says when it cannot start), so that the
// lines before and after a DOSBox run show without a real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "e2e/terminal_session.h"

namespace e2e {
namespace {

// What the emulator is and what the program finds beside it.
struct Scenario {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // PATH is the stand-in's folder
    bool selfBooting;
    std::vector<std::string> lines;
    int status;
};

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all{
        {"one line: arguments DOS cannot take",
         {"a>b"},
         {"SDL_VIDEODRIVER=dummy"},
         false,
         {"cannot hand the arguments to DOS: an argument holds <, > or |"},
         255},
        {"two lines: no display for DOSBox",
         {},
         {},
         false,
         {"bad program format",
          "zorimbel.com is a DOS program: start KAVENTIR in a graphical session"},
         255},
        {"three lines, before and after DOSBox",
         {},
         {"SDL_VIDEODRIVER=dummy"},
         true,
         {"faketime is not installed: the DOS clock keeps the host's time",
          "Self-Booting: name the application's disk in KAVENTIR_DRIVE_A to boot it",
          "DOSBox ended on an error: Can't init SDL No available video device"},
         255},
    };
    return all;
}

struct Size {
    int rows;
    int columns;
};

struct Case {
    const Scenario* scenario;
    Size size;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Scenario& s : scenarios())
        for (Size size : {Size{24, 80}, Size{25, 80}, Size{40, 80}, Size{43, 132}})
            all.push_back({&s, size});
    return all;
}

std::string caseName(const Case& c) {
    return std::string(c.scenario->name) + " on " + std::to_string(c.size.columns) + "x" +
           std::to_string(c.size.rows);
}

void PrintTo(const Case& c, std::ostream* out) { *out << caseName(c); }

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A DOS program image with the emulator's signature.
std::string dosImage() {
    std::string image = "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff";
    return image + std::string(50, '\0') + "KAVENTIR-ZORIMBEL-5.0" + std::string(400, '\x90');
}

class LinesAfterTheScreen : public ::testing::TestWithParam<Case> {};

TEST_P(LinesAfterTheScreen, EachStartsOnACleanRowOfItsOwnBelowTheScreen) {
    const Case& c = GetParam();
    const Scenario& s = *c.scenario;
    const std::string name = caseName(c);
    ProductDirectory dir;
    dir.write("zorimbel.com", dosImage());
    fs::permissions(dir / "zorimbel.com", fs::perms(0755));
    // DOSBox as it ends when SDL has no video device; no faketime beside it.
    const fs::path tools = dir / "tools";
    fs::create_directory(tools);
    writeFile(tools / "dosbox",
              "#!/bin/sh\necho \"Exit to error: Can't init SDL No available video device\"\n");
    fs::permissions(tools / "dosbox", fs::perms(0755));
    const fs::path temporary = dir / "tmp";
    fs::create_directory(temporary);

    LaunchOptions options;
    options.rows = c.size.rows;
    options.columns = c.size.columns;
    options.arguments = s.arguments;
    options.environment = {"PATH=" + tools.string(), "TMPDIR=" + temporary.string()};
    options.environment.insert(options.environment.end(), s.environment.begin(),
                               s.environment.end());
    Session session(dir, options);
    ASSERT_TRUE(session.reachSettings()) << name << "\n" << session.screen().dump();
    if (s.selfBooting) session.type("B");
    session.type(keys::space);
    ASSERT_TRUE(session.waitForExit(s.selfBooting ? 30 : defaultDeadline))
        << name << "\n"
        << session.screen().dump();
    EXPECT_EQ(describe(session.outcome()), "exit status " + std::to_string(s.status)) << name;

    // The banner stays whole on its row, only scrolled up as far as the
    // lines need: not at all where the terminal has rows below the screen,
    // one row a line where row 25 is its last, one more where it has none.
    const Screen screen = session.screen();
    const int count = static_cast<int>(s.lines.size());
    const int scrolled = c.size.rows > 25 ? 0 : c.size.rows == 25 ? count : count + 1;
    const int banner = screen.lastRowWith("LOADING AND AUTOCONFIGURING");
    EXPECT_EQ(banner, 24 - scrolled) << name << "\n" << screen.dump();
    ASSERT_GT(banner, 0) << name << "\n" << screen.dump();
    EXPECT_EQ(trimmed(screen.text(banner)),
              std::string(22, ' ') + "<<  LOADING AND AUTOCONFIGURING  >>")
        << name << ": the banner's row shows more\n"
        << screen.dump();
    // The settings screen's frame above it, untouched.
    EXPECT_EQ(screen.lastRowWith("Tap Space Bar To Accept"), 0) << name << "\n" << screen.dump();
    EXPECT_EQ(screen.lastRowWith("╚"), 23 - scrolled) << name << "\n" << screen.dump();
    EXPECT_EQ(screen.lastRowWith("Program Type:"), 22 - scrolled) << name << "\n" << screen.dump();

    // The lines right below it, in order, each alone on its row; nothing
    // below them.
    for (int i = 0; i < count; ++i) {
        const int row = banner + 1 + i;
        EXPECT_EQ(trimmed(screen.text(row)), s.lines[static_cast<std::size_t>(i)])
            << name << ": line " << i + 1 << "\n"
            << screen.dump();
    }
    for (int row = banner + 1 + count; row <= screen.rows(); ++row)
        EXPECT_TRUE(screen.rowBlank(row)) << name << ": row " << row << "\n" << screen.dump();
    // The shell goes on at the start of the row below the last line.
    EXPECT_EQ(session.cursor().row + 1, std::min(banner + 1 + count, screen.rows())) << name;
    EXPECT_EQ(session.cursor().col, 0) << name;
    EXPECT_TRUE(fs::is_empty(temporary)) << name << ": the run's folder was left";
    expectTerminalPutBack(session, name);
}

INSTANTIATE_TEST_SUITE_P(Heights, LinesAfterTheScreen, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (char ch : caseName(info.param))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

}  // namespace
}  // namespace e2e
