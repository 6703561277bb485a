// The kaventir command: the setup of a KAVENTIR directory from the user's
// media (folders and diskette images the test makes with mkfs.fat and
// mcopy from the project's stand-ins), the start in a directory that is
// not set up, and the start in one that is, through a real terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/command_run.h"
#include "e2e/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using e2e::lines;
using e2e::ProductDirectory;
using e2e::Ran;
using e2e::run;
using e2e::Session;
using e2e::WorkFolder;
using harness::readFile;
using harness::writeFile;

// The command as installed: bin/kaventir beside lib/kaventir/melquard.exe.
const fs::path commandRoot = fs::path(MELQUARD_PROGRAM).parent_path() / "kaventir-root";
// Namespace-scope constants in one file are initialised in the order they are defined, so this
// must stay below commandRoot, which it reads.
const fs::path command = commandRoot / "bin/kaventir";

bool toolsPresent() {
    for (const char* tool : {"/usr/sbin/mkfs.fat", "/usr/bin/mcopy", "/usr/bin/mdir"})
        if (::access(tool, X_OK) != 0) return false;
    return fs::exists(command) && ProductDirectory::demoFilesPresent();
}

// A file's bytes: "@name" stands for the stand-in demo/name.
std::string bytesOf(const std::string& content) {
    // The emptiness test must come first, since content[0] of an empty string is no '@' to look
    // at. "@tovas.com" drops its first character and yields the bytes of demo/tovas.com, while "my
    // own" comes back as it is. Literal content can therefore not begin with '@'.
    if (!content.empty() && content[0] == '@')
        return readFile(fs::path(MELQUARD_DEMO_DIR) / content.substr(1));
    return content;
}

using Files = std::vector<std::pair<std::string, std::string>>;  // name, bytes (or @stand-in)

// The same three names as in nothingThere: what a directory must hold to count as set up. The list
// serves both as media to copy from and as the files expected afterwards.
const Files standIns = {{"zorimbel.com", "@zorimbel.com"},
                        {"kaventir.bat", "@kaventir.bat"},
                        {"tovas.com", "@tovas.com"}};
// `files` is taken by value, so standIns itself stays unchanged when a row extends it. Nothing
// looks for duplicates: in an expected list, a name given twice ends with its later bytes, as the
// test puts the list into a map.
Files with(Files files, const Files& more) {
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// One medium given to --setup. The kind decides which fields count: `files` for the folder and
// image kinds, `bytes` for a plain file, and neither for a missing source.
struct Source {
    enum Kind { folder, folderLink, image, file, missing, unreadableImage } kind;
    Files files = {};        // a folder's or an image's files ("DIR/" makes a folder on an image)
    std::string bytes = {};  // a plain file's
};

// MTOOLSRC=/dev/null keeps the tester's own mtools configuration out of the run, and LC_ALL=C
// keeps the tools' messages untranslated.
const std::vector<std::string> mtoolsEnvironment = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                                                    "MTOOLSRC=/dev/null", "LC_ALL=C"};

