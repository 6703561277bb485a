// Puts arbitrary bytes into parm.dat and reads them the way the program
// does: text lines through the system services, and the settings decoded
// from the first line. Checks what must hold for any file: the reading
// ends, lines hold no NUL and no end-of-file mark, each setting is exactly
// the digit at its place among the first line's first characters (one per
// setting), the load reads no further into the file than those characters,
// and nothing is left open.
// For files without LF bytes the lines are checked exactly.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "ground/step.h"
#include "runtime/files.h"
#include "runtime/host.h"
#include "settings/setting_table.h"
#include "settings/settings.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "settings file: %s\n", what);
    std::abort();
}

// A line never holds the end-of-file mark, so it marks a read that failed.
const std::string failed(1, '\x1A');

// Reading the settings file is the one place where every failure is resumed.
constexpr int readingStep = 24020;

std::vector<std::string> readAllLines(std::size_t size) {
    std::vector<std::string> lines;
    Step::current = readingStep;
    Runtime::openForInput(1, "parm.dat");
    check(Runtime::isOpen(1), "parm.dat could not be opened");
    std::size_t total = 0;
    for (std::size_t i = 0; i <= size + 1; ++i) {
        std::string line = failed;
        Step::current = readingStep;
        Runtime::readTextLineStart(1, line, std::string::npos);
        if (line == failed) break;
        check(line.find('\0') == std::string::npos, "a NUL byte in a line");
        check(line.find('\x1A') == std::string::npos, "the end-of-file mark in a line");
        total += line.size();
        check(total <= size, "the lines hold more bytes than the file");
        lines.push_back(line);
        check(i <= size, "more lines than bytes: the reading does not end");
    }
    std::string again = failed;
    Runtime::readTextLineStart(1, again, std::string::npos);
    check(again == failed, "a read after the end delivered a line");
    Runtime::closeFile(1);
    return lines;
}

// The lines of a file that holds no LF: a CR ends a line, NUL bytes are
// dropped, the end-of-file mark or the physical end ends the file.
std::vector<std::string> linesWithoutLf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    bool any = false;
    for (char c : bytes) {
        if (c == '\x1A') break;
        any = true;
        if (c == '\r') {
            lines.push_back(line);
            line.clear();
            any = false;
        } else if (c != '\0') {
            line += c;
        }
    }
    if (any) lines.push_back(line);
    return lines;
}

// How far into the file the first line's characters that count (one per
// setting) reach: the load needs no byte beyond (after a CR, the one byte
// that may be its LF).
std::size_t bytesForCountedCharacters(const std::string& bytes) {
    int kept = 0;
    char previous = '\0';
    bool afterLoneLineFeed = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1A') return i + 1;
        if (c == '\r' && !afterLoneLineFeed) return i + 2;
        afterLoneLineFeed = c == '\n' && previous != '\r';
        previous = c;
        if (c != '\0' && ++kept == SettingTable::settingCount) return i + 1;
    }
    return bytes.size();
}

int digitValue(const std::string& line, std::size_t i) {
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return 0;
    return line[i] - '0';
}

// parm.dat is looked up in the current directory, so each run steps into a
// directory of its own and back out again: libFuzzer keeps using paths
// relative to where it was started.
std::string workDirectory;
std::string startDirectory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "melquard-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    workDirectory = pattern;
    startDirectory = std::filesystem::current_path().string();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(workDirectory, ignored);
    });
    return 0;
}

namespace {
int runOne(const std::uint8_t* data, std::size_t size) {
    Console::reset();
    Runtime::reset();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out("parm.dat", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    Settings::Record record;
    std::size_t reads = 0;
    Runtime::host.fault = [&reads](Runtime::HostCall call) {
        if (call == Runtime::HostCall::read) ++reads;
        return 0;
    };
    SettingsFile::load(record);
    Runtime::host.fault = nullptr;
    check(!Runtime::isOpen(1), "the settings file was left open");
    // Blocks of 512 bytes, and one more read that finds the end.
    check(reads <= bytesForCountedCharacters(bytes) / 512 + 2,
          "the load read past the characters that count");

    std::vector<std::string> lines = readAllLines(size);
    const std::string first = lines.empty() ? std::string() : lines[0];
    for (const SettingTable::Row& row : SettingTable::rows)
        check(record.*row.field == digitValue(first, row.filePosition),
              "a setting that is not the first line's digit");

    if (bytes.find('\n') == std::string::npos)
        check(lines == linesWithoutLf(bytes), "the lines of a file without LF differ");

    Settings::Record shown = record;
    shown.applyDefaults();
    for (const SettingTable::Row& row : SettingTable::rows)
        check(shown.*row.field >= 1, "a 0 left after the defaults");
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (::chdir(workDirectory.c_str()) != 0) std::abort();
    runOne(data, size);
    if (::chdir(startDirectory.c_str()) != 0) std::abort();
    return 0;
}
