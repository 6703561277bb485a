// The checks that the product's other files are where they belong.
#pragma once

namespace CompanionFiles {
void checkPresent();
void verifyEmulatorFile();
}  // namespace CompanionFiles