// The source in `path`: a folder of files, or a 360 KB FAT12 diskette made
// by mkfs.fat with the files written by mcopy under their names.
void make(const Source& source, const fs::path& path) {
    // The ASSERTs below sit in a helper, so a failure leaves this function but not the test that
    // called it: the test is marked failed and still runs on with an incomplete source.
    switch (source.kind) {
        case Source::folder:
            fs::create_directories(path);
            for (const auto& [name, content] : source.files)
                writeFile(path / name, bytesOf(content));
            return;
        // The real folder gets the suffix ".mounted" and the link takes `path`, so the command is
        // given the link and its messages must name the link, not the folder behind it.
        case Source::folderLink: {  // as /media/floppy may be
            const fs::path real = path.string() + ".mounted";
            make({Source::folder, source.files}, real);
            fs::create_directory_symlink(real, path);
            return;
        }
        case Source::image:
        case Source::unreadableImage: {
            // With -C, mkfs.fat creates the file itself, so `path` must not exist yet. The size is
            // in blocks of 1024 bytes: 360 makes a file of 368640 bytes.
            Ran made = run({"/usr/sbin/mkfs.fat", "-C", "-n", "KAVENTIR", path.string(), "360"},
                           mtoolsEnvironment);
            ASSERT_EQ(made.status, 0) << made.output;
            // One scratch file beside the image is rewritten for each entry. Its own name never
            // reaches the diskette, because mcopy is given the target name after "::".
            fs::path local = path.string() + ".file";
            for (const auto& [name, content] : source.files) {
                Ran copied;
                // A trailing slash asks for a folder on the image: "GAMES/" becomes "::GAMES" for
                // mmd, and its content is ignored. Names must not be empty, since back() is read
                // unchecked. Folder sources have no such rule; there each name is written as a
                // file.
                if (name.back() == '/') {
                    copied = run({"/usr/bin/mmd", "-i", path.string(),
                                  "::" + name.substr(0, name.size() - 1)},
                                 mtoolsEnvironment);
                } else {
                    writeFile(local, bytesOf(content));
                    copied =
                        run({"/usr/bin/mcopy", "-i", path.string(), local.string(), "::" + name},
                            mtoolsEnvironment);
                }
                ASSERT_EQ(copied.status, 0) << name << ": " << copied.output;
            }
            fs::remove(local);
            // The rights go last, after mcopy has written into the image. Root is not held back by
            // mode bits, so a row of this kind also needs `unprivileged`.
            if (source.kind == Source::unreadableImage) fs::permissions(path, fs::perms::none);
            return;
        }
        case Source::file: writeFile(path, source.bytes); return;
        // Nothing is made, so the path handed to --setup leads nowhere.
        case Source::missing: return;
    }
}

