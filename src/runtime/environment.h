// Reading a program's environment, given as NAME=value strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SystemServices {

// The value of the first `name`=... in `environment`; none when absent.
std::optional<std::string> environmentValue(const std::vector<std::string>& environment,
                                            std::string_view name);

// Set and not empty.
bool environmentHas(const std::vector<std::string>& environment, std::string_view name);

// `environment` without any `name`=... entry.
void dropVariable(std::vector<std::string>& environment, std::string_view name);

}  // namespace SystemServices
