/*
 * Maps a phosphor to a fixed pair of colours and finds the user's choice through the caller's
 * lookup, keeping no state.
 */
#include "console/monitor.h"

#include <utility>

#include "ground/letter_case.h"

namespace Monitor {

Tones tonesOf(Phosphor phosphor) {
    switch (phosphor) {
        case Phosphor::green: return {{0x00, 0xAF, 0x00}, {0x5F, 0xFF, 0x5F}};
        case Phosphor::amber: return {{0xAF, 0x87, 0x00}, {0xFF, 0xAF, 0x00}};
        case Phosphor::white: return {{0xA8, 0xA8, 0xA8}, {0xFF, 0xFF, 0xFF}};
        case Phosphor::none: break;
    }
    // Empty braces zero both tones, so none gives black at either intensity.
    return {};
}

Phosphor fromEnvironment(const Lookup& lookup) {
    const char* monitor = lookup(variable);
    // An unset variable ends here, so the comparisons below never get a null.
    if (!monitor) return Phosphor::none;
    const std::pair<const char*, Phosphor> names[] = {
        {"green", Phosphor::green}, {"amber", Phosphor::amber}, {"white", Phosphor::white}};
    for (const auto& [name, phosphor] : names)
        if (LetterCase::sameIgnoringCase(monitor, name)) return phosphor;
    return Phosphor::none;
}

}  // namespace Monitor
