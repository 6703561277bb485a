// The Debian package, made by CPack from the build as the package target
// makes it (each test into a folder of its own, one at a time): its files, its control fields, what
// lintian says, the command run from the unpacked package, and an install and purge by dpkg in a
// root of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/command_run.h"
#include "e2e/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using e2e::lines;
using e2e::Ran;
using e2e::run;
using e2e::WorkFolder;
using harness::readFile;

const fs::path buildDir = fs::path(MELQUARD_PROGRAM).parent_path();
const fs::path sourceDir = fs::path(MELQUARD_DEMO_DIR).parent_path();
const std::vector<std::string> tools = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C.UTF-8",
                                        "MTOOLSRC=/dev/null"};

std::string cached(const std::string& key) {
    std::ifstream in(buildDir / "CMakeCache.txt");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return line.substr(line.find('=') + 1);
    return {};
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// CPack, beside the cmake that configured the build.
fs::path cpack() { return fs::path(cached("CMAKE_COMMAND")).parent_path() / "cpack"; }

// The package, made in `folder`; its path, or empty with the reason in
// `why`.
fs::path makePackage(const fs::path& folder, std::string& why) {
    // CPack first brings the build up to date (its preinstall target): one
    // at a time, since two makes in one build folder trip over each other.
    const Ran made =
        run({"/usr/bin/flock", (buildDir / "package-test.lock").string(), cpack().string(),
             "--config", (buildDir / "CPackConfig.cmake").string(), "-B", folder.string()},
            tools);
    const Ran arch = run({"/usr/bin/dpkg", "--print-architecture"}, tools);
    const fs::path deb = folder / ("kaventir_" + cached("CMAKE_PROJECT_VERSION") + "_" +
                                   trimmed(arch.output) + ".deb");
    if (made.status != 0 || !fs::exists(deb)) why = made.output;
    return deb;
}

bool packagingTools() {
    for (const char* tool : {"/usr/bin/dpkg-deb", "/usr/bin/dpkg-shlibdeps", "/usr/bin/flock"})
        if (::access(tool, X_OK) != 0) return false;
    return ::access(cpack().c_str(), X_OK) == 0;
}

std::vector<std::string> iconSizes() { return {"16", "22", "24", "32", "48", "64", "128", "256"}; }

TEST(KaventirPackage, HoldsTheProgramTheCommandAndTheirPiecesWhereDebianWantsThem) {
    if (!packagingTools()) GTEST_SKIP() << "dpkg-dev is not installed";
    WorkFolder work;
    std::string why;
    const fs::path deb = makePackage(work.path(), why);
    ASSERT_TRUE(why.empty()) << why;

    // Every file and link, with its mode; the folders aside.
    std::set<std::string> expected = {
        "-rwxr-xr-x ./usr/bin/kaventir",
        "-rwxr-xr-x ./usr/lib/kaventir/melquard.exe",
        "-rw-r--r-- ./usr/share/doc/kaventir/changelog.gz",
        "-rw-r--r-- ./usr/share/doc/kaventir/copyright",
        "-rw-r--r-- ./usr/share/man/man1/kaventir.1.gz",
        "-rw-r--r-- ./usr/share/man/man1/melquard.1.gz",
    };
#ifdef MELQUARD_WINDOW
    expected.insert("-rw-r--r-- ./usr/share/applications/kaventir.desktop");
    for (const std::string& size : iconSizes())
        expected.insert("-rw-r--r-- ./usr/share/icons/hicolor/" + size + "x" + size +
                        "/apps/kaventir.png");
#endif
    const Ran listed = run({"/usr/bin/dpkg-deb", "--contents", deb.string()}, tools);
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::set<std::string> got;
    const std::regex entry(R"(^([-l][rwxs-]{9}) root/root +\d+ \S+ \S+ (\S+)$)");
    for (const std::string& line : lines(listed.output)) {
        if (line.empty() || line[0] == 'd') continue;
        std::smatch m;
        if (std::regex_match(line, m, entry)) got.insert(m[1].str() + " " + m[2].str());
        else ADD_FAILURE() << "an entry not owned by root or of another kind: " << line;
    }
    EXPECT_EQ(got, expected);

    const auto field = [&](const char* name) {
        return trimmed(run({"/usr/bin/dpkg-deb", "--field", deb.string(), name}, tools).output);
    };
    EXPECT_EQ(field("Package"), "kaventir");
    EXPECT_EQ(field("Version"), cached("CMAKE_PROJECT_VERSION"));
    // The C library; a sanitizer build adds its runtime's.
    EXPECT_TRUE(
        std::regex_search(field("Depends"), std::regex(R"((^|, )libc6 \(>= [0-9.]+\)(,|$))")))
        << field("Depends");
    EXPECT_EQ(field("Recommends"), "dosbox, faketime, libsdl2-2.0-0, mtools");

    WorkFolder root;
    ASSERT_EQ(run({"/usr/bin/dpkg-deb", "-x", deb.string(), root.path().string()}, tools).status,
              0);
    const fs::path usr = root.path() / "usr";
    // Stripped: no symbol table is left.
    const Ran sections =
        run({"/usr/bin/readelf", "-S", (usr / "lib/kaventir/melquard.exe").string()}, tools);
    EXPECT_EQ(sections.status, 0);
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << "melquard.exe is not stripped";
    // The gzipped files are whole; the manual pages format without a warning.
    for (const char* page : {"share/man/man1/melquard.1.gz", "share/man/man1/kaventir.1.gz"}) {
        const Ran formatted = run(
            {"/bin/sh", "-c", "zcat -- \"$0\" | groff -man -Tutf8 -ww -z", (usr / page).string()},
            tools);
        EXPECT_EQ(formatted.status, 0) << page;
        EXPECT_EQ(formatted.output, "") << page;
    }
    EXPECT_EQ(
        run({"/bin/gzip", "-t", (usr / "share/doc/kaventir/changelog.gz").string()}, tools).status,
        0);
#ifdef MELQUARD_WINDOW
    // The icon's sizes are what their folders say (PNG's IHDR: width and
    // height as 32-bit big-endian numbers at bytes 16 and 20).
    for (const std::string& size : iconSizes()) {
        const std::string png =
            readFile(usr / ("share/icons/hicolor/" + size + "x" + size + "/apps/kaventir.png"));
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        const auto number = [&](size_t at) {
            return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 |
                   (unsigned char)png[at + 2] << 8 | (unsigned char)png[at + 3];
        };
        EXPECT_EQ(std::to_string(number(16)) + "x" + std::to_string(number(20)), size + "x" + size);
    }
    const std::string entryText = readFile(usr / "share/applications/kaventir.desktop");
    EXPECT_NE(entryText.find("\nExec=\"/usr/bin/kaventir\" --window\n"), std::string::npos)
        << entryText;
    EXPECT_NE(entryText.find("\nIcon=kaventir\n"), std::string::npos) << entryText;
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const Ran valid = run({"/usr/bin/desktop-file-validate",
                               (usr / "share/applications/kaventir.desktop").string()},
                              tools);
        EXPECT_EQ(valid.status, 0);
        EXPECT_EQ(valid.output, "");
    }
#endif

    // lintian: no error; every other tag it gives is named, with its
    // reason, in the contributor's guide.
    if (::access("/usr/bin/lintian", X_OK) != 0) return;
    const Ran lint = run({"/usr/bin/lintian", "--allow-root", deb.string()}, tools);
    const std::string guide = readFile(sourceDir / "CONTRIBUTING.md");
    const std::regex tag(R"(^([EWIPX]): kaventir[^:]*: (\S+))");
    for (const std::string& line : lines(lint.output)) {
        std::smatch m;
        if (!std::regex_search(line, m, tag)) continue;
        EXPECT_NE(m[1].str(), "E") << line;
        EXPECT_NE(guide.find("`" + m[2].str() + "`"), std::string::npos)
            << "lintian's " << m[2].str() << " is not named in CONTRIBUTING.md";
    }
}

