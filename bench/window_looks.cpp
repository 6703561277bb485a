/*
 * Models what a window should show and finds the cheapest place to check it. A WindowLook maps
 * window coordinates back to a 720 x 350 picture, and both the comparison with pixels read and the
 * search for a probe go through at(). probeFor() tries the 25 text rows one at a time before
 * falling back to the whole window. looksOf() makes looks from model frames where the window is
 * built, and writeScenes() stores looks for the peer to display.
 */
#include "window_looks.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

#ifdef MELQUARD_WINDOW
#include "window/picture.h"
#endif

namespace bench {

WindowLook::WindowLook(Pixels picture, const Region& place, int windowWidth, int windowHeight)
    : picture_(std::move(picture)), place_(place), width_(windowWidth), height_(windowHeight) {
    if (picture_.size() != static_cast<std::size_t>(pictureWidth) * pictureHeight)
        throw std::invalid_argument("a picture is 720 x 350 pixels");
    // The remainder tests refuse partial blocks, and the tests for zero or less keep across_ and
    // down_ at 1 or more, so at() can divide by them.
    if (place.w <= 0 || place.h <= 0 || place.w % pictureWidth || place.h % pictureHeight ||
        place.x < 0 || place.y < 0 || place.x + place.w > windowWidth ||
        place.y + place.h > windowHeight)
        throw std::invalid_argument(
            "the picture's place in a window of " + std::to_string(windowWidth) + " x " +
            std::to_string(windowHeight) + " is no whole multiple of 720 x 350 inside it");
    across_ = place.w / pictureWidth;
    down_ = place.h / pictureHeight;
    // The top byte is dropped so that alpha in a source picture cannot spoil a comparison of
    // 0xRRGGBB values.
    for (std::uint32_t& p : picture_) p &= 0xFFFFFF;
}

WindowLook WindowLook::black(const Region& place, int windowWidth, int windowHeight) {
    // Goes through the same constructor, so the place must be valid even though no pixel depends
    // on it.
    return WindowLook(Pixels(static_cast<std::size_t>(pictureWidth) * pictureHeight, 0), place,
                      windowWidth, windowHeight);
}

std::uint32_t WindowLook::at(int x, int y) const {
    const int px = x - place_.x, py = y - place_.y;
    if (px < 0 || py < 0 || px >= place_.w || py >= place_.h) return 0;
    // With the place {40, 25, 720, 700}, window pixel (41, 28) is 1 across and 3 down inside it; 3
    // / 2 gives picture row 1, hence index 721.
    return picture_[static_cast<std::size_t>(py / down_) * pictureWidth +
                    static_cast<std::size_t>(px / across_)];
}

bool WindowLook::shows(const Pixels& pixels, const Region& part) const {
    // The size test keeps the index below in range. An empty read never counts as a match, even
    // for an empty part.
    if (pixels.size() != static_cast<std::size_t>(part.w) * static_cast<std::size_t>(part.h) ||
        pixels.empty())
        return false;
    std::size_t i = 0;
    for (int y = part.y; y < part.y + part.h; ++y)
        for (int x = part.x; x < part.x + part.w; ++x)
            if (pixels[i++] != at(x, y)) return false;
    return true;
}

namespace {

Region boxOfDifferences(const std::vector<WindowLook>& a, const std::vector<WindowLook>& b, int top,
                        int bottom, int width) {
    // The limits start inside out, so the first difference sets all four, and `right` still at -1
    // means there was none.
    int left = width, right = -1, first = bottom, last = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < width; ++x)
            for (const WindowLook& p : a)
                for (const WindowLook& q : b)
                    if (p.at(x, y) != q.at(x, y)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        first = std::min(first, y);
                        last = std::max(last, y);
                    }
    if (right < 0) return {};
    // The limits are inclusive, hence the + 1.
    return {left, first, right - left + 1, last - first + 1};
}

bool tellsApart(const Region& part, const std::vector<WindowLook>& wanted,
                const std::vector<WindowLook>& others) {
    for (const WindowLook& w : wanted)
        for (const WindowLook& o : others) {
            // The box surrounds the differences of all pairs together, so one pair may still look
            // alike inside it; a single such pair makes the part useless.
            bool differs = false;
            for (int y = part.y; y < part.y + part.h && !differs; ++y)
                for (int x = part.x; x < part.x + part.w && !differs; ++x)
                    differs = w.at(x, y) != o.at(x, y);
            if (!differs) return false;
        }
    return true;
}

}  // namespace

