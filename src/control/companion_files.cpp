#include "control/companion_files.h"

#include <string>
#include <string_view>

#include "ground/step.h"
#include "runtime/files.h"
#include "runtime/program_start.h"

namespace CompanionFiles {

namespace {
constexpr int checkFile = 1;
}  // namespace

// The names stand as DOS took them, lower case and without a directory, so
// they are looked up in the current directory. Being found is the whole
// test; nothing is read.
void checkPresent() {
    Step::current = 58110;
    Runtime::openForInput(checkFile, "zorimbel.com");
    Runtime::closeFile(checkFile);
    Step::current = 58120;
    Runtime::openForInput(checkFile, "kaventir.bat");
    Runtime::closeFile(checkFile);
    Step::current = 58130;
    Runtime::openForInput(checkFile, "tovas.com");
    Runtime::closeFile(checkFile);
    Step::current = 58140;
    Runtime::openForInput(checkFile, "melquard.exe");
    Runtime::closeFile(checkFile);
    Step::current = 58999;
}

void verifyEmulatorFile() {
    Step::current = 59000;
    std::string start;
    Step::current = 59010;
    Runtime::openForInput(checkFile, "zorimbel.com");
    // An open that the trap resumed (access refused, a directory) leaves
    // nothing to read: that is no emulator either.
    Step::current = 59020;
    if (Runtime::isOpen(checkFile)) {
        Step::current = 59030;
        start = Runtime::readBytes(checkFile, signatureWindow);
        Step::current = 59040;
        Runtime::closeFile(checkFile);
    }
    Step::current = 59100;
    if (std::string_view(start).substr(0, signatureWindow).find(emulatorSignature) ==
        std::string_view::npos) {
        Step::current = 59110;
        Runtime::endProgram();
    }
    Step::current = 59120;
}

}  // namespace CompanionFiles