// A diskette image the test makes from the stand-ins, as a user's disk 1.
void makeDiskette(const fs::path& image, const fs::path& scratch) {
    ASSERT_EQ(
        run({"/usr/sbin/mkfs.fat", "-C", "-n", "KAVENTIR", image.string(), "1440"}, tools).status,
        0);
    for (const char* name : {"zorimbel.com", "kaventir.bat", "tovas.com"}) {
        fs::copy_file(fs::path(MELQUARD_DEMO_DIR) / name, scratch / name,
                      fs::copy_options::overwrite_existing);
        const Ran copied =
            run({"/usr/bin/mcopy", "-i", image.string(), (scratch / name).string(), "::"}, tools);
        ASSERT_EQ(copied.status, 0) << copied.output;
    }
}

TEST(KaventirPackage, UnpackedItsCommandSetsUpADirectoryAndShowsTheSettings) {
    if (!packagingTools() || ::access("/usr/bin/mcopy", X_OK) != 0 ||
        ::access("/usr/sbin/mkfs.fat", X_OK) != 0)
        GTEST_SKIP() << "dpkg-dev, mtools or dosfstools is not installed";
    WorkFolder work;
    std::string why;
    const fs::path deb = makePackage(work.path(), why);
    ASSERT_TRUE(why.empty()) << why;
    const fs::path root = work.path() / "root";
    ASSERT_EQ(run({"/usr/bin/dpkg-deb", "-x", deb.string(), root.string()}, tools).status, 0);
    const fs::path image = work.path() / "KAVENTIR disk 1.img";
    makeDiskette(image, work.path());

    const fs::path dir = work.path() / "home/KAVENTIR";
    const std::string command = (root / "usr/bin/kaventir").string();
    const Ran setup = run({command, "--setup", image.string()},
                          {"PATH=/usr/bin:/bin", "HOME=" + (work.path() / "home").string()});
    ASSERT_EQ(setup.status, 0) << setup.output;
    EXPECT_EQ(lines(setup.output).back(),
              "kaventir: " + dir.string() + " is set up: start KAVENTIR with kaventir");
    EXPECT_EQ(fs::read_symlink(dir / "melquard.exe"), root / "usr/lib/kaventir/melquard.exe");

    e2e::ProductDirectory elsewhere;
    e2e::LaunchOptions options;
    options.command = command;
    options.environment = {"HOME=" + (work.path() / "home").string()};
    e2e::Session session(elsewhere, options);
    ASSERT_TRUE(session.reachSettings()) << session.screen().dump();
    session.type("\x1b");
    ASSERT_TRUE(session.waitForExit()) << session.screen().dump();
    EXPECT_EQ(e2e::describe(session.outcome()), "exit status 0");
}

