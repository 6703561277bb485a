// The checks that the product's other files are where they belong.
#pragma once

#include <cstddef>
#include <string_view>

namespace CompanionFiles {

// The text that marks the expected emulator file, and how far into the file
// it may stand.
inline constexpr std::string_view emulatorSignature = "KAVENTIR-ZORIMBEL-5.0";
inline constexpr std::size_t signatureWindow = 512;

// Opens each companion file for reading and closes it again, in the order
// zorimbel.com, kaventir.bat, tovas.com, melquard.exe. A file that may not
// be opened (a directory, no permission: error 75, which the trap resumes)
// counts as present. Any other failure ends the program through the error
// trap with its message: for a missing file, the missing-files message.
void checkPresent();

// Returns when zorimbel.com carries the signature in its first
// signatureWindow bytes. A file without it, or one that may not be opened,
// ends the program without a message. Any other failure (a missing file,
// a read or close that fails) ends it through the error trap with its
// message.
void verifyEmulatorFile();

}  // namespace CompanionFiles
