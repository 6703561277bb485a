#include "console/system_services.h"

namespace SystemServices {

Host host;

void reset() { host = Host{}; }
void setProgramContext(std::vector<std::string>, std::vector<std::string>) {}
std::int64_t clockOffsetMs() { return 0; }
float secondsSinceMidnight() { return 0; }
std::string timeOfDay() { return "00:00:00"; }
void setTimeOfDay(const std::string&) {}
void pause(int) {}
void openForInput(int, const std::string&) {}
void openForOutput(int, const std::string&) {}
void closeFile(int) {}
void closeAllFiles() {}
void readTextLine(int, std::string&) {}
std::string readBytes(int, std::size_t) { return {}; }
void writeTextLine(int, const std::string&) {}
bool isOpen(int) { return false; }
void startProgram(const std::string&) {}
void endProgram() {
    if (host.releaseTerminal) host.releaseTerminal();
    throw ProgramExit{0};
}
void seedRandom(double) {}
float random() { return 1; }

}  // namespace SystemServices
