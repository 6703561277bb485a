#include "terminal/palette.h"

#include <string_view>

#include "ground/letter_case.h"

namespace Palette {

namespace {

struct Colour {
    std::uint8_t red, green, blue;
    int indexed;  // in the 256-colour palette: the same colour from its cube or grey ramp
    int basic;    // 0-7: black, red, green, yellow, blue, magenta, cyan, white
};

struct Phosphors {
    Colour normal, bright;
};

// Normal intensity well below high intensity, so that the emblem's faces
// and shadows stay apart.
Phosphors colours(Phosphor p) {
    switch (p) {
    case Phosphor::green: return {{0x00, 0xAF, 0x00, 34, 2}, {0x5F, 0xFF, 0x5F, 83, 2}};
    case Phosphor::amber: return {{0xAF, 0x87, 0x00, 136, 3}, {0xFF, 0xAF, 0x00, 214, 3}};
    case Phosphor::white: return {{0xA8, 0xA8, 0xA8, 248, 7}, {0xFF, 0xFF, 0xFF, 231, 7}};
    case Phosphor::none: break;
    }
    return {};
}

constexpr Colour black{0, 0, 0, 16, 0};

// `layer` is 3 for the foreground, 4 for the background; a bright basic
// colour is 90-97 (or 100-107).
std::string parameters(const Choice& choice, const Colour& c, int layer, bool bright) {
    switch (choice.depth) {
    case Depth::direct:
        return std::to_string(layer) + "8;2;" + std::to_string(c.red) + ";" + std::to_string(c.green) + ";" +
               std::to_string(c.blue);
    case Depth::indexed: return std::to_string(layer) + "8;5;" + std::to_string(c.indexed);
    case Depth::basic: break;
    }
    return std::to_string((bright ? layer + 6 : layer) * 10 + c.basic);
}

}  // namespace

Choice fromEnvironment(const Lookup& lookup) {
    Choice choice;
    // NO_COLOR needs no test of its own: without KAVENTIR_MONITOR no colour
    // is used anyway, and a monitor asked for by name is the user's
    // explicit wish for this program, which NO_COLOR leaves alone.
    const char* monitor = lookup(variable);
    if (!monitor) return choice;
    const std::pair<const char*, Phosphor> names[] = {
        {"green", Phosphor::green}, {"amber", Phosphor::amber}, {"white", Phosphor::white}};
    for (const auto& [name, phosphor] : names)
        if (sameIgnoringCase(monitor, name)) choice.phosphor = phosphor;
    if (choice.phosphor == Phosphor::none) return choice;
    const std::string_view colourTerm = lookup("COLORTERM") ? lookup("COLORTERM") : "";
    const std::string_view term = lookup("TERM") ? lookup("TERM") : "";
    if (sameIgnoringCase(colourTerm, "truecolor") || sameIgnoringCase(colourTerm, "24bit")) choice.depth = Depth::direct;
    else if (term.find("256color") != std::string_view::npos) choice.depth = Depth::indexed;
    return choice;
}

std::string foreground(const Choice& choice, bool bright) {
    if (choice.phosphor == Phosphor::none) return {};
    const Phosphors p = colours(choice.phosphor);
    return parameters(choice, bright ? p.bright : p.normal, 3, bright);
}

std::string blackBackground(const Choice& choice) {
    if (choice.phosphor == Phosphor::none) return {};
    return parameters(choice, black, 4, false);
}

}  // namespace Palette
