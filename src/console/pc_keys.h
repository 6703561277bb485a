// The PC keyboard's codes, as the BIOS hands them to a DOS program: one
// character for an ordinary key, code 0 and the scan code for an extended
// one. Every display turns what its keyboard sends into these; the screens
// read nothing else.
#pragma once

#include <string>

namespace PcKeys {

// Ordinary keys the screens react to.
inline constexpr char enter = 13;
inline constexpr char esc = 27;
inline constexpr char space = 32;

// Scan codes of the extended keys.
enum Scan : int {
    none = 0,
    altBackspace = 14,
    shiftTab = 15,
    altEnter = 28,
    // clang-format off
    f1 = 59, f2, f3, f4, f5, f6, f7, f8, f9, f10,
    home = 71, up = 72, pageUp = 73, left = 75, right = 77, end = 79, down = 80,
    pageDown = 81, insert = 82, del = 83,
    f11 = 133, f12 = 134,
    // clang-format on
    altTab = 165,
};

// The one-character and two-character key texts.
inline std::string key(char c) { return std::string(1, c); }
inline std::string extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// True for the extended key with scan code `scan`.
inline bool isExtended(const std::string& key, int scan) {
    return key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == scan;
}

}  // namespace PcKeys
