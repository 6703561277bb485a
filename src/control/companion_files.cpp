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
    currentStep = 58110;
    Runtime::openForInput(checkFile, "zorimbel.com");
    Runtime::closeFile(checkFile);
    currentStep = 58120;
    Runtime::openForInput(checkFile, "kaventir.bat");
    Runtime::closeFile(checkFile);
    currentStep = 58130;
    Runtime::openForInput(checkFile, "tovas.com");
    Runtime::closeFile(checkFile);
    currentStep = 58140;
    Runtime::openForInput(checkFile, "melquard.exe");
    Runtime::closeFile(checkFile);
    currentStep = 58999;
}

void verifyEmulatorFile() {
    currentStep = 59000;
    std::string start;
    currentStep = 59010;
    Runtime::openForInput(checkFile, "zorimbel.com");
    // An open that the trap resumed (access refused, a directory) leaves
    // nothing to read: that is no emulator either.
    currentStep = 59020;
    if (Runtime::isOpen(checkFile)) {
        currentStep = 59030;
        start = Runtime::readBytes(checkFile, signatureWindow);
        currentStep = 59040;
        Runtime::closeFile(checkFile);
    }
    currentStep = 59100;
    if (std::string_view(start).substr(0, signatureWindow).find(emulatorSignature) ==
        std::string_view::npos) {
        currentStep = 59110;
        Runtime::endProgram();
    }
    currentStep = 59120;
}

}  // namespace CompanionFiles
