// The optimum the program's bytes are measured against: it must draw the
// model's screens and never touch a cell the model never wrote, be no
// dearer than the program's own writer on any frame it starts where the
// writer's left the terminal, and stand far enough from a writer with a
// known regression that the bytes row fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "goals.h"
#include "key_sequences.h"
#include "model_frames.h"
#include "optimal_renderer.h"
#include "regressed/frame_writer.h"
#include "terminal/frame_writer.h"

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

// The bytes a frame writer (the program's, or the copy with a regression)
// writes for each frame, the output modes first, with output processing
// off as in the program's raw mode.
template <class Screen, auto acquire, auto frame>
std::vector<std::string> writerFrames(const std::vector<ModelFrame>& frames,
                                      const Palette::Choice& palette = {}) {
    Screen screen;
    screen.rows = 25;
    screen.palette = palette;
    screen.bareLineFeeds = true;
    std::vector<std::string> out;
    for (const ModelFrame& f : frames) {
        Console::State s;
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) {
                const ModelCell& m = f.at(r, c);
                s.cells[r - 1][c - 1] = Console::Cell{m.code, m.attribute, m.written};
            }
        out.push_back((out.empty() ? acquire(screen) : std::string()) + frame(s, screen));
    }
    return out;
}

std::vector<std::string> programFrames(const std::vector<ModelFrame>& frames,
                                       const Palette::Choice& palette = {}) {
    return writerFrames<FrameWriter::Screen, &FrameWriter::acquire, &FrameWriter::frame>(frames,
                                                                                         palette);
}

long bytesOf(const std::vector<std::string>& frames, std::size_t first, std::size_t last) {
    long bytes = 0;
    for (std::size_t i = first; i < last; ++i) bytes += static_cast<long>(frames[i].size());
    return bytes;
}

TEST(OptimalRenderer, DrawsTheModelNoDearerThanTheWriterOnAnyFrame) {
    const std::uint8_t chosen = 0x70, underCursor = 0xF8, bright = 0x0F, plainText = 0x07;
    struct Case {
        const char* name;
        std::vector<ModelFrame> frames;
    };
    const std::vector<Case> cases = {
        {"a menu, then the choice moves",
         {frameOf(
              {{3, 5, "Normal", chosen}, {3, 20, "Graphics", plainText}, {1, 1, "TITLE", bright}},
              true),
          frameOf({{3, 5, "Normal", plainText},
                   {3, 20, "Graphics", underCursor},
                   {1, 1, "TITLE", bright}},
                  true),
          frameOf(
              {{3, 5, "Normal", underCursor}, {3, 20, "Graphics", chosen}, {1, 1, "TITLE", bright}},
              true),
          frameOf(
              {{4, 5, "Normal", underCursor}, {2, 20, "Graphics", chosen}, {1, 1, "TITLE", bright}},
              true)}},
        {"faces and shadows in turn, through the last column",
         {frameOf({{2, 70, "\xDB\xDF\xDB\xDF\xDB\xDF\xDB\xDF\xDB\xDF\xDB", bright},
                   {2, 71, "\xDF", plainText},
                   {3, 75, "\xDC\xDC", plainText}},
                  true),
          frameOf({{2, 70, "\xDB\xDF\xDB\xDF\xDB\xDF\xDB\xDF\xDB\xDF\xDB", plainText},
                   {3, 60, "\xCD\xCD\xCD\xCD", bright}},
                  true)}},
        {"text on an unknown screen, nothing else written",
         {frameOf({{10, 40, "Hi", plainText}, {25, 1, "status", chosen}}, false),
          frameOf({{10, 40, "Ho", plainText}, {25, 1, "status", chosen}, {24, 79, "!", bright}},
                  false)}},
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
            const std::vector<std::string> writer = programFrames(c.frames, palette.choice);
            OptimumRules rules;
            rules.palette = palette.choice;
            rules.window = 3;  // these first screens are searched in a narrower window
            const OptimalRendering o = renderOptimally(c.frames, writer, rules);
            EXPECT_EQ(o.problem, "") << "case=" << name;
            ASSERT_EQ(o.frames.size(), c.frames.size()) << "case=" << name;
            for (std::size_t f = 0; f < c.frames.size(); ++f)
                EXPECT_LE(o.frames[f].size(), writer[f].size())
                    << "case=" << name << ", frame " << f;
            // REP only ever saves, and draws the same.
            rules.repeat = true;
            const OptimalRendering repeated = renderOptimally(c.frames, writer, rules);
            EXPECT_EQ(repeated.problem, "") << "case=" << name << ", with REP";
            EXPECT_LE(bytesOf(repeated.frames, 0, c.frames.size()),
                      bytesOf(o.frames, 0, c.frames.size()))
                << "case=" << name;
            // Every order of the runs is never dearer than reading order.
            rules.repeat = false;
            rules.exactRuns = 0;
            rules.window = 0;
            const OptimalRendering inOrder = renderOptimally(c.frames, writer, rules);
            EXPECT_EQ(inOrder.problem, "") << "case=" << name << ", in reading order";
            EXPECT_LE(bytesOf(o.frames, 0, c.frames.size()),
                      bytesOf(inOrder.frames, 0, c.frames.size()))
                << "case=" << name;
        }
}

// The bytes row can fail: the program's writer meets it on the benchmark's
// own screens and keys, and a copy of the writer with a known regression
// in its choices (every look change a full reset, never the few
// parameters that change) does not, at the start nor over the keys.
TEST(OptimalRenderer, TheBytesRowFailsAWriterWithAKnownRegression) {
    harness::ProductDirectory product(MELQUARD_PROGRAM, MELQUARD_DEMO_DIR);
    const std::vector<ModelFrame> model = modelFrames(product.path().string(), wireSequence());
    struct Writer {
        const char* name;
        std::vector<std::string> frames;
        bool meets;
    };
    const Writer writers[] = {
        {"the program's", programFrames(model), true},
        {"every look change a full reset",
         writerFrames<RegressedFrameWriter::Screen, &RegressedFrameWriter::acquire,
                      &RegressedFrameWriter::frame>(model),
         false},
    };
    for (const Writer& w : writers) {
        const OptimalRendering o = renderOptimally(model, w.frames);
        ASSERT_EQ(o.problem, "") << w.name;
        const std::size_t n = model.size();
        EXPECT_EQ(goals::bytesMet(bytesOf(w.frames, 0, 1), bytesOf(o.frames, 0, 1)), w.meets)
            << w.name << ": start " << bytesOf(w.frames, 0, 1) << ", optimum "
            << bytesOf(o.frames, 0, 1);
        EXPECT_EQ(goals::bytesMet(bytesOf(w.frames, 1, n), bytesOf(o.frames, 1, n)), w.meets)
            << w.name << ": keys " << bytesOf(w.frames, 1, n) << ", optimum "
            << bytesOf(o.frames, 1, n);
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
    // Unless it showed so before: what the model never wrote stays as it was.
    Screen before(25, 80);
    before.at(5, 5).glyph = U'x';
    EXPECT_EQ(differenceFromModel(model, shown, {}, &before), "");
}

}  // namespace
}  // namespace bench
