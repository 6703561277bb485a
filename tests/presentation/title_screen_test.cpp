#include "presentation/title_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_internal.h"
#include "presentation/title_screen_internal.h"
#include "support/system_fixture.h"

namespace {

// Attribute bytes as the cells hold them: colour 10 on 0 for the face and colour 2 on 0 for the
// shadow. A full block occurs in both, so a cell's code alone does not tell a stroke from its
// shadow.
constexpr std::uint8_t face = 0x0A;
constexpr std::uint8_t shadow = 0x02;
constexpr std::uint8_t lowerHalf = 220;
constexpr std::uint8_t upperHalf = 223;
constexpr std::uint8_t fullBlock = 219;

class TitleScreenTest : public testing_support::SystemFixture {
protected:
    // A cleared screen in the start-up colour, 7 on 0.
    static void clearedScreen() {
        // The colour is set before the clearing because the blanks are expected to carry it: the
        // emblem test wants 0x07 in each blank cell.
        Console::setColor(7, 0);
        Console::clear();
    }

    // Returned by value, so the caller keeps the screen as it was while later drawing changes
    // Console::state.
    static Console::State snapshot() { return Console::state; }

    // `changed` names the cells to leave out of the comparison. It does not prove that they
    // changed, so a caller has to check those cells itself.
    static void expectCellsUnchangedExcept(const Console::State& before,
                                           const std::function<bool(int, int)>& changed,
                                           const std::string& name) {
        // Rows and columns count from 1 in cellAt() but from 0 in the state's array, hence the two
        // subtractions: row 13, column 12 is cells[12][11].
        for (int r = 1; r <= Console::rowCount; ++r)
            for (int c = 1; c <= Console::columnCount; ++c)
                if (!changed(r, c)) {
                    EXPECT_EQ(Console::cellAt(r, c), before.cells[r - 1][c - 1])
                        << "case=" << name << " row " << r << " column " << c;
                }
    }

