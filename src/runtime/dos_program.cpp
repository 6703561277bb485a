#include "runtime/dos_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ground/letter_case.h"
#include "runtime/clock.h"
#include "runtime/host.h"
#include "runtime/names.h"

namespace SystemServices {

namespace {

// A memory image is loaded behind the 256-byte PSP into one 64 KiB segment.
constexpr std::uint64_t largestMemoryImage = 65536 - 256;

bool endsWithCom(const std::string& path) {
    return path.size() >= 4 && sameIgnoringCase(std::string_view(path).substr(path.size() - 4), ".com");
}

std::uint32_t littleEndian32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::optional<std::string> variable(const std::vector<std::string>& environment,
                                    std::string_view name) {
    for (const std::string& e : environment) {
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
            e[name.size()] == '=')
            return e.substr(name.size() + 1);
    }
    return std::nullopt;
}

bool setAndNotEmpty(const std::vector<std::string>& environment, std::string_view name) {
    const std::optional<std::string> value = variable(environment, name);
    return value && !value->empty();
}

// The program `name` in a directory of PATH, as execvp would find it,
// except that an empty entry (the current directory) is skipped: the
// product directory holds the user's files, not tools.
std::string findOnPath(const std::vector<std::string>& environment, const std::string& name) {
    const std::string path = variable(environment, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        const std::string directory = path.substr(start, end - start);
        if (!directory.empty() && directory[0] == '/') {
            const std::string candidate = directory + "/" + name;
            struct stat st{};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

// DOSBox needs a screen to draw on: an X or Wayland session, or an SDL
// video driver named outright (the dummy one in tests). Without one it
// would fall back to drawing its screen as coloured text art.
bool displayAvailable(const std::vector<std::string>& environment) {
    return setAndNotEmpty(environment, "DISPLAY") ||
           setAndNotEmpty(environment, "WAYLAND_DISPLAY") ||
           setAndNotEmpty(environment, "SDL_VIDEODRIVER");
}

// No sound device of any kind and the host's chatter hidden; everything
// else as DOSBox has it. Paths in it are taken relative to the folder of
// the configuration, which DOSBox also uses for its screenshots.
std::string configuration(const std::string& command, std::int64_t offsetMs) {
    return "[sdl]\n"
           "fullscreen=false\n"
           "autolock=false\n"
           "[dosbox]\n"
           "language=messages.txt\n"
           "[mixer]\n"
           "nosound=true\n"
           "[midi]\n"
           "mpu401=none\n"
           "mididevice=none\n"
           "[sblaster]\n"
           "sbtype=none\n"
           "oplmode=none\n"
           "[gus]\n"
           "gus=false\n"
           "[speaker]\n"
           "pcspeaker=false\n"
           "tandy=off\n"
           "disney=false\n"
           "[joystick]\n"
           "joysticktype=none\n"
           "[autoexec]\n"
           "@echo off\n"
           // The current directory, where DOSBox is started, becomes C:.
           "mount c .\n"
           "c:\n"
           "set " + std::string(clockOffsetVariable) + "=" + std::to_string(offsetMs) + "\n" +
           command + "\n"
           "exit\n";
}

// DOSBox's own texts that would show in its window before the program:
// the welcome box and the mount report, each replaced by nothing.
constexpr const char* silentMessages =
    ":SHELL_STARTUP_BEGIN\n\n.\n"
    ":SHELL_STARTUP_CGA\n\n.\n"
    ":SHELL_STARTUP_HERC\n\n.\n"
    ":SHELL_STARTUP_END\n\n.\n"
    ":PROGRAM_MOUNT_STATUS_2\n\n.\n";

// Runs "$@" with its output out of the terminal's way, then removes the
// folder "$1" made for the run, whatever ends DOSBox; DOSBox's status is
// the status. Everything from outside arrives as positional parameters.
constexpr const char* wrapperScript =
    "dir=$1\n"
    "shift\n"
    "trap 'command -p rm -rf \"$dir\"; exit 129' HUP\n"
    "trap 'command -p rm -rf \"$dir\"; exit 130' INT\n"
    "trap 'command -p rm -rf \"$dir\"; exit 143' TERM\n"
    "\"$@\" </dev/null >/dev/null 2>&1\n"
    "status=$?\n"
    "command -p rm -rf \"$dir\"\n"
    "exit \"$status\"\n";

bool writeWhole(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

// A private folder for the run's files, under TMPDIR when that names one.
std::string makeRunFolder(const std::vector<std::string>& environment) {
    std::string base = variable(environment, "TMPDIR").value_or("");
    if (base.empty() || base[0] != '/') base = "/tmp";
    std::string pattern = base + "/kaventir-dosbox-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

bool isDosProgramImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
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
        const bool elf = got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
        const bool script = got >= 2 && head[0] == '#' && head[1] == '!';
        dos = !elf && !script && size >= 1 && size <= largestMemoryImage;
    }
    ::close(fd);
    return dos;
}

namespace DosboxText {

std::string commandLine(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& refusal) {
    refusal.clear();
    // DOS receives one command tail, a blank before each argument. The PSP
    // keeps at most 126 of its characters (and a CR).
    std::string tail;
    for (const std::string& a : arguments) {
        for (unsigned char c : a) {
            // DOSBox's shell would take these as redirections or a pipe.
            if (std::strchr("<>|", c)) {
                refusal = "cannot hand the arguments to DOS: an argument holds <, > or |";
                return {};
            }
            // A line end would start another command in DOSBox's start-up
            // batch file; no DOS command line holds control characters.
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
    std::string line = program + tail;
    // A batch file reads %... as a variable; %% is a plain %.
    std::string out;
    for (char c : line) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string fakeTimeOffset(std::int64_t offsetMs) {
    const std::uint64_t magnitude =
        offsetMs < 0 ? 0 - static_cast<std::uint64_t>(offsetMs) : static_cast<std::uint64_t>(offsetMs);
    std::string millis = std::to_string(magnitude % 1000);
    millis.insert(0, 3 - millis.size(), '0');
    return std::string(offsetMs < 0 ? "-" : "+") + std::to_string(magnitude / 1000) + "." + millis;
}

}  // namespace DosboxText

DosStartFailure startInDosbox(const std::string& path, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              std::int64_t offsetMs) {
    const std::string name = lastComponent(path);
    const std::string dosbox = findOnPath(environment, "dosbox");
    const bool display = displayAvailable(environment);
    if (dosbox.empty() || !display) {
        const char* const graphical = "start KAVENTIR in a graphical session";
        const std::string what = !dosbox.empty() ? graphical
                                 : display       ? "install dosbox"
                                                 : std::string("install dosbox and ") + graphical;
        return {ENOEXEC, name + " is a DOS program: " + what};
    }
    // Drive C: is the current directory, so the program must lie inside it.
    const std::string separated = "/" + path + "/";
    if (path.empty() || path[0] == '/' || separated.find("/../") != std::string::npos)
        return {ENOEXEC, name + " is a DOS program outside the current directory"};
    std::string program = path;
    for (char& c : program)
        if (c == '/') c = '\\';
    std::string refusal;
    const std::string command = DosboxText::commandLine(program, arguments, refusal);
    if (!refusal.empty()) return {0, refusal};

    // DOSBox sets its clock from the host's when it starts and ignores the
    // DOS program's setting of it, so the marker time has to come from a
    // host clock shifted for DOSBox alone.
    const std::string faketime = findOnPath(environment, "faketime");
    if (faketime.empty()) {
        host.lineAfterScreen("faketime is not installed: the DOS clock keeps the host's time");
    }

    const std::string folder = makeRunFolder(environment);
    const std::string conf = folder + "/dosbox.conf";
    if (folder.empty() || !writeWhole(conf, configuration(command, offsetMs)) ||
        !writeWhole(folder + "/messages.txt", silentMessages)) {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        return {ENOEXEC, name + " is a DOS program: no room for DOSBox's configuration"};
    }

    std::vector<std::string> argv{"/bin/sh", "-c", wrapperScript, "kaventir-dosbox", folder};
    std::vector<std::string> envp = environment;
    const auto drop = [&envp](const std::string& name) {
        std::erase_if(envp, [&name](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    };
    // DOSBox opens SDL's sound output even with its sound off, and a sound
    // server's client library would leave files in $HOME and TMPDIR.
    drop("SDL_AUDIODRIVER");
    envp.push_back("SDL_AUDIODRIVER=dummy");
    if (!faketime.empty()) {
        drop("FAKETIME");
        drop("FAKETIME_DONT_FAKE_MONOTONIC");
        argv.insert(argv.end(), {faketime, "-f", DosboxText::fakeTimeOffset(offsetMs)});
        // Only the time of day moves: the clocks that pace DOSBox stay as they are.
        envp.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    }
    argv.insert(argv.end(), {dosbox, "-conf", conf});

    std::fflush(nullptr);
    errno = 0;
    host.execute(argv[0], argv, envp);
    const int cause = errno != 0 ? errno : ENOEXEC;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return {cause, ""};
}

}  // namespace SystemServices