Region probeFor(const std::vector<WindowLook>& wanted, const std::vector<WindowLook>& others) {
    if (wanted.empty()) return {};
    const WindowLook& first = wanted.front();
    // A valid place is a multiple of 350 high, so this divides evenly: 1050 gives rows of 42
    // pixels.
    const int rowHeight = first.place().h / 25;
    Region best;
    long bestArea = std::numeric_limits<long>::max();
    for (int row = 0; row < 25; ++row) {
        const int top = first.place().y + row * rowHeight;
        // Takes size and place from the first wanted look, so all looks passed in must share them.
        const Region box = boxOfDifferences(wanted, others, top, top + rowHeight, first.width());
        if (box.empty() || !tellsApart(box, wanted, others)) continue;
        const long area = static_cast<long>(box.w) * box.h;
        // Strictly smaller, so of equal boxes the topmost is kept.
        if (area < bestArea) {
            best = box;
            bestArea = area;
        }
    }
    if (!best.empty()) return best;
    // Needed when the looks can be told apart only by several rows together, for instance when one
    // of the others differs in row 3 and another in row 20.
    const Region whole = boxOfDifferences(wanted, others, 0, first.height(), first.width());
    return !whole.empty() && tellsApart(whole, wanted, others) ? whole : Region{};
}

#ifdef MELQUARD_WINDOW

Region placementIn(int windowWidth, int windowHeight) {
    const WindowPicture::Rect r = WindowPicture::placement(windowWidth, windowHeight);
    return {r.x, r.y, r.w, r.h};
}

std::vector<WindowLook> looksOf(const ModelFrame& frame, int windowWidth, int windowHeight) {
    WindowPicture::Cells cells;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            const ModelCell& m = frame.at(r + 1, c + 1);
            // The model's frame counts from 1, the picture's cells from 0.
            cells[r][c] = Console::Cell{m.code, m.attribute, m.written};
        }
    // The benchmark starts the program without KAVENTIR_MONITOR.
    const WindowPicture::Colours colours = WindowPicture::coloursOf(Monitor::Phosphor::none);
    const Region place = placementIn(windowWidth, windowHeight);
    std::vector<WindowLook> looks;
    for (const bool blinkOn : {true, false}) {
        // Without visible blinking the off phase adds nothing, so one look is enough.
        if (!blinkOn && !WindowPicture::blinkShows(cells)) break;
        WindowPicture::Pixels pixels;
        WindowPicture::render(cells, blinkOn, colours, pixels);
        looks.emplace_back(Pixels(pixels.begin(), pixels.end()), place, windowWidth, windowHeight);
    }
    return looks;
}

#else

Region placementIn(int, int) {
    // measureWindow() catches Unavailable and reports the part as skipped rather than failed.
    throw Unavailable("this build has no window (libsdl2-dev, console-setup-linux)");
}

std::vector<WindowLook> looksOf(const ModelFrame&, int, int) {
    throw Unavailable("this build has no window (libsdl2-dev, console-setup-linux)");
}

#endif

void writeScenes(const std::string& path, const std::vector<std::vector<WindowLook>>& scenes,
                 std::uint32_t loop) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + path);
    // Numbers go out in the machine's own byte order: first the scene to return to, then for each
    // scene a count and its pictures of 252000 pixels, 4 bytes each.
    bool ok = std::fwrite(&loop, sizeof loop, 1, out) == 1;
    for (const std::vector<WindowLook>& scene : scenes) {
        const std::uint32_t count = static_cast<std::uint32_t>(scene.size());
        ok = ok && std::fwrite(&count, sizeof count, 1, out) == 1;
        for (const WindowLook& look : scene) {
            // A copy, since the look itself must keep its top bytes clear for comparing.
            Pixels argb = look.picture();
            for (std::uint32_t& p : argb) p |= 0xFF000000;
            ok = ok && std::fwrite(argb.data(), sizeof argb[0], argb.size(), out) == argb.size();
        }
    }
    // fclose stands first so that it runs even after a failed write; it also reports errors in
    // data that was still buffered.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace bench