    // Rows 1-9 as a picture: '_' lower half face, '#' full block face,
    // '+' full block shadow, '^' upper half shadow, '.' blank, '?' anything
    // else.
    static std::vector<std::string> emblemPicture() {
        std::vector<std::string> rows;
        for (int r = 1; r <= 9; ++r) {
            std::string row;
            for (int c = 1; c <= Console::columnCount; ++c) {
                const Console::Cell& cell = Console::cellAt(r, c);
                // A known code in the wrong colour stays '?', so a picture comparison catches
                // wrong attributes too. A blank is the exception: it gives '.' whatever its
                // attribute.
                char ch = '?';
                if (cell.code == ' ') ch = '.';
                else if (cell.code == lowerHalf && cell.attribute == face) ch = '_';
                else if (cell.code == fullBlock && cell.attribute == face) ch = '#';
                else if (cell.code == fullBlock && cell.attribute == shadow) ch = '+';
                else if (cell.code == upperHalf && cell.attribute == shadow) ch = '^';
                row += ch;
            }
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(TitleScreenTest, FrameIsADoubleLineBoxInHighIntensityWithItsInsideUntouched) {
    clearedScreen();
    Console::moveTo(18, 30);
    Console::write("inside");  // the inside must stay as it is
    const Console::State before = snapshot();

    TitleScreen::drawFrame();

    // The edges run from column 12 to column 68, which is 57 cells; less the two corners that
    // leaves 55.
    const std::string horizontal(55, '\xCD');
    EXPECT_EQ(Console::rowText(13, 12, 68), "\xC9" + horizontal + "\xBB");
    EXPECT_EQ(Console::rowText(23, 12, 68), "\xC8" + horizontal + "\xBC");
    // The corner rows 13 and 23 are left out here, since their end cells hold corner codes instead
    // of the upright line.
    for (int r = 14; r <= 22; ++r) {
        EXPECT_EQ(Console::cellAt(r, 12).code, 186) << "row " << r;
        EXPECT_EQ(Console::cellAt(r, 68).code, 186) << "row " << r;
        EXPECT_EQ(Console::cellAt(r, 12).attribute, face) << "row " << r;
        EXPECT_EQ(Console::cellAt(r, 68).attribute, face) << "row " << r;
    }
    for (int c = 12; c <= 68; ++c) {
        EXPECT_EQ(Console::cellAt(13, c).attribute, face) << "column " << c;
        EXPECT_EQ(Console::cellAt(23, c).attribute, face) << "column " << c;
    }
    // On the two edge rows the whole span from 12 to 68 belongs to the frame, between them just
    // its two end columns. So (18, 12) is left out of the comparison, while (18, 30), inside the
    // box, must equal the copy.
    auto onFrame = [](int r, int c) {
        return (r == 13 || r == 23 ? c >= 12 && c <= 68 : r > 13 && r < 23 && (c == 12 || c == 68));
    };
    expectCellsUnchangedExcept(before, onFrame, "frame");
    EXPECT_EQ(Console::rowText(18, 30, 35), "inside");
    // The frame does not put the old colour or cursor back. Whatever is drawn next starts in
    // colour 10 at the start of row 23 unless it sets its own.
    EXPECT_EQ(Console::state.foreground, 10);
    EXPECT_EQ(Console::state.row, 23);
    EXPECT_EQ(Console::state.column, 1);
}

TEST_F(TitleScreenTest, FrameTopEdgeCoversTheStartUpMessageOnRow13) {
    clearedScreen();
    Console::moveTo(13, 25);
    Console::setColor(25);
    Console::writeLine("Initializing !");
    Console::moveTo(13, 1);
    Console::write("left");
    Console::moveTo(13, 75);
    Console::write("right");

    TitleScreen::drawFrame();

    EXPECT_EQ(Console::rowText(13),
              "left       \xC9" + std::string(55, '\xCD') + "\xBB      right ");
    EXPECT_EQ(Console::cellAt(13, 30).attribute, face);
}

TEST_F(TitleScreenTest, BarsByMode) {
    struct Expected {
        int row;
        int column;
        std::uint8_t code;
        std::uint8_t attribute;
    };
    struct Case {
        const char* name;
        TitleScreen::BarSpec bar;
        std::vector<Expected> cells;
        int foregroundAfter;
        int rowAfter;  // 0: the cursor is not looked at
        int columnAfter;
    };
    auto run = [](int row, int first, int last, std::uint8_t code, std::uint8_t attribute) {
        std::vector<Expected> cells;
        for (int c = first; c <= last; ++c) cells.push_back({row, c, code, attribute});
        return cells;
    };
    auto join = [](std::vector<Expected> a, const std::vector<Expected>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        // clang-format off
        {"horizontal with its shadow", {0, 10, 10, 30, 2, 5},
         join(run(10, 32, 35, lowerHalf, face), run(11, 33, 36, upperHalf, shadow)), 2, 11, 37},
        {"horizontal of one cell", {0, 4, 4, 1, 0, 0},
         join(run(4, 1, 1, lowerHalf, face), run(5, 2, 2, upperHalf, shadow)), 2, 5, 3},
        {"horizontal whose last offset lies before its first", {0, 10, 10, 30, 5, 4}, {}, 2, 11,
         36},
        {"vertical without a shadow", {1, 3, 5, 50, 3, 0},
         {{3, 53, fullBlock, face}, {4, 53, fullBlock, face}, {5, 53, fullBlock, face}}, 10, 5,
         54},
        {"vertical whose bottom row lies above its top", {1, 5, 3, 50, 3, 0}, {}, 10, 0, 0},
        {"mode 2 draws nothing", {2, 10, 12, 30, 2, 5}, {}, 7, 20, 40},
        {"mode -1 draws nothing", {-1, 10, 12, 30, 2, 5}, {}, 7, 20, 40},
        // clang-format on
    };
    for (const Case& c : cases) {
        clearedScreen();
        Console::moveTo(20, 40);
        const Console::State before = snapshot();

        TitleScreen::drawBar(c.bar);

        for (const Expected& e : c.cells) {
            EXPECT_EQ(Console::cellAt(e.row, e.column).code, e.code)
                << "case=" << c.name << " row " << e.row << " column " << e.column;
            EXPECT_EQ(Console::cellAt(e.row, e.column).attribute, e.attribute)
                << "case=" << c.name << " row " << e.row << " column " << e.column;
        }
        auto expected = [&](int r, int col) {
            for (const Expected& e : c.cells)
                if (e.row == r && e.column == col) return true;
            return false;
        };
        expectCellsUnchangedExcept(before, expected, c.name);
        EXPECT_EQ(Console::state.foreground, c.foregroundAfter) << "case=" << c.name;
        EXPECT_EQ(Console::state.background, 0) << "case=" << c.name;
        if (c.rowAfter) {
            EXPECT_EQ(Console::state.row, c.rowAfter) << "case=" << c.name;
            EXPECT_EQ(Console::state.column, c.columnAfter) << "case=" << c.name;
        }
    }
}

TEST_F(TitleScreenTest, EmblemStaysInRowsOneToNineInFaceAndShadowColours) {
    clearedScreen();
    Console::moveTo(1, 1);
    const Console::State before = snapshot();

    TitleScreen::drawEmblem();

    expectCellsUnchangedExcept(
        before, [](int r, int) { return r <= 9; }, "emblem");
    int faces = 0;
    int shadows = 0;
    for (int r = 1; r <= 9; ++r)
        for (int c = 1; c <= Console::columnCount; ++c) {
            const Console::Cell& cell = Console::cellAt(r, c);
            if (cell.code == ' ') {
                EXPECT_EQ(cell.attribute, 0x07) << "row " << r << " column " << c;
                continue;
            }
            const bool isFace =
                (cell.code == lowerHalf || cell.code == fullBlock) && cell.attribute == face;
            const bool isShadow =
                (cell.code == upperHalf || cell.code == fullBlock) && cell.attribute == shadow;
            EXPECT_TRUE(isFace || isShadow)
                << "row " << r << " column " << c << " code " << int(cell.code) << " attribute "
                << int(cell.attribute);
            faces += isFace;
            shadows += isShadow;
        }
    EXPECT_GT(faces, 0);
    EXPECT_GT(shadows, 0);
    EXPECT_EQ(Console::state.foreground, 2);
    EXPECT_EQ(Console::state.background, 0);
}

TEST_F(TitleScreenTest, EmblemLettersStandInTheirPlaces) {
    struct Place {
        char letter;
        int baseColumn;
        int firstColumn;
        int lastColumn;
    };
    const Place places[] = {
        {'K', 1, 1, 17},   {'A', 16, 16, 23}, {'V', 27, 27, 35}, {'E', 36, 37, 44},
        {'N', 46, 47, 53}, {'T', 55, 56, 62}, {'I', 64, 65, 71}, {'R', 74, 74, 80},
    };
    ASSERT_EQ(TitleScreen::emblemLetters.size(), std::size(places));
    for (std::size_t i = 0; i < std::size(places); ++i) {
        const Place& p = places[i];
        const TitleScreen::EmblemLetter& letter = TitleScreen::emblemLetters[i];
        const std::string name(1, p.letter);
        EXPECT_EQ(letter.letter, p.letter) << "case=" << name;
        EXPECT_EQ(letter.baseColumn, p.baseColumn) << "case=" << name;
        for (const TitleScreen::BarSpec& bar : letter.bars)
            EXPECT_EQ(bar.baseColumn, p.baseColumn) << "case=" << name;

        // Drawn alone, on a screen of its own, the letter keeps to its
        // columns and to rows 1-9.
        clearedScreen();
        const Console::State before = snapshot();
        TitleScreen::drawLetter(letter);
        expectCellsUnchangedExcept(
            before, [&](int r, int c) { return r <= 9 && c >= p.firstColumn && c <= p.lastColumn; },
            name);
        bool reachesFirst = false;
        bool reachesLast = false;
        for (int r = 1; r <= 9; ++r) {
            reachesFirst |= Console::cellAt(r, p.firstColumn).code != ' ';
            reachesLast |= Console::cellAt(r, p.lastColumn).code != ' ';
        }
        EXPECT_TRUE(reachesFirst) << "case=" << name;
        if (p.letter == 'K' || p.letter == 'A' || p.letter == 'V' || p.letter == 'R') {
            EXPECT_TRUE(reachesLast) << "case=" << name;
        }
        EXPECT_EQ(Console::state.foreground, 2) << "case=" << name;
    }
    // The large initial's top bar lies on row 1.
    clearedScreen();
    TitleScreen::drawLetter(TitleScreen::emblemLetters[0]);
    EXPECT_EQ(Console::cellAt(1, 1).code, lowerHalf);
}

TEST_F(TitleScreenTest, EveryShadowFallsBesideAFaceAndIsClosedBelow) {
    // Drawn alone, each letter's shadows keep to the rule: a full block of
    // shadow stands right of a full block of the face, an upper half block
    // below and right of a face, and a shadow column that ends over a free
    // cell is closed there by an upper half block. No shadow covers a face.
    auto isFace = [](int r, int c) {
        const Console::Cell& cell = Console::cellAt(r, c);
        return (cell.code == fullBlock || cell.code == lowerHalf) && cell.attribute == face;
    };
    for (const TitleScreen::EmblemLetter& letter : TitleScreen::emblemLetters) {
        const std::string name(1, letter.letter);
        // The faces alone, drawn in the letter's own order.
        clearedScreen();
        for (int mode : {0, 1})
            for (const TitleScreen::BarSpec& bar : letter.bars)
                if (bar.mode == mode) TitleScreen::drawBar(bar);
        std::vector<std::pair<int, int>> faces;
        for (int r = 1; r <= 9; ++r)
            for (int c = 1; c <= Console::columnCount; ++c)
                if (isFace(r, c)) faces.emplace_back(r, c);

        clearedScreen();
        TitleScreen::drawLetter(letter);
        for (const auto& [r, c] : faces)
            EXPECT_TRUE(isFace(r, c))
                << "case=" << name << " face covered at row " << r << " column " << c;
        for (int r = 1; r <= 9; ++r)
            for (int c = 1; c <= Console::columnCount; ++c) {
                const Console::Cell& cell = Console::cellAt(r, c);
                if (cell.attribute != shadow) continue;
                const std::string at = " row " + std::to_string(r) + " column " + std::to_string(c);
                if (cell.code == fullBlock) {
                    EXPECT_TRUE(c > 1 && isFace(r, c - 1) &&
                                Console::cellAt(r, c - 1).code == fullBlock)
                        << "case=" << name << " shadow block without a stroke to its left" << at;
                    EXPECT_NE(Console::cellAt(r + 1, c).code, ' ')
                        << "case=" << name << " shadow left open below" << at;
                } else if (cell.code == upperHalf) {
                    EXPECT_TRUE(r > 1 && c > 1 && isFace(r - 1, c - 1))
                        << "case=" << name << " half shadow without a face up and left" << at;
                }
            }
    }
}

TEST_F(TitleScreenTest, EmblemIsItsLettersDrawnOneAfterAnotherFromLeftToRight) {
    // Each letter drawn on its own screen; the whole emblem must show, in
    // every cell, what the last letter that covers the cell put there: the
    // letters come in their order, each complete before the next, and the
    // emblem draws nothing besides them. (A write that wraps inside one
    // letter shows alike in both; the placement test catches that.)
    std::vector<Console::State> alone;
    for (const TitleScreen::EmblemLetter& letter : TitleScreen::emblemLetters) {
        clearedScreen();
        TitleScreen::drawLetter(letter);
        alone.push_back(snapshot());
    }
    clearedScreen();
    const Console::State blank = snapshot();
    TitleScreen::drawEmblem();
    for (int r = 1; r <= Console::rowCount; ++r)
        for (int c = 1; c <= Console::columnCount; ++c) {
            Console::Cell expected = blank.cells[r - 1][c - 1];
            for (const Console::State& s : alone)
                if (!(s.cells[r - 1][c - 1] == blank.cells[r - 1][c - 1]))
                    expected = s.cells[r - 1][c - 1];
            EXPECT_EQ(Console::cellAt(r, c), expected) << "row " << r << " column " << c;
        }
}

TEST_F(TitleScreenTest, EmblemPicture) {
    clearedScreen();
    TitleScreen::drawEmblem();
    // One string for each row and one character for each column, 80 wide. In the second row
    // columns 3 and 4 are the stroke of K, column 5 its shadow, and the '^' at column 2 the shadow
    // of the top bar's cell at row 1, column 1.
    const std::vector<std::string> expected = {
        "______....______................................................................",
        ".^##+^^..###+^^^^...............................................................",
        "..##+..###..^..._____....._......_.._______..._...._..._____...._____...._____..",
        "..##+###.......#+^^^^#+...#+.....#+.#+^^^^^^..##+..#+...^#+^^....^#+^^...#+^^^#+",
        "..####.........#_____#+....#+...#+^.#_____....#+#+.#+....#+.......#+.....#____#+",
        "..##+##........#+^^^^#+.....#+.#+^..#+^^^^^...#+.#+#+....#+.......#+.....#+^#+^^",
        "..##+.###+.....#+....#+......##+^...#+........#+..##+....#+.......#+.....#+..#+.",
        "__##__..##____.#+....#+......##+....#______...#+...#+....#+.....__#__....#+...#+",
        ".^^^^^^..^^^^^^.^.....^........^.....^^^^^^^...^....^.....^......^^^^^....^....^",
    };
    EXPECT_EQ(emblemPicture(), expected);
}

}  // namespace