// dpkg itself installs and purges the package, in a root of the test's own
// (--root: its own database and files; the machine is not changed).
TEST(KaventirPackage, DpkgInstallsAndPurgesItInARootOfItsOwn) {
    if (!packagingTools() || ::geteuid() != 0) GTEST_SKIP() << "needs dpkg-dev and root";
    WorkFolder work;
    std::string why;
    const fs::path deb = makePackage(work.path(), why);
    ASSERT_TRUE(why.empty()) << why;
    const auto machineDatabase = [] {
        std::error_code none;
        return fs::last_write_time("/var/lib/dpkg/status", none);
    };
    const auto before = machineDatabase();
    const fs::path root = work.path() / "root";
    for (const char* folder :
         {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers", "var/log"})
        fs::create_directories(root / folder);
    for (const char* file : {"var/lib/dpkg/status", "var/lib/dpkg/available"})
        harness::writeFile(root / file, "");
    const std::string rootOption = "--root=" + root.string(),
                      log = "--log=" + (root / "var/log/dpkg.log").string();
    // The root has no C library of its own: the dependency is not there.
    const Ran installed =
        run({"/usr/bin/dpkg", rootOption, log, "--force-depends", "-i", deb.string()}, tools);
    ASSERT_EQ(installed.status, 0) << installed.output;
    const auto status = [&] {
        return trimmed(
            run({"/usr/bin/dpkg-query", rootOption, "-W", "-f=${Status}", "kaventir"}, tools)
                .output);
    };
    EXPECT_EQ(status(), "install ok installed");
    EXPECT_TRUE(fs::is_regular_file(root / "usr/bin/kaventir"));
    EXPECT_TRUE(fs::is_regular_file(root / "usr/lib/kaventir/melquard.exe"));

    const Ran purged = run({"/usr/bin/dpkg", rootOption, log, "--purge", "kaventir"}, tools);
    ASSERT_EQ(purged.status, 0) << purged.output;
    EXPECT_NE(status(), "install ok installed");
    std::vector<std::string> left;
    if (fs::exists(root / "usr"))
        for (const auto& entry : fs::recursive_directory_iterator(root / "usr"))
            if (!entry.is_directory()) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "the purge left files behind";
    EXPECT_EQ(machineDatabase(), before) << "dpkg changed the machine's own database";
}

}  // namespace