// Each placeholder is replaced wherever it occurs, and the search restarts at the beginning after
// each replacement. A replacement text must therefore not contain its own placeholder, or the loop
// would never end. With {0} mapped to /tmp/a, "copied from {0}" becomes "copied from /tmp/a".
std::string replaced(std::string text, const std::map<std::string, std::string>& names) {
    for (const auto& [from, to] : names)
        for (size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
    return text;
}

// One row of the table: what lies ready, how the command is called, and what must come out. The
// sources are passed in their order, and {0} and {1} in the lines count them from zero.
struct SetupCase {
    const char* name;
    std::vector<Source> sources;
    Files before;                      // in the KAVENTIR directory already
    std::vector<std::string> options;  // besides --setup
    Files after;                       // the directory's files then, melquard.exe aside
    // The lines printed ({dir} the directory, {0} {1} the sources); a
    // line ending in "*" stands for any line that begins so.
    std::vector<std::string> lines;
    // In the table, 0 goes with a finished setup, 1 with an emulator lacking its signature, and 2
    // with a source or a melquard.exe the command could not use. One unusable source is enough for
    // 2, even where another one completes the directory.
    int status;
    // Handed to run() as its last argument. It defaults to false, so just the row that depends on
    // file permissions has to name it.
    bool unprivileged = false;
};

// The closing line of a setup that left a startable directory. It can appear together with status
// 2, as in the row with a missing source beside a good one.
const char* const setUp = "kaventir: {dir} is set up: start KAVENTIR with kaventir";
// Expected first in the rows whose `before` is empty, because there the test leaves the directory
// for the command to make.
const char* const created = "kaventir: created {dir}";
// One line for each required file, in the order the command prints them; the comparison is by
// position, so the order here matters.
const std::vector<std::string> nothingThere = {
    "kaventir: missing in {dir}: zorimbel.com (the emulator)",
    "kaventir: missing in {dir}: kaventir.bat (the product's batch file)",
    "kaventir: missing in {dir}: tovas.com (a program of the product)"};
// Appends to its own copy of `first`. For the image that is not FAT, the created line and the
// source's complaint are followed by the three missing files: five lines in all.
std::vector<std::string> then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// clang-format off
const SetupCase setupCases[] = {
    {"folder",
     {{Source::folder,
       with(standIns, {{"parm.dat", "12121\r\n"}, {"MELQUARD.EXE", "MZ the DOS one"}})}},
     {},
     {},
     with(standIns, {{"parm.dat", "12121\r\n"}}),
     {created,
      "kaventir: MELQUARD.EXE: not copied (the directory starts the installed melquard.exe)",
      "kaventir: kaventir.bat: copied from {0}", "kaventir: parm.dat: copied from {0}",
      "kaventir: tovas.com: copied from {0}", "kaventir: zorimbel.com: copied from {0}", setUp},
     0},
    {"a mounted diskette reached through a link",
     {{Source::folderLink, standIns}},
     {},
     {},
     standIns,
     {created, "kaventir: kaventir.bat: copied from {0}", "kaventir: tovas.com: copied from {0}",
      "kaventir: zorimbel.com: copied from {0}", setUp},
     0},
    // mcopy keeps a lower-case name as a short name with the case flag and
    // a mixed-case or long one as a long name: DOS sees the short names.
    {"one FAT12 image with lower-case and long names",
     {{Source::image,
       with(standIns, {{"Read Me First.txt", "hello"}, {"-x.com", "a dash"}, {"GAMES/", ""}})}},
     {},
     {},
     {{"-X.COM", "a dash"}, {"KAVENTIR.BAT", "@kaventir.bat"}, {"README~1.TXT", "hello"},
      {"TOVAS.COM", "@tovas.com"}, {"ZORIMBEL.COM", "@zorimbel.com"}},
     {created, "kaventir: {0}: not copied (folders): GAMES", "kaventir: -X.COM: copied from {0}",
      "kaventir: KAVENTIR.BAT: copied from {0}",
      "kaventir: README~1.TXT: copied from {0}", "kaventir: TOVAS.COM: copied from {0}",
      "kaventir: ZORIMBEL.COM: copied from {0}", setUp},
     0},
    {"two images with the files split between them",
     {{Source::image, {{"Zorimbel.Com", "@zorimbel.com"}, {"KAVENTIR.BAT", "@kaventir.bat"}}},
      {Source::image, {{"TOVAS.COM", "@tovas.com"}, {"PARM.DAT", "31111\r\n"}}}},
     {},
     {},
     {{"KAVENTIR.BAT", "@kaventir.bat"}, {"PARM.DAT", "31111\r\n"}, {"TOVAS.COM", "@tovas.com"},
      {"ZORIMBEL.COM", "@zorimbel.com"}},
     {created, "kaventir: KAVENTIR.BAT: copied from {0}", "kaventir: ZORIMBEL.COM: copied from {0}",
      "kaventir: PARM.DAT: copied from {1}", "kaventir: TOVAS.COM: copied from {1}", setUp},
     0},
    {"an image that is not FAT",
     {{Source::file, {}, std::string(368640, '\xF6')}},
     {},
     {},
     {},
     then({created, "kaventir: {0}: not a FAT diskette image (mtools: *"}, nothingThere),
     2},
    {"a file too small for a diskette",
     {{Source::file, {}, "not a diskette\n"}},
     {},
     {},
     {},
     then({created,
           "kaventir: {0}: not a diskette image (15 bytes; diskettes hold 160 KB to 2.88 MB)"},
          nothingThere),
     2},
    {"a missing source beside a good one",
     {{Source::missing, {}}, {Source::folder, standIns}},
     {},
     {},
     standIns,
     {created, "kaventir: {0}: no such folder or diskette image",
      "kaventir: kaventir.bat: copied from {1}",
      "kaventir: tovas.com: copied from {1}", "kaventir: zorimbel.com: copied from {1}", setUp},
     2},
    {"an image the user may not read",
     {{Source::unreadableImage, standIns}},
     {},
     {},
     {},
     then({created, "kaventir: {0}: may not be read"}, nothingThere),
     2,
     true},
    // The user's settings and files stay; what differs is named.
    {"a directory with other settings and another tovas.com",
     {{Source::folder, with(standIns, {{"parm.dat", "21111\r\n"}})}},
     {{"PARM.DAT", "31211\r\n"}, {"tovas.com", "my own"}, {"ZORIMBEL.COM", "@zorimbel.com"}},
     {},
     {{"PARM.DAT", "31211\r\n"}, {"ZORIMBEL.COM", "@zorimbel.com"},
      {"kaventir.bat", "@kaventir.bat"},
      {"tovas.com", "my own"}},
     {"kaventir: kaventir.bat: copied from {0}",
      "kaventir: PARM.DAT: your settings (31211) kept; {0} has others "
      "(--replace-settings takes them)",
      "kaventir: tovas.com: differs from the one on {0}; yours kept (--replace takes theirs)",
      setUp},
     0},
    {"the same, with the media's asked for",
     {{Source::folder, with(standIns, {{"parm.dat", "21111\r\n"}})}},
     {{"PARM.DAT", "31211\r\n"}, {"tovas.com", "my own"}},
     {"--replace-settings", "--replace"},
     {{"PARM.DAT", "21111\r\n"}, {"kaventir.bat", "@kaventir.bat"}, {"tovas.com", "@tovas.com"},
      {"zorimbel.com", "@zorimbel.com"}},
     {"kaventir: kaventir.bat: copied from {0}",
      "kaventir: PARM.DAT: your settings (31211) replaced by those of {0}",
      "kaventir: tovas.com: replaced by the one from {0}",
      "kaventir: zorimbel.com: copied from {0}", setUp},
     0},
    {"an emulator without the signature",
     {{Source::folder,
       {{"zorimbel.com", "#!/bin/sh\n"}, {"kaventir.bat", "x"}, {"tovas.com", "y"}}}},
     {},
     {},
     {{"kaventir.bat", "x"}, {"tovas.com", "y"}, {"zorimbel.com", "#!/bin/sh\n"}},
     {created, "kaventir: kaventir.bat: copied from {0}", "kaventir: tovas.com: copied from {0}",
      "kaventir: zorimbel.com: copied from {0}",
      "kaventir: zorimbel.com is not the KAVENTIR 5.0 emulator (KAVENTIR-ZORIMBEL-5.0 is not "
      "in its "
      "first 512 bytes)"},
     1},
    // The front end from the diskette is the user's: not replaced.
    {"a DOS melquard.exe in the directory",
     {{Source::folder, standIns}},
     {{"melquard.exe", "MZ the DOS front end"}},
     {},
     with(standIns, {{"melquard.exe", "MZ the DOS front end"}}),
     {"kaventir: kaventir.bat: copied from {0}", "kaventir: tovas.com: copied from {0}",
      "kaventir: zorimbel.com: copied from {0}",
      "kaventir: {dir}/melquard.exe is not this program (the DOS front end?): move it away, "
      "then run "
      "kaventir again"},
     2},
};
// clang-format on

void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

class KaventirSetup : public ::testing::TestWithParam<SetupCase> {};

// Each row becomes one run of the command in a fresh work folder, judged in three ways: its exit
// status, its printed lines, and the directory it leaves.
TEST_P(KaventirSetup, CopiesWhatTheMediaHoldAndSaysWhatIsMissing) {
    if (!toolsPresent())
        GTEST_SKIP() << "mkfs.fat, mtools, the command or the stand-ins are missing";
    const SetupCase& c = GetParam();
    WorkFolder work;
    // The name holds a space, and the parent "home" does not exist yet in most rows, so the
    // command has to quote the path properly and make the folders above it too.
    const fs::path dir = work.path() / "home/My KAVENTIR";
    std::map<std::string, std::string> names{{"{dir}", dir.string()}};
    std::vector<std::string> argv{command.string()};
    // Each source gets a --setup of its own. All are named alike, "source 0.img" and so on,
    // folders included, so the name tells the command nothing about the kind.
    for (size_t i = 0; i < c.sources.size(); ++i) {
        const fs::path source = work.path() / ("source " + std::to_string(i) + ".img");
        make(c.sources[i], source);
        names["{" + std::to_string(i) + "}"] = source.string();
        argv.insert(argv.end(), {"--setup", source.string()});
    }
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // The directory is made beforehand just for rows that put files in it; making it for the
    // others would take away their "created" line.
    if (!c.before.empty()) fs::create_directories(dir);
    for (const auto& [name, content] : c.before) writeFile(dir / name, bytesOf(content));
    // As root, the test gives the work folder and "home" to the unprivileged user, who could not
    // otherwise create the directory there. The image is not handed over: it keeps its owner and
    // its empty permissions, which is what the row tests.
    if (c.unprivileged) {
        fs::create_directories(work.path() / "home");
        if (::geteuid() == 0) {
            for (const fs::path& p : {work.path(), work.path() / "home"})
                ASSERT_EQ(::chown(p.c_str(), e2e::nobodyId, e2e::nobodyId), 0);
        }
    }

    // HOME differs from the parent of KAVENTIR_DIR, so a command that fell back to ~/KAVENTIR
    // would leave `dir` without its files and fail below.
    const Ran r = run(argv,
                      {"PATH=/usr/bin:/bin", "HOME=" + work.path().string(),
                       "KAVENTIR_DIR=" + dir.string(), "LANG=C.UTF-8"},
                      c.unprivileged);

    EXPECT_EQ(r.status, c.status) << r.output;
    const std::vector<std::string> got = lines(r.output);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back(replaced(line, names));
    // Equal lengths are settled first. The loop stops as soon as `same` is false, so neither list
    // is read past its end.
    bool same = got.size() == expected.size();
    // For a line ending in "*", the star is cut off and rfind at position 0 checks that the
    // printed line begins with the rest: "(mtools: *" accepts whatever mtools says after "(mtools:
    // ". Other lines must match whole. An expected line must not be empty, because back() is
    // called on it.
    for (size_t i = 0; same && i < got.size(); ++i)
        same = expected[i].back() == '*'
                   ? got[i].rfind(expected[i].substr(0, expected[i].size() - 1), 0) == 0
                   : got[i] == expected[i];
    EXPECT_TRUE(same) << "printed:\n" << r.output;

    // The files that landed: exactly those, byte for byte; the DOS
    // programs may be started; melquard.exe is the installed program.
    std::map<std::string, std::string> want, have;
    // The keys keep their case, so TOVAS.COM from an image and tovas.com from a folder count as
    // different files, and the spelling of each copied name is checked.
    for (const auto& [name, content] : c.after) want[name] = bytesOf(content);
    bool linked = false;
    if (fs::exists(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // Just a symbolic link is set aside here. A plain melquard.exe falls through to `have`
            // and must be expected by the row, as the DOS front end is. Resolving both paths fully
            // makes the check independent of how many links lie between.
            if (name == "melquard.exe" && fs::is_symlink(entry.path())) {
                EXPECT_EQ(fs::canonical(entry.path()), fs::canonical(MELQUARD_PROGRAM));
                linked = true;
                continue;
            }
            have[name] = readFile(entry.path());
            // Names from FAT images arrive in capitals, so the endings are compared in lower case.
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values.
            const std::string lower = [&] {
                std::string s = name;
                for (char& ch : s)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                return s;
            }();
            const bool users = std::any_of(c.before.begin(), c.before.end(), [&](const auto& file) {
                return file.first == name && bytesOf(file.second) == have[name];
            });
            // KAVENTIR.BAT is checked, parm.dat is not. The owner's execute bit is enough.
            if (!users && (lower.ends_with(".com") || lower.ends_with(".bat"))) {
                EXPECT_TRUE((entry.status().permissions() & fs::perms::owner_exec) !=
                            fs::perms::none)
                    << name << " may not be started";
            }
        }
    }
    // Both maps are sorted by name, so the order in which the directory is read does not matter. A
    // missing file, an extra one or a changed byte makes them differ.
    EXPECT_EQ(have, want);
    const bool dosFrontEnd = want.count("melquard.exe") > 0;
    // The link is expected even where no file could be copied, as with an image that is not FAT.
    // The one exception in an existing directory is a row that expects a melquard.exe of the
    // user's own.
    EXPECT_EQ(linked, fs::exists(dir) && !dosFrontEnd) << "melquard.exe links to the program";
}

// GoogleTest takes only letters, digits and underscores in these names, and they must be unique.
// "a missing source beside a good one" becomes "a_missing_source_beside_a_good_one"; two rows
// differing just in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Sources, KaventirSetup, ::testing::ValuesIn(setupCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Without a setup the command starts nothing and says what to do, in one
// line; its own options never take the emulator's arguments.
TEST(KaventirStart, WhatTheCommandSaysWhereItStartsNothing) {
    if (!fs::exists(command)) GTEST_SKIP() << "the command was not laid out";
    // A row with no files gets no directory at all, which is a different start from a directory
    // that lacks some files.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        Files directory;  // the KAVENTIR directory's files; none: there is no directory
        bool useHome;     // KAVENTIR_DIR unset: ~/KAVENTIR
        std::string line;
        int status;
    };
    // clang-format off
    const Case cases[] = {
        {"no directory", {}, {}, true,
         "kaventir: {home}/KAVENTIR is not set up yet: "
         "kaventir --setup FOLDER-OR-DISKETTE-IMAGE", 1},
        {"only the settings", {"/X"}, {{"parm.dat", "21111\r\n"}}, false,
         "kaventir: {dir} is not set up yet: kaventir --setup FOLDER-OR-DISKETTE-IMAGE", 1},
        {"one file missing", {}, {{"zorimbel.com", "@zorimbel.com"}, {"KAVENTIR.BAT", "x"}}, false,
         "kaventir: missing in {dir}: tovas.com (a program of the product)", 1},
        {"an option of nobody's", {"--frobnicate", "/X"}, standIns, false,
         "kaventir: unknown option --frobnicate (the emulator's own arguments go after --)", 2},
        {"setup and arguments", {"--setup", "/nowhere", "/X"}, standIns, false,
         "kaventir: --setup starts nothing: the emulator's arguments go to a later kaventir", 2},
    };  // clang-format on

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        // With useHome the name is fixed, since the command itself appends KAVENTIR to HOME.
        // Otherwise the test picks a name with a space in it.
        const fs::path dir = work.path() / (c.useHome ? "KAVENTIR" : "kaventir dir");
        if (!c.directory.empty()) fs::create_directories(dir);
        for (const auto& [name, content] : c.directory) writeFile(dir / name, bytesOf(content));
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + work.path().string()};
        // Leaving the variable out is what makes the first row use the folder under HOME.
        if (!c.useHome) env.push_back("KAVENTIR_DIR=" + dir.string());
        std::vector<std::string> argv{command.string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const Ran r = run(argv, env);
        EXPECT_EQ(r.status, c.status) << r.output;
        // The whole output is compared, one newline included, so a second line or a stray warning
        // fails the row.
        EXPECT_EQ(
            r.output,
            replaced(c.line, {{"{home}", work.path().string()}, {"{dir}", dir.string()}}) + "\n");
        // The directory must exist afterwards exactly when the test made it: a refused start or a
        // refused --setup leaves no new folder behind.
        EXPECT_EQ(fs::exists(dir), !c.directory.empty())
            << "nothing is made where nothing is set up";
    }
}

