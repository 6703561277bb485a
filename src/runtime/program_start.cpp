#include "runtime/program_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ground/display.h"
#include "ground/failure.h"
#include "runtime/clock.h"
#include "runtime/dos_program.h"
#include "runtime/files.h"
#include "runtime/global.h"
#include "runtime/host.h"
#include "runtime/host_errors.h"
#include "runtime/names.h"

namespace Runtime {

using namespace HostErrors;

namespace {

void fail(int error) { Failure::raise(error); }

// Checks that `path` names a program the user may start, and reads its
// first bytes as DOS's loader does; false once a failure is raised.
// `dosOnly` is set for a DOS program that Linux is not to be offered.
bool checkProgram(const std::string& path, bool& dosOnly) {
    int fd = -1;
    if (int e = hostOpen(path, O_RDONLY | O_NONBLOCK, fd)) {
        fail(forProgramOpen(e));
        return false;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool executable = regular && ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
    // DOS has no execute permission: a DOS program needs only to be read,
    // and one copied from a diskette has no execute bit. Such a file is
    // never offered to Linux, which would refuse it for want of that bit.
    dosOnly = regular && !executable && isDosProgramImage(path);
    if (!executable && !dosOnly) {
        // Not a program the user may start: a directory, a device or a
        // pipe, or a Linux program without execute permission.
        ::close(fd);
        fail(pathFileAccessError);
        return false;
    }
    // DOS's loader reads the program's first bytes (an "MZ" header or a
    // memory image), and a read that fails there fails the start. Linux's
    // loader reads them itself; only the failure is kept.
    char head[2] = {0, 0};
    std::size_t got = 0;
    const int readError = hostRead(fd, head, sizeof head, got);
    hostClose(fd);
    if (readError) {
        fail(forRead(readError));
        return false;
    }
    return true;
}

// The program's environment: this process's as the program is to have it,
// with the clock's offset from the host's in place of any given.
std::vector<std::string> programEnvironment() {
    const std::string variable = std::string(clockOffsetVariable) + "=";
    std::vector<std::string> envp;
    for (const std::string& e : global.programEnvironment) {
        if (e.compare(0, variable.size(), variable) != 0) envp.push_back(e);
    }
    envp.push_back(variable + std::to_string(clockOffsetMs()));
    return envp;
}

// The lines below the screen that say why a start failed.
void sayOutcome(const DosOutcome& outcome) {
    if (outcome.cause != 0) {
        const char* message = outcome.cause == ENOMEM  ? "not enough memory"
                              : outcome.cause == E2BIG ? "bad environment"
                                                       : "bad program format";
        Display::shown.lineAfterScreen(message);
    }
    if (!outcome.line.empty()) Display::shown.lineAfterScreen(outcome.line);
}

}  // namespace

void setProgramContext(std::vector<std::string> arguments, std::vector<std::string> environment) {
    global.programArguments = std::move(arguments);
    global.programEnvironment = std::move(environment);
}

void setSettingsWindow(const SettingsWindow& window) { global.settingsWindow = window; }

void startProgram(const std::string& name, bool selfBooting) {
    if (name.empty() || !usableName(name)) {
        fail(badFileName);
        return;
    }
    const std::string path = resolveName(name);
    bool dosOnly = false;
    if (!checkProgram(path, dosOnly)) return;

    if (host.lineEnd) host.lineEnd();
    closeAllQuietly();
    if (Display::shown.release) Display::shown.release();

    std::vector<std::string> argv{path};
    argv.insert(argv.end(), global.programArguments.begin(), global.programArguments.end());
    const std::vector<std::string> envp = programEnvironment();

    // Whatever stdio still holds would be lost with this process's memory.
    std::fflush(nullptr);
    int cause = ENOEXEC;
    if (!dosOnly) {
        errno = 0;
        host.execute(path, argv, envp);
        cause = errno;
    }
    DosOutcome outcome{255, cause != 0 ? cause : ENOEXEC, ""};
    // Linux does not load DOS programs; a DOS engine does, when one can run
    // here.
    if (cause == ENOEXEC && (dosOnly || isDosProgramImage(path)))
        outcome = runDosProgram(path, global.programArguments, envp, clockOffsetMs(), selfBooting);
    sayOutcome(outcome);
    if (Display::shown.endBelowScreen) Display::shown.endBelowScreen();
    throw ProgramExit{outcome.status};
}

void endProgram() {
    closeAllQuietly();
    if (Display::shown.release) Display::shown.release();
    throw ProgramExit{0};
}

}  // namespace Runtime
