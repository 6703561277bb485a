// The real start of a program, in a child process so that the test
// survives the replacement: the program's output and exit status; and any
// other step that must run in a process of its own (as another user, in a
// namespace of its own).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "ground/display.h"
#include "runtime/clock.h"
#include "runtime/host.h"
#include "runtime/program_start.h"

namespace runtime_testing {

struct ChildStart {
    // The exit status, or -1 when the child did not exit.
    int status = -1;
    std::string output;
};

// Starts `program` on the real host with `arguments` and `environment`; the
// clock is set to 11:00:00 while the host's reads 12:00:00. Releasing the
// terminal writes a line end. `whileRunning` is called with the child's pid
// as soon as it runs; `prepare` in the child, just before the start.
inline ChildStart startInChild(const std::string& program, std::vector<std::string> arguments,
                               std::vector<std::string> environment, bool selfBooting = false,
                               const std::function<void(pid_t)>& whileRunning = {},
                               const std::function<void()>& prepare = {}) {
    ChildStart result;
    int out[2];
    if (::pipe(out) != 0) return result;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return result;
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        Runtime::reset();
        Console::reset();
        Runtime::host.localTimeMs = [] { return std::int64_t{12 * 3600 * 1000}; };
        Runtime::setTimeOfDay("11:00:00");
        Runtime::setProgramContext(std::move(arguments), std::move(environment));
        Display::shown.release = [] { std::fputs("\n", stdout); };
        if (prepare) prepare();
        int status = 100;
        try {
            Runtime::startProgram(program, selfBooting);
        } catch (const Runtime::ProgramExit& end) {
            status = end.status;
        } catch (...) {
            status = 101;
        }
        std::fflush(stdout);
        ::_exit(status);
    }
    ::close(out[1]);
    if (whileRunning) whileRunning(child);
    char block[256];
    for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;)
        result.output.append(block, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

// Runs `body` in a child process and returns what it returned; a child
// that dies says so.
inline std::string inChild(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(out[0]);
        std::string text;
        try {
            text = body();
        } catch (...) {
            text = "an exception in the child";
        }
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char block[512];
    for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;)
        text.append(block, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        text += " (the child died with signal " + std::to_string(WTERMSIG(status)) + ")";
    return text;
}

}  // namespace runtime_testing
