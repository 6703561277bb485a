/*
 * Lookup and removal in a list of NAME=value strings share one test of an entry's name, so they
 * agree on what matches.
 */
#include "runtime/environment.h"

#include <algorithm>

namespace SystemServices {

namespace {

bool names(const std::string& entry, std::string_view name) {
    // The = must follow the name directly: PATH does not match PATHEXT=x.
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

}  // namespace

std::optional<std::string> environmentValue(const std::vector<std::string>& environment,
                                            std::string_view name) {
    // An entry NAME= yields an empty string, not nullopt.
    for (const std::string& e : environment)
        if (names(e, name)) return e.substr(name.size() + 1);
    return std::nullopt;
}

bool environmentHas(const std::vector<std::string>& environment, std::string_view name) {
    const std::optional<std::string> value = environmentValue(environment, name);
    return value && !value->empty();
}

void dropVariable(std::vector<std::string>& environment, std::string_view name) {
    // Duplicates go too, else a later one would surface in the next lookup.
    std::erase_if(environment, [name](const std::string& e) { return names(e, name); });
}

}  // namespace SystemServices
