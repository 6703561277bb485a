// The screens the system's own routines draw, run in process: the main
// sequence up to the settings screen and then the given keys, with the
// console model read each time the screen waits for a key. They tell the
// benchmark whether what arrived on the terminal is the right picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"

namespace bench {

struct ModelCell {
    std::uint8_t code = ' ';
    std::uint8_t attribute = 0x07;
    bool written = false;
    bool operator==(const ModelCell&) const = default;
};

struct ModelFrame {
    std::vector<ModelCell> cells;  // 25 x 80, row by row
    const ModelCell& at(int row, int column) const {
        return cells[static_cast<std::size_t>((row - 1) * 80 + (column - 1))];
    }
    bool operator==(const ModelFrame&) const = default;
};

// Frame 0 is the settings screen as it first waits for a key, frame i the
// screen after keys[i-1]. Runs in a child process with `productDirectory`
// as its current directory, so that nothing of it stays in the benchmark.
// Throws when the system does not get that far.
std::vector<ModelFrame> modelFrames(const std::string& productDirectory,
                                    const std::vector<Key>& keys);

// The notice as the system's routines draw it, as it waits for Enter.
ModelFrame noticeModel(const std::string& productDirectory);

// Why `shown` is not the picture of `model`, or empty when it is. Glyphs
// must be the code page 437 glyphs of the model's codes; cells alike in
// the model must be drawn alike, cells that look different on the
// monochrome screen must be drawn differently.
std::string compareWithModel(const ModelFrame& model, const Screen& shown);

// The code page 437 glyph of a code the system writes, 0 when unknown.
char32_t cp437Glyph(std::uint8_t code);

}  // namespace bench
