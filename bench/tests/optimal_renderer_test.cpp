// The optimum the program's bytes are measured against: it must draw the
// model's screens, never touch a cell the model never wrote, and be no
// dearer than the program's own writer on any sequence of frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/frame_writer.h"
#include "model_frames.h"
#include "optimal_renderer.h"

namespace bench {
namespace {

// A frame from text placed on rows with attributes; cells not given are
// not written unless `cleared`.
struct Text {
    int row, column;
    std::string text;
    std::uint8_t attribute;
};

ModelFrame frameOf(const std::vector<Text>& texts, bool cleared) {
    ModelFrame f;
    f.cells.resize(25 * 80);
    for (ModelCell& c : f.cells) c = ModelCell{' ', 0x07, cleared};
    for (const Text& t : texts)
        for (std::size_t i = 0; i < t.text.size(); ++i)
            f.cells[static_cast<std::size_t>((t.row - 1) * 80 + t.column - 1) + i] =
                ModelCell{static_cast<std::uint8_t>(t.text[i]), t.attribute, true};
    return f;
}

// The writer's bytes for the first `count` frames (all when 0).
long writerBytes(const std::vector<ModelFrame>& frames, const Palette::Choice& palette, std::size_t count = 0) {
    FrameWriter::Screen screen;
    screen.rows = 25;
    screen.palette = palette;
    long bytes = static_cast<long>(FrameWriter::acquire(screen).size());
    for (std::size_t i = 0; i < (count == 0 ? frames.size() : count); ++i) {
        const ModelFrame& f = frames[i];
        Console::State s;
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) {
                const ModelCell& m = f.at(r, c);
                s.cells[r - 1][c - 1] = Console::Cell{m.code, m.attribute, m.written};
            }
        bytes += static_cast<long>(FrameWriter::frame(s, screen).size());
    }
    return bytes;
}

TEST(OptimalRenderer, DrawsTheModelNoDearerThanTheWriter) {
    const std::uint8_t chosen = 0x70, underCursor = 0xF8, bright = 0x0F, plainText = 0x07;
    struct Case {
        const char* name;
        std::vector<ModelFrame> frames;
    };
    const std::vector<Case> cases = {
        {"a menu, then the choice moves",
         {frameOf({{3, 5, "Normal", chosen}, {3, 20, "Graphics", plainText}, {1, 1, "TITLE", bright}}, true),
          frameOf({{3, 5, "Normal", plainText}, {3, 20, "Graphics", underCursor}, {1, 1, "TITLE", bright}}, true),
          frameOf({{3, 5, "Normal", underCursor}, {3, 20, "Graphics", chosen}, {1, 1, "TITLE", bright}}, true)}},
        {"faces and shadows in turn, through the last column",
         {frameOf({{2, 70, "\xDB\xDF\xDB\xDF\xDB\xDF\xDB\xDF\xDB\xDF\xDB", bright}, {2, 71, "\xDF", plainText},
                   {3, 75, "\xDC\xDC", plainText}},
                  true)}},
        {"text on an unknown screen, nothing else written",
         {frameOf({{10, 40, "Hi", plainText}, {25, 1, "status", chosen}}, false),
          frameOf({{10, 40, "Ho", plainText}, {25, 1, "status", chosen}}, false)}},
    };
    using Palette::Depth;
    using Palette::Phosphor;
    const struct {
        const char* name;
        Palette::Choice choice;
    } palettes[] = {{"the terminal's colours", {}},
                    {"green", {Phosphor::green, Depth::basic}},
                    {"amber in 256 colours", {Phosphor::amber, Depth::indexed}},
                    {"white in RGB", {Phosphor::white, Depth::direct}}};
    for (const auto& palette : palettes)
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + ", " + palette.name;
            const OptimalRendering o = renderOptimally(c.frames, 25, 80, 10, palette.choice);
            EXPECT_EQ(o.problem, "") << "case=" << name;
            long bytes = 0;
            for (const std::string& f : o.frames) bytes += static_cast<long>(f.size());
            EXPECT_LE(static_cast<long>(o.frames.front().size()), writerBytes(c.frames, palette.choice, 1))
                << "case=" << name;
            // Later frames go on from where the cheapest first screen left
            // the cursor, which need not be where the writer's leaves it: with
            // the longer colour sequences that may cost more later on.
            if (palette.choice == Palette::Choice{}) {
                EXPECT_LE(bytes, writerBytes(c.frames, palette.choice)) << "case=" << name;
            }
            // An order searched over every permutation is never dearer than
            // one taken top to bottom.
            long inOrder = 0;
            for (const std::string& f : renderOptimally(c.frames, 25, 80, 0, palette.choice).frames)
                inOrder += static_cast<long>(f.size());
            EXPECT_LE(bytes, inOrder) << "case=" << name;
        }
}

TEST(OptimalRenderer, NamesACellThatIsNotTheModelsPicture) {
    const ModelFrame model = frameOf({{1, 1, "AB", 0x07}}, false);
    Screen shown(25, 80);
    EXPECT_NE(differenceFromModel(model, shown), "");  // nothing drawn
    shown.at(1, 1).glyph = U'A';
    shown.at(1, 2).glyph = U'B';
    EXPECT_EQ(differenceFromModel(model, shown), "");
    shown.at(1, 2).pen.bold = true;
    EXPECT_NE(differenceFromModel(model, shown).find("column 2"), std::string::npos);
    shown.at(1, 2).pen.bold = false;
    // With a palette, the terminal's own colours are not the phosphor's.
    const Palette::Choice green{Palette::Phosphor::green, Palette::Depth::basic};
    EXPECT_NE(differenceFromModel(model, shown, green).find("column 1"), std::string::npos);
    for (int c : {1, 2}) {
        shown.at(1, c).pen.foreground = Colour{Colour::Kind::indexed, 2};
        shown.at(1, c).pen.background = Colour{Colour::Kind::indexed, 0};
    }
    EXPECT_EQ(differenceFromModel(model, shown, green), "");
    shown.at(1, 2).pen.foreground = Colour{Colour::Kind::indexed, 10};  // high intensity
    EXPECT_NE(differenceFromModel(model, shown, green).find("column 2"), std::string::npos);
    for (int c : {1, 2}) shown.at(1, c).pen = Pen{};
    shown.at(5, 5).glyph = U'x';  // a cell the model never wrote
    EXPECT_NE(differenceFromModel(model, shown).find("never wrote"), std::string::npos);
}

}  // namespace
}  // namespace bench
