// Build-time generator: the window's 8 x 14 glyphs for code page 437, taken
// from a Linux console font (PSF 1 or 2 with a Unicode table) through the
// program's own code-page table. A code whose character the font lacks
// gets the glyph of its ASCII stand-in, as the terminal shows it.
//
//   psf_glyphs FONT.psf OUT.cpp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/code_page_437.h"

namespace {

constexpr int glyphHeight = 14;

struct Font {
    int glyphs = 0;
    int height = 0;
    int width = 0;
    std::size_t bytesPerGlyph = 0;
    std::size_t bitmaps = 0;          // offset of glyph 0
    std::map<char32_t, int> glyphOf;  // first glyph for each character
    std::vector<unsigned char> bytes;
};

std::uint32_t little(const std::vector<unsigned char>& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// One UTF-8 character from `at`; advances past it.
char32_t decodeUtf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t c = more == 3 ? lead & 0x07 : more == 2 ? lead & 0x0F : more == 1 ? lead & 0x1F : lead;
    while (more-- > 0 && at < text.size())
        c = c << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
    return c;
}

bool readFont(const char* path, Font& font) {
    std::ifstream in(path, std::ios::binary);
    font.bytes.assign(std::istreambuf_iterator<char>(in), {});
    const auto& b = font.bytes;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        // PSF 1: 256 or 512 glyphs 8 pixels wide; a table of UCS-2 entries,
        // each glyph's list ending in FFFF (FFFE starts sequences).
        font.glyphs = b[2] & 1 ? 512 : 256;
        font.height = b[3];
        font.width = 8;
        font.bytesPerGlyph = font.height;
        font.bitmaps = 4;
        if (!(b[2] & 2)) return false;
        std::size_t at = font.bitmaps + font.bytesPerGlyph * static_cast<std::size_t>(font.glyphs);
        bool inSequence = false;
        for (int g = 0; g < font.glyphs && at + 1 < b.size(); at += 2) {
            const auto c = static_cast<char32_t>(little(b, at, 2));
            if (c == 0xFFFF) {
                ++g;
                inSequence = false;
                continue;
            }
            if (c == 0xFFFE) {
                inSequence = true;
                continue;
            }
            if (!inSequence) font.glyphOf.emplace(c, g);
        }
        return true;
    }
    if (b.size() >= 32 && little(b, 0, 4) == 0x864AB572) {
        // PSF 2: a header with sizes; a table of UTF-8 entries, each glyph's
        // list ending in FF (FE starts sequences).
        const std::uint32_t header = little(b, 8, 4), flags = little(b, 12, 4);
        font.glyphs = static_cast<int>(little(b, 16, 4));
        font.bytesPerGlyph = little(b, 20, 4);
        font.height = static_cast<int>(little(b, 24, 4));
        font.width = static_cast<int>(little(b, 28, 4));
        font.bitmaps = header;
        if (!(flags & 1)) return false;
        std::size_t at = font.bitmaps + font.bytesPerGlyph * static_cast<std::size_t>(font.glyphs);
        const std::string_view table(reinterpret_cast<const char*>(b.data()) + at, b.size() - at);
        std::size_t i = 0;
        bool inSequence = false;
        for (int g = 0; g < font.glyphs && i < table.size();) {
            const auto byte = static_cast<unsigned char>(table[i]);
            if (byte == 0xFF) {
                ++g;
                ++i;
                inSequence = false;
                continue;
            }
            if (byte == 0xFE) {
                inSequence = true;
                ++i;
                continue;
            }
            const char32_t c = decodeUtf8(table, i);
            if (!inSequence) font.glyphOf.emplace(c, g);
        }
        return true;
    }
    return false;
}

int glyphFor(const Font& font, std::string_view utf8) {
    std::size_t at = 0;
    const char32_t c = decodeUtf8(utf8, at);
    const auto found = font.glyphOf.find(c);
    return found == font.glyphOf.end() ? -1 : found->second;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: psf_glyphs FONT.psf OUT.cpp\n");
        return 2;
    }
    Font font;
    if (!readFont(argv[1], font) || font.width != 8 || font.height != glyphHeight) {
        std::fprintf(stderr, "psf_glyphs: %s is no 8 x 14 PSF font with a Unicode table\n",
                     argv[1]);
        return 1;
    }
    std::string out =
        "// Generated at build time from " + std::string(argv[1]) +
        " by cmake/psf_glyphs.cpp; do not edit.\n#include \"window/font.h\"\n\nnamespace WindowFont {\n\n"
        "const std::uint8_t glyphs[256][height] = {\n";
    std::string standIns = "const bool standIn[256] = {\n";
    int missing = 0;
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        int g = glyphFor(font, CodePage437::utf8(c));
        const bool lacking = g < 0;
        if (lacking) {
            ++missing;
            const char standIn = CodePage437::ascii(c);
            g = glyphFor(font, std::string_view(&standIn, 1));
        }
        out += "    {";
        for (int row = 0; row < glyphHeight; ++row) {
            const unsigned bits =
                g < 0 ? 0
                      : font.bytes.at(font.bitmaps +
                                      font.bytesPerGlyph * static_cast<std::size_t>(g) +
                                      static_cast<std::size_t>(row));
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X,", bits);
            out += hex;
        }
        out += "},  // " + std::to_string(code) + "\n";
        standIns += lacking ? "    true,\n" : "    false,\n";
    }
    out += "};\n\n" + standIns + "};\n\n}  // namespace WindowFont\n";
    std::ofstream(argv[2], std::ios::binary) << out;
    std::printf("psf_glyphs: %d of 256 codes from the font, %d as their ASCII stand-in\n",
                256 - missing, missing);
    return 0;
}
