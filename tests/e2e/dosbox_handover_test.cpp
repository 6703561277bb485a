// The whole product with the project's DOS test program as zorimbel.com:
// after Space the program hands over to DOSBox (headless, through SDL's
// dummy video driver), and the test program records what DOS handed it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/terminal_session.h"

#ifndef MELQUARD_DOS_TEST_PROGRAM
#error "MELQUARD_DOS_TEST_PROGRAM must name the DOS test program"
#endif

namespace e2e {
namespace {

// A folder of its own, removed with everything in it.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "melquard-dos-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string entries() const {
        std::string names;
        for (const auto& e : fs::recursive_directory_iterator(path_)) names += e.path().string() + " ";
        return names;
    }

private:
    fs::path path_;
};

std::string onPath(const std::string& name) {
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::string found;
    if (FILE* p = ::popen(("command -v " + name).c_str(), "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, p)) found = line;
        ::pclose(p);
    }
    while (!found.empty() && found.back() == '\n') found.pop_back();
    return found;
}

// The value after `label` on its line of the record.
std::string field(const std::string& record, const std::string& label) {
    const std::size_t at = record.find(label);
    if (at == std::string::npos) return "(missing)";
    const std::size_t start = at + label.size();
    return record.substr(start, record.find("\r\n", start) - start);
}

// Whether the text is a whole number in brackets: "[12]", "[-3]".
bool isBracketedWholeNumber(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
    const std::string_view number = text.substr(1, text.size() - 2);
    long long value;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size();
}

// hh:mm:ss.cc as seconds since midnight; -1 when it is not that.
double secondsOf(const std::string& time) {
    int h, m, s, c;
    if (std::sscanf(time.c_str(), "%2d:%2d:%2d.%2d", &h, &m, &s, &c) != 4) return -1;
    return h * 3600 + m * 60 + s + c / 100.0;
}

TEST(DosboxHandOver, TheDosTestProgramRunsInDosboxWithTheArgumentsTheClockAndTheConfiguration) {
    const std::string dosbox = onPath("dosbox");
    if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed (./test.sh installs it)";
    if (!fs::exists(MELQUARD_DOS_TEST_PROGRAM))
        GTEST_SKIP() << "the DOS test program was not built: nasm is not installed (./test.sh installs it)";
    if (onPath("faketime").empty()) GTEST_SKIP() << "faketime is not installed (./test.sh installs it)";

    // A PATH that finds DOSBox but not faketime.
    Folder dosboxAlone;
    fs::create_symlink(dosbox, dosboxAlone.path() / "dosbox");
    const std::string systemPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";

    struct Case {
        const char* name;
        std::string path;
        bool display;
        double fromSeconds;  // the DOS time expected, at the earliest
        int status;
        std::string line;  // shown on the terminal after the hand-over
    };
    const double marker = 3 * 3600 + 33 * 60 + 33;
    const Case cases[] = {
        {"under faketime", systemPath, true, marker, 0, ""},
        {"without faketime", dosboxAlone.path().string(), true, -1, 0,
         "faketime is not installed: the DOS clock keeps the host's time"},
        {"without a display", systemPath, false, 0, 255,
         "zorimbel.com is a DOS program: start KAVENTIR in a graphical session"},
    };
    for (const Case& c : cases) {
        ProductDirectory dir;
        fs::copy_file(MELQUARD_DOS_TEST_PROGRAM, dir / "zorimbel.com",
                      fs::copy_options::overwrite_existing);
        fs::permissions(dir / "zorimbel.com", fs::perms(0755));
        Folder home, temporary;
        LaunchOptions options;
        options.arguments = {"first", "100%", "two words"};
        options.environment = {"HOME=" + home.path().string(), "TMPDIR=" + temporary.path().string(),
                               "PATH=" + c.path};
        if (c.display) options.environment.push_back("SDL_VIDEODRIVER=dummy");
        std::vector<std::string> expected = dir.listing();
        Session session(dir, options);
        ASSERT_TRUE(session.reachSettings()) << "case=" << c.name << "\n" << session.screen().dump();
        const double acceptedAt = localSecondsNow();
        session.type(keys::space);
        ASSERT_TRUE(session.waitForExit()) << "case=" << c.name << "\n" << session.screen().dump();
        EXPECT_TRUE(session.outcome()->exited && session.outcome()->code == c.status)
            << "case=" << c.name << ": " << describe(session.outcome());

        const Screen screen = session.screen();
        if (!c.line.empty()) {
            EXPECT_TRUE(screen.contains(c.line)) << "case=" << c.name << "\n" << screen.dump();
        }
        EXPECT_EQ(session.raw().find("DOSBox"), std::string::npos)
            << "case=" << c.name << ": DOSBox's chatter reached the terminal";
        EXPECT_TRUE(screen.contains("LOADING AND AUTOCONFIGURING"))
            << "case=" << c.name << ": the screen stays as the program left it\n" << screen.dump();
        expectTerminalPutBack(session, c.name);

        expected.insert(expected.end(), {"AUTOFIG.DAT", "parm.dat"});
        if (c.status == 0) expected.push_back("RECORD.TXT");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.listing(), expected) << "case=" << c.name << ": only the program's files are new";
        EXPECT_EQ(home.entries(), "") << "case=" << c.name << ": DOSBox wrote into $HOME";
        EXPECT_EQ(temporary.entries(), "") << "case=" << c.name << ": the run's files were left";
        if (c.status != 0) continue;

        const std::string record = dir.read("RECORD.TXT");
        EXPECT_EQ(field(record, "Command tail: "), "[ first 100% two words]") << "case=" << c.name;
        const std::string autofig = dir.read("AUTOFIG.DAT");
        EXPECT_EQ(field(record, "AUTOFIG.DAT: "), "[" + autofig.substr(0, autofig.find('\r')) + "]")
            << "case=" << c.name;
        const std::string offset = field(record, "KAVENTIR_CLOCK_OFFSET: ");
        EXPECT_TRUE(isBracketedWholeNumber(offset))
            << "case=" << c.name << ": " << offset;
        // DOSBox starts its clock from the host's in whole seconds, a
        // moment after the marker time was set. The DOS clock counts ticks
        // of about 1/18 second, and a second turned into ticks is rounded
        // down: the reading may stand up to one tick below it, and DOS cuts
        // it to hundredths besides.
        const double dosTime = secondsOf(field(record, "Time of day: "));
        const double from = c.fromSeconds >= 0 ? c.fromSeconds : std::floor(acceptedAt);
        constexpr double oneTick = 0.055;
        EXPECT_GE(dosTime, from - oneTick - 0.01) << "case=" << c.name << "\n" << record;
        EXPECT_LT(dosTime, from + 8) << "case=" << c.name << "\n" << record;
    }
}

}  // namespace
}  // namespace e2e
