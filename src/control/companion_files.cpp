#include "control/companion_files.h"

namespace CompanionFiles {
void checkPresent() {}
void verifyEmulatorFile() {}
}  // namespace CompanionFiles
