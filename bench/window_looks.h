// What a window must show, pixel for pixel, and where to look first to see
// that it does. A look is a 720 x 350 picture placed in a window of a given
// size, every picture pixel a block of whole multiples of window pixels,
// black around it: the program's window as the system's own routines draw
// the model's cells (the window's picture of them, placed where the window
// places it), and the peer's, which shows those pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model_frames.h"
#include "x_display.h"

namespace bench {

constexpr int pictureWidth = 720;
constexpr int pictureHeight = 350;

// Pixels as 0xRRGGBB, row by row.
using Pixels = std::vector<std::uint32_t>;

class WindowLook {
public:
    // `picture` is 720 x 350; `place` must hold it at whole multiples.
    // Throws std::invalid_argument otherwise.
    WindowLook(Pixels picture, const Region& place, int windowWidth, int windowHeight);
    // A window of nothing but black.
    static WindowLook black(const Region& place, int windowWidth, int windowHeight);

    std::uint32_t at(int x, int y) const;
    // Whether `pixels`, read from `part` of the window, are this look's there.
    bool shows(const Pixels& pixels, const Region& part) const;
    const Pixels& picture() const { return picture_; }
    const Region& place() const { return place_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    Pixels picture_;
    Region place_;
    int width_, height_;
    int across_, down_;
};

// The smallest part of the window, within one row of cells or, where no
// row will do, the box round everything that differs, in which each of
// `wanted` differs from each of `others`. Reading it tells one from the
// other cheaply; empty when some wanted look is one of the others.
Region probeFor(const std::vector<WindowLook>& wanted, const std::vector<WindowLook>& others);

// The window's looks of a frame of the model, as the system's window draws
// it in a window of w x h: one, or two where the blink shows (its phases,
// on first). Throws Unavailable where the window is not built.
std::vector<WindowLook> looksOf(const ModelFrame& frame, int windowWidth, int windowHeight);

// Where the system's window places its picture in a window of w x h.
Region placementIn(int windowWidth, int windowHeight);

// The peer's file of scenes: each scene's pictures as 0xAARRGGBB, and the
// scene that follows the last.
void writeScenes(const std::string& path, const std::vector<std::vector<WindowLook>>& scenes,
                 std::uint32_t loop);

}  // namespace bench
