#include "runtime/dos_program.h"
#include "runtime/dos_program_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ground/letter_case.h"
#include "runtime/dos_engine.h"
#include "runtime/names.h"

namespace Runtime {

namespace {

// The engines in the order they are tried: the first that can run a
// program here runs it.
constexpr const DosEngine* engines[] = {&dosboxEngine};

// A memory image is loaded behind the 256-byte PSP into one 64 KiB segment.
constexpr std::uint64_t largestMemoryImage = 65536 - 256;

bool endsWithCom(const std::string& path) {
    return path.size() >= 4 &&
           LetterCase::sameIgnoringCase(std::string_view(path).substr(path.size() - 4), ".com");
}

std::uint32_t littleEndian32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool isDosProgramImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    unsigned char head[64] = {};
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::pread(fd, head, sizeof head, 0);
    bool dos = false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
        // A new-style header (Windows, OS/2) where the MZ header's last
        // field points makes the DOS part a mere stub.
        dos = true;
        unsigned char next[4] = {};
        if (got == sizeof head &&
            ::pread(fd, next, sizeof next, littleEndian32(head + 0x3C)) == sizeof next) {
            const std::string_view kind(reinterpret_cast<const char*>(next), 2);
            const bool pe = std::memcmp(next, "PE\0\0", 4) == 0;
            dos = !(pe || kind == "NE" || kind == "LE" || kind == "LX");
        }
    } else if (got > 0 && endsWithCom(path)) {
        // clang-format off
        const bool elf = got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
        // clang-format on
        const bool script = got >= 2 && head[0] == '#' && head[1] == '!';
        dos = !elf && !script && size >= 1 && size <= largestMemoryImage;
    }
    ::close(fd);
    return dos;
}

std::string dosCommandTail(const std::vector<std::string>& arguments, std::string& refusal) {
    refusal.clear();
    // The PSP keeps at most 126 characters of the tail (and a CR).
    std::string tail;
    for (const std::string& a : arguments) {
        for (unsigned char c : a) {
            // DOS's shell takes these as redirections or a pipe.
            if (std::strchr("<>|", c)) {
                refusal = "cannot hand the arguments to DOS: an argument holds <, > or |";
                return {};
            }
            // No DOS command line holds control characters; a line end
            // would start another command where an engine passes the line
            // through a batch file.
            if (c < 0x20 || c == 0x7F) {
                refusal = "cannot hand the arguments to DOS: an argument holds a control character";
                return {};
            }
        }
        tail += " " + a;
    }
    if (tail.size() > 126) {
        refusal = "cannot hand the arguments to DOS: the command tail is over 126 characters";
        return {};
    }
    return tail;
}

std::optional<std::string> variable(const std::vector<std::string>& environment,
                                    std::string_view name) {
    for (const std::string& e : environment) {
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
            return e.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::string findOnPath(const std::vector<std::string>& environment, const std::string& name) {
    const std::string path = variable(environment, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        const std::string directory = path.substr(start, end - start);
        if (!directory.empty() && directory[0] == '/') {
            const std::string candidate = directory + "/" + name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

DosOutcome runDosProgram(const std::string& path, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, std::int64_t offsetMs,
                         bool selfBooting) {
    const std::string name = lastComponent(path);
    const DosEngine* engine = nullptr;
    std::vector<std::string> engineEnvironment;
    // Without an engine, what the first one would need.
    std::string firstNeeds;
    for (const DosEngine* candidate : engines) {
        engineEnvironment = environment;
        const std::string needs = candidate->missing(engineEnvironment);
        if (needs.empty()) {
            engine = candidate;
            break;
        }
        if (firstNeeds.empty()) firstNeeds = needs;
    }
    if (!engine) return {255, ENOEXEC, name + " is a DOS program: " + firstNeeds};
    // Drive C: is the current directory, so the program must lie inside it.
    const std::string separated = "/" + path + "/";
    if (path.empty() || path[0] == '/' || separated.find("/../") != std::string::npos)
        return {255, ENOEXEC, name + " is a DOS program outside the current directory"};
    std::string program = path;
    for (char& c : program)
        if (c == '/') c = '\\';
    std::string refusal;
    const std::string tail = dosCommandTail(arguments, refusal);
    if (!refusal.empty()) return {255, 0, refusal};
    const std::vector<DosDrive> drives = namedDrives(environment, refusal);
    if (!refusal.empty()) return {255, 0, refusal};
    return engine->start({path, program + tail, engineEnvironment, offsetMs, drives, selfBooting});
}

}  // namespace Runtime