// Started from the menu (--window, standard error not a terminal), why
// nothing started reaches the user as a notification too, the text as one
// argument; from a terminal, or without --window, only on standard error.
TEST(KaventirStart, FromTheMenuWhyNothingStartedIsANotification) {
    if (!fs::exists(command)) GTEST_SKIP() << "the command was not laid out";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool notified;
    } cases[] = {{"from the menu", {"--window"}, true}, {"without --window", {}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        const fs::path tools = work.path() / "tools";
        const fs::path told = work.path() / "told";
        fs::create_directories(tools);
        writeFile(tools / "notify-send",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$TOLD\"\n");
        fs::permissions(tools / "notify-send", fs::perms::owner_all);
        // The space, $HOME and <b> must come through unchanged, which shows that the path is
        // neither split, expanded nor altered as markup. The directory is never made, so both
        // cases end with the same message.
        const fs::path dir = work.path() / "KAVENTIR $HOME <b>";
        std::vector<std::string> argv{command.string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const Ran r = run(argv, {"PATH=" + tools.string() + ":/usr/bin:/bin",
                                 "KAVENTIR_DIR=" + dir.string(), "TOLD=" + told.string()});
        EXPECT_EQ(r.status, 1) << r.output;
        const std::string line =
            dir.string() + " is not set up yet: kaventir --setup FOLDER-OR-DISKETTE-IMAGE";
        // Both cases print the line on standard error; the notification comes in addition and does
        // not replace it.
        EXPECT_EQ(r.output, "kaventir: " + line + "\n");
        // The message has to be one argument, after "--" and the title. Without --window the file
        // must be missing, which reads here as an empty string.
        EXPECT_EQ(fs::exists(told) ? readFile(told) : "",
                  c.notified ? "--app-name=KAVENTIR|--|KAVENTIR|" + line + "|" : "");
    }
}

// Set up from a folder, then started in a terminal: the settings screen,
// and after Space the stand-in emulator with every argument as given.
TEST(KaventirStart, ASetUpDirectoryShowsTheSettingsAndHandsTheArgumentsOn) {
    if (!toolsPresent()) GTEST_SKIP() << "the command or the stand-ins are missing";
    WorkFolder work;
    const fs::path media = work.path() / "old pc";
    make({Source::folder, standIns}, media);
    const fs::path dir = work.path() / "KAVENTIR here";
    // HOME leads nowhere, so the setup has to work from KAVENTIR_DIR alone.
    const Ran setup = run({command.string(), "--setup", media.string()},
                          {"PATH=/usr/bin:/bin", "HOME=/nowhere", "KAVENTIR_DIR=" + dir.string()});
    ASSERT_EQ(setup.status, 0) << setup.output;

    ProductDirectory elsewhere;  // the terminal's current directory, not the KAVENTIR one
    e2e::LaunchOptions options;
    options.command = command.string();
    // Chosen to break careless passing: two spaces and the empty last argument show word
    // splitting, "*" and "$HOME" show expansion. After /X the command no longer reads options, so
    // the "--" and "--setup" behind it must reach the emulator too.
    options.arguments = {"/X", "--", "--setup", "a  b", "-", "*", "$HOME", ""};
    options.environment = {"KAVENTIR_DIR=" + dir.string()};
    Session session(elsewhere, options);
    ASSERT_TRUE(session.reachSettings()) << session.screen().dump();
    session.type(" ");
    // The brackets make the edges visible: the double space survives and the empty eighth argument
    // appears as [].
    const char* handed = "Arguments (8): [/X] [--] [--setup] [a  b] [-] [*] [$HOME] []";
    ASSERT_TRUE(session.waitForScreen([&](const auto& s) { return s.contains(handed); }))
        << session.screen().dump();
    session.type("\r");
    ASSERT_TRUE(session.waitForExit()) << session.screen().dump();
    // The two checks belong together: started from elsewhere, the program must work in the
    // KAVENTIR directory and leave the terminal's current directory without the file.
    EXPECT_TRUE(fs::exists(dir / "AUTOFIG.DAT")) << "the launch wrote into the KAVENTIR directory";
    EXPECT_FALSE(elsewhere.exists("AUTOFIG.DAT"));
}

}  // namespace
