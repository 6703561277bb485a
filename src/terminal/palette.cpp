#include "terminal/palette.h"

#include <string_view>

#include "ground/letter_case.h"

namespace Palette {

namespace {

int squared(int n) { return n * n; }

// The colour of the 256-colour palette nearest to `c`: from its 6 x 6 x 6
// cube (levels 0, 95, 135, ..., 255) or its grey ramp (8, 18, ..., 238),
// the cube on a tie.
int indexedColour(const Monitor::Rgb& c) {
    const auto level = [](int value) {
        return value < 48 ? 0 : value < 115 ? 1 : (value - 35) / 40;
    };
    const auto levelValue = [](int l) { return l == 0 ? 0 : 55 + 40 * l; };
    const int r = level(c.red), g = level(c.green), b = level(c.blue);
    const int cubeDistance = squared(levelValue(r) - c.red) + squared(levelValue(g) - c.green) +
                             squared(levelValue(b) - c.blue);
    const int average = (c.red + c.green + c.blue) / 3;
    const int grey = average < 8 ? 0 : average > 238 ? 23 : (average - 3) / 10;
    const int greyValue = 8 + 10 * grey;
    const int greyDistance =
        squared(greyValue - c.red) + squared(greyValue - c.green) + squared(greyValue - c.blue);
    return greyDistance < cubeDistance ? 232 + grey : 16 + 36 * r + 6 * g + b;
}

// The basic colour (0-7: black, red, green, yellow, blue, magenta, cyan,
// white) with the channels that are lit above half.
int basicColour(const Monitor::Rgb& c) {
    return (c.red >= 128 ? 1 : 0) | (c.green >= 128 ? 2 : 0) | (c.blue >= 128 ? 4 : 0);
}

// `layer` is 3 for the foreground, 4 for the background; a bright basic
// colour is 90-97 (or 100-107).
std::string parameters(const Choice& choice, const Monitor::Rgb& c, int layer, bool bright) {
    switch (choice.depth) {
        case Depth::direct:
            return std::to_string(layer) + "8;2;" + std::to_string(c.red) + ";" +
                   std::to_string(c.green) + ";" + std::to_string(c.blue);
        case Depth::indexed:
            return std::to_string(layer) + "8;5;" + std::to_string(indexedColour(c));
        case Depth::basic: break;
    }
    return std::to_string((bright ? layer + 6 : layer) * 10 + basicColour(c));
}

std::string_view valueOf(const Monitor::Lookup& lookup, const char* name) {
    const char* value = lookup(name);
    return value ? value : "";
}

// GNU screen names itself in TERM: screen, screen-256color, screen.xterm-256color.
bool insideScreen(const Monitor::Lookup& lookup) {
    return valueOf(lookup, "TERM").starts_with("screen");
}

}  // namespace

Choice fromEnvironment(const Monitor::Lookup& lookup) {
    Choice choice;
    // NO_COLOR needs no test of its own: without KAVENTIR_MONITOR no colour
    // is used anyway, and a monitor asked for by name is the user's
    // explicit wish for this program, which NO_COLOR leaves alone.
    choice.phosphor = Monitor::fromEnvironment(lookup);
    if (choice.phosphor == Phosphor::none) return choice;
    const std::string_view colourTerm = valueOf(lookup, "COLORTERM");
    const std::string_view term = valueOf(lookup, "TERM");
    // GNU screen 4 reads 38;2;r;g;b as separate attributes (95 turns the
    // text magenta), whatever COLORTERM the terminal around it left.
    const bool rgb = LetterCase::sameIgnoringCase(colourTerm, "truecolor") ||
                     LetterCase::sameIgnoringCase(colourTerm, "24bit");
    if (rgb && !insideScreen(lookup)) choice.depth = Depth::direct;
    else if (term.find("256color") != std::string_view::npos) choice.depth = Depth::indexed;
    return choice;
}

bool backgroundErase(const Monitor::Lookup& lookup) { return !insideScreen(lookup); }

std::string foreground(const Choice& choice, bool bright) {
    if (choice.phosphor == Phosphor::none) return {};
    const Monitor::Tones tones = Monitor::tonesOf(choice.phosphor);
    return parameters(choice, bright ? tones.high : tones.normal, 3, bright);
}

std::string blackBackground(const Choice& choice) {
    if (choice.phosphor == Phosphor::none) return {};
    return parameters(choice, Monitor::black, 4, false);
}

}  // namespace Palette
