// Everything the system asks of the operating system apart from the screen
// and the keyboard: the clock, text files, random numbers, and the two ways
// out (the end of the program and the start of another one in its place).
// Failures are not returned: each raises its numbered error through
// ErrorTrap::raise and, when the trap resumes, gives up without effect.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SystemServices {

// Thrown by endProgram (and by test stand-ins for the hand-over) and caught
// by the program's entry, so that the end unwinds instead of exiting.
struct ProgramExit {
    int status;
};

// The host calls through which the services reach files.
enum class HostCall { open, read, write, truncate, close };

// The seams to the host. Each member has a real default.
struct Host {
    // The host's local time of day in milliseconds since midnight.
    std::function<std::int64_t()> localTimeMs;
    // Pause for about `ms` without keeping a core busy.
    std::function<void(int ms)> sleepMs;
    // Replace this process by `path` (argv and envp complete). Returns only
    // when the replacement failed, with errno set.
    std::function<void(const std::string& path, const std::vector<std::string>& argv,
                       const std::vector<std::string>& envp)>
        execute;
    // Called just before `execute` and at the end of the program, after the
    // files are closed: shows the last frame and puts the terminal back.
    std::function<void()> releaseTerminal;
    // For faults that a test cannot cause for real (a full disk, a media
    // error): when set and it returns an errno value other than 0 for a
    // call, that call fails with it instead of reaching the host.
    std::function<int(HostCall call)> fault;
};
extern Host host;

// Back to the state at program start with the real host (for tests).
void reset();

// This program's own arguments (after argv[0]) and environment, which the
// started program receives.
void setProgramContext(std::vector<std::string> arguments, std::vector<std::string> environment);

// The environment variable through which the started program learns the
// offset of this program's clock from the host's, in whole milliseconds.
inline constexpr const char* clockOffsetVariable = "KAVENTIR_CLOCK_OFFSET";
// The offset that setTimeOfDay established (0 at start).
std::int64_t clockOffsetMs();

float secondsSinceMidnight();
std::string timeOfDay();
void setTimeOfDay(const std::string& text);
// A pause between two clock readings of a waiting loop.
void pause(int ms);

void openForInput(int fileNumber, const std::string& name);
void openForOutput(int fileNumber, const std::string& name);
void closeFile(int fileNumber);
void closeAllFiles();
// Reads the next line into `line`; leaves `line` as it was when it fails.
void readTextLine(int fileNumber, std::string& line);
// Reads up to `count` raw bytes (for checks that look at a file's start);
// fewer at the end of the file.
std::string readBytes(int fileNumber, std::size_t count);
void writeTextLine(int fileNumber, const std::string& text);
bool isOpen(int fileNumber);

// Returns only when the start failed and the trap resumed.
void startProgram(const std::string& name);
[[noreturn]] void endProgram();

void seedRandom(double seed);
float random();

}  // namespace SystemServices
