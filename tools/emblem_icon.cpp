// The desktop icon, made at build time from the program's own picture: the
// emblem's initial K, drawn by the title screen into the console's cells
// and rendered by the window in the green phosphor, then fitted to each
// icon size on the monitor's black as the 4:3 face shows it.
//   melquard_emblem_icon DIRECTORY SIZE...
// writes DIRECTORY/SIZExSIZE/apps/kaventir.png for each SIZE.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/monitor.h"
// The letters and the drawing of one of them: the icon is the initial alone.
#include "presentation/title_screen_internal.h"
#include "window/picture.h"

namespace {

// The initial K: rows 1-9, columns 1-17 (its serifs and shadows included).
constexpr int firstRow = 1, lastRow = 9, firstColumn = 1, lastColumn = 17;
// A pixel of the 720 x 350 picture on the 4:3 face is this much narrower
// than it is high.
constexpr double pixelAspect = (4.0 / 3.0) / (double(WindowPicture::width) / WindowPicture::height);
// The black border around the letter, as a share of the icon's side.
constexpr double margin = 0.06;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
};

Image emblemInitial() {
    Console::reset();
    Console::clear();
    TitleScreen::drawLetter(TitleScreen::emblemLetters[0]);
    WindowPicture::Pixels screen;
    const WindowPicture::Colours colours = WindowPicture::coloursOf(Monitor::Phosphor::green);
    WindowPicture::render(Console::state.cells, true, colours, screen);
    Image out;
    out.width = (lastColumn - firstColumn + 1) * WindowPicture::cellWidth;
    out.height = (lastRow - firstRow + 1) * WindowPicture::cellHeight;
    const int left = (firstColumn - 1) * WindowPicture::cellWidth;
    const int top = (firstRow - 1) * WindowPicture::cellHeight;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels.push_back(
                screen[static_cast<size_t>((top + y) * WindowPicture::width + left + x)]);
    return out;
}

// The share of the source span [from, to) that source pixel `i` covers.
double overlap(double from, double to, int i) {
    return std::max(0.0, std::min(to, i + 1.0) - std::max(from, double(i)));
}

// `source` on a black square of `size` pixels, as wide as the face shows
// it, each icon pixel the average of the source pixels it covers.
Image fitted(const Image& source, std::uint32_t black, int size) {
    const double shownWidth = source.width * pixelAspect;
    const double inner = size * (1.0 - 2.0 * margin);
    const double scale =
        std::min(inner / shownWidth, inner / source.height);  // icon pixels per unit
    const double w = shownWidth * scale, h = source.height * scale;
    const double x0 = (size - w) / 2.0, y0 = (size - h) / 2.0;
    Image out{size, size, std::vector<std::uint32_t>(static_cast<size_t>(size) * size, black)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The icon pixel's span in source pixels.
            const double sx0 = (x - x0) / scale / pixelAspect,
                         sx1 = (x + 1 - x0) / scale / pixelAspect;
            const double sy0 = (y - y0) / scale, sy1 = (y + 1 - y0) / scale;
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int sy = std::max(0, int(std::floor(sy0)));
                 sy < std::min(source.height, int(std::ceil(sy1))); ++sy)
                for (int sx = std::max(0, int(std::floor(sx0)));
                     sx < std::min(source.width, int(std::ceil(sx1))); ++sx) {
                    const double a = overlap(sx0, sx1, sx) * overlap(sy0, sy1, sy);
                    const std::uint32_t p =
                        source.pixels[static_cast<size_t>(sy * source.width + sx)];
                    for (int c = 0; c < 3; ++c) sum[c] += a * ((p >> (16 - 8 * c)) & 0xFF);
                    weight += a;
                }
            // What of the pixel lies outside the letter's box is black.
            const double whole = (sx1 - sx0) * (sy1 - sy0);
            for (int c = 0; c < 3; ++c)
                sum[c] += (whole - weight) * ((black >> (16 - 8 * c)) & 0xFF);
            std::uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                pixel |= std::uint32_t(std::lround(std::clamp(sum[c] / whole, 0.0, 255.0)))
                         << (16 - 8 * c);
            out.pixels[static_cast<size_t>(y * size + x)] = pixel;
        }
    return out;
}

// PNG: the chunks with their CRC, the image data as a zlib stream of
// stored (uncompressed) deflate blocks; the package's compression packs it.
std::uint32_t crc32(const std::string& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void bigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
    bigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = type + data;
    png += typed;
    bigEndian(png, crc32(typed));
}

std::string png(const Image& image) {
    std::string raw;  // each row: filter type 0, then RGBA
    for (int y = 0; y < image.height; ++y) {
        raw += '\0';
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.pixels[static_cast<size_t>(y * image.width + x)];
            raw += char((p >> 16) & 0xFF);
            raw += char((p >> 8) & 0xFF);
            raw += char(p & 0xFF);
            raw += char((p >> 24) & 0xFF);
        }
    }
    std::string zlib = "\x78\x01";
    std::uint32_t a = 1, b = 0;  // Adler-32
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        zlib += char(at + n >= raw.size() ? 1 : 0);  // the last block
        zlib += char(n & 0xFF);
        zlib += char(n >> 8);
        zlib += char(~n & 0xFF);
        zlib += char((~n >> 8) & 0xFF);
        zlib.append(raw, at, n);
    }
    bigEndian(zlib, (b << 16) | a);

    std::string header;
    bigEndian(header, static_cast<std::uint32_t>(image.width));
    bigEndian(header, static_cast<std::uint32_t>(image.height));
    header +=
        std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", zlib);
    chunk(out, "IEND", "");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIRECTORY SIZE...\n", argv[0]);
        return 2;
    }
    const Image initial = emblemInitial();
    const std::uint32_t black = WindowPicture::coloursOf(Monitor::Phosphor::green).dark;
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "%s: not an icon size: %s\n", argv[0], argv[i]);
            return 2;
        }
        const std::string side = std::to_string(size);
        const std::filesystem::path folder =
            std::filesystem::path(argv[1]) / (side + "x" + side) / "apps";
        std::filesystem::create_directories(folder);
        std::ofstream file(folder / "kaventir.png", std::ios::binary);
        file << png(fitted(initial, black, size));
        if (!file.flush()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0],
                         (folder / "kaventir.png").c_str());
            return 1;
        }
    }
    return 0;
}
