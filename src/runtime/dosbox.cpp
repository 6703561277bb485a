#include "runtime/dosbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/clock.h"
#include "runtime/dos_engine.h"
#include "runtime/host.h"
#include "runtime/names.h"

namespace SystemServices {

namespace {

bool setAndNotEmpty(const std::vector<std::string>& environment, std::string_view name) {
    const std::optional<std::string> value = variable(environment, name);
    return value && !value->empty();
}

// DOSBox needs a screen to draw on: an X or Wayland session, or an SDL
// video driver named outright (the dummy one in tests). Without one it
// would fall back to drawing its screen as coloured text art.
bool displayAvailable(const std::vector<std::string>& environment) {
    return setAndNotEmpty(environment, "DISPLAY") ||
           setAndNotEmpty(environment, "WAYLAND_DISPLAY") ||
           setAndNotEmpty(environment, "SDL_VIDEODRIVER");
}

// No sound device of any kind and DOSBox's own texts hidden; everything
// else as DOSBox has it. `line` is the program's line of the start-up
// batch file. DOSBox takes paths in it relative to the folder of the
// configuration, which it also uses for its screenshots.
std::string configuration(const std::string& line, std::int64_t offsetMs) {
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
           line + "\n"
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

// What DOSBox needs here: to be installed, and a screen to draw on.
std::string missing(const std::vector<std::string>& environment) {
    const bool installed = !findOnPath(environment, "dosbox").empty();
    const bool display = displayAvailable(environment);
    if (installed && display) return {};
    const char* const graphical = "start KAVENTIR in a graphical session";
    return installed ? graphical
           : display ? "install dosbox"
                     : std::string("install dosbox and ") + graphical;
}

DosStartFailure start(const DosRun& run) {
    // DOSBox sets its clock from the host's when it starts and ignores the
    // DOS program's setting of it, so the marker time has to come from a
    // host clock shifted for DOSBox alone.
    const std::string faketime = findOnPath(run.environment, "faketime");
    if (faketime.empty()) {
        host.lineAfterScreen("faketime is not installed: the DOS clock keeps the host's time");
    }

    const std::string folder = makeRunFolder(run.environment);
    const std::string conf = folder + "/dosbox.conf";
    if (folder.empty() ||
        !writeWhole(conf, configuration(DosboxText::batchLine(run.command), run.offsetMs)) ||
        !writeWhole(folder + "/messages.txt", silentMessages)) {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        return {ENOEXEC,
                lastComponent(run.path) + " is a DOS program: no room for DOSBox's configuration"};
    }

    std::vector<std::string> argv{"/bin/sh", "-c", wrapperScript, "kaventir-dosbox", folder};
    std::vector<std::string> envp = run.environment;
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
        argv.insert(argv.end(), {faketime, "-f", DosboxText::fakeTimeOffset(run.offsetMs)});
        // Only the time of day moves: the clocks that pace DOSBox stay as they are.
        envp.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    }
    argv.insert(argv.end(), {findOnPath(run.environment, "dosbox"), "-conf", conf});

    std::fflush(nullptr);
    errno = 0;
    host.execute(argv[0], argv, envp);
    const int cause = errno != 0 ? errno : ENOEXEC;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return {cause, ""};
}

}  // namespace

namespace DosboxText {

std::string batchLine(const std::string& command) {
    // A batch file reads %... as a variable; %% is a plain %.
    std::string out;
    for (char c : command) {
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

const DosEngine dosboxEngine{missing, start};

}  // namespace SystemServices
