// The bytes of the emulator's configuration file in the current directory,
// whatever letter case its name was given; empty when there is none.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace launch_testing {

inline std::string configurationBytes() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        if (name != "AUTOFIG.DAT" || !entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return {};
}

}  // namespace launch_testing
