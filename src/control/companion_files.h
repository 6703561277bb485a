// The checks that the product's other files are where they belong.
#pragma once

#include <cstddef>
#include <string_view>

namespace CompanionFiles {

// The text that marks the expected emulator file, and how far into the file
// it may stand.
inline constexpr std::string_view emulatorSignature = "KAVENTIR-ZORIMBEL-5.0";
inline constexpr std::size_t signatureWindow = 512;

// Opens each companion file for reading and closes it again; a file that
// cannot be opened ends the program through the error trap.
void checkPresent();

// Returns when zorimbel.com carries the signature in its first
// signatureWindow bytes; otherwise ends the program without a word.
void verifyEmulatorFile();

}  // namespace CompanionFiles
