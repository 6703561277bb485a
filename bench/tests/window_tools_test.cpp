// The window part's instruments: what a window must show, where to look
// first, and the display they are read from, with the peer drawing on it.
#ifndef BENCH_WINDOW_PART
#include <gtest/gtest.h>
TEST(WindowTools, AreBuilt) { GTEST_SKIP() << "the benchmark was built without libx11-dev"; }
#else
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "goals.h"
#include "stats.h"
#include "support/terminal_harness.h"
#include "window_looks.h"
#include "window_part.h"
#include "x_display.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A picture whose every pixel tells where it is.
Pixels numbered() {
    // The values run from 1 to 252000, so none equals the 0 of the bars, and all fit in the 24
    // bits a WindowLook keeps.
    Pixels p(static_cast<std::size_t>(pictureWidth) * pictureHeight);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint32_t>(i + 1);
    return p;
}

// A picture of one colour with a block of another at the cell (row, column).
Pixels withCell(std::uint32_t ground, std::uint32_t cell, int row, int column) {
    Pixels p(static_cast<std::size_t>(pictureWidth) * pictureHeight, ground);
    // Cells are 9 x 14 pixels and counted from 0: row 3, column 10 fills y 42 to 55 and x 90 to
    // 98. The row must stay below 25 and the column below 80, since nothing here checks the index.
    for (int y = row * 14; y < row * 14 + 14; ++y)
        for (int x = column * 9; x < column * 9 + 9; ++x)
            p[static_cast<std::size_t>(y) * pictureWidth + x] = cell;
    return p;
}

TEST(WindowLook, PlacesEachPicturePixelAsABlockWithBlackAround) {
    struct Case {
        const char* name;
        Region place;
        int width, height;
    };
    const Case cases[] = {
        {"the first window: twice across, three times down", {0, 0, 1440, 1050}, 1440, 1050},
        {"bars on every side", {40, 25, 720, 700}, 800, 750},
    };
    const Pixels picture = numbered();
    for (const Case& c : cases) {
        const WindowLook look(picture, c.place, c.width, c.height);
        // The two factors are independent: 1440 x 1050 gives 2 and 3, 720 x 700 gives 1 and 2.
        const int across = c.place.w / pictureWidth, down = c.place.h / pictureHeight;
        // The four corners catch an offset that is wrong by one at either end, and the point near
        // the middle a wrong factor.
        for (const auto& [px, py] : {std::pair{0, 0}, {719, 0}, {0, 349}, {719, 349}, {360, 175}})
            for (int dy = 0; dy < down; ++dy)
                for (int dx = 0; dx < across; ++dx)
                    EXPECT_EQ(look.at(c.place.x + px * across + dx, c.place.y + py * down + dy),
                              picture[static_cast<std::size_t>(py) * pictureWidth + px])
                        << "case=" << c.name << " picture pixel " << px << "," << py;
        // The bars, where there are any.
        for (const auto& [x, y] : {std::pair{c.place.x - 1, c.place.y},
                                   {c.place.x, c.place.y - 1},
                                   {c.place.x + c.place.w, c.place.y},
                                   {c.place.x, c.place.y + c.place.h}})
            if (x >= 0 && y >= 0 && x < c.width && y < c.height) {
                // Each point lies one pixel beyond an edge of the picture. In the first case all
                // four fall outside the window and are passed over; in the second they are
                // (39,25), (40,24), (760,25) and (40,725), all inside 800 x 750.
                EXPECT_EQ(look.at(x, y), 0u) << "case=" << c.name;
            }
    }
    // 1000 leaves 280 over when divided by 720, while the height, twice 350, would do.
    EXPECT_THROW(WindowLook(picture, {0, 0, 1000, 700}, 1000, 700), std::invalid_argument)
        << "no whole multiple";
    // The size is a whole multiple here, but 100 + 1440 runs past the window's right edge.
    EXPECT_THROW(WindowLook(picture, {100, 0, 1440, 1050}, 1440, 1050), std::invalid_argument)
        << "outside";
}

TEST(WindowLook, ShowsOnlyWhatWasReadFromItsOwnPixels) {
    const WindowLook look(numbered(), {0, 0, 1440, 1050}, 1440, 1050);
    const Region part{100, 200, 30, 20};
    Pixels read;
    for (int y = part.y; y < part.y + part.h; ++y)
        for (int x = part.x; x < part.x + part.w; ++x) read.push_back(look.at(x, y));
    EXPECT_TRUE(look.shows(read, part));
    Pixels one = read;
    // Flips the lowest bit of one pixel in 600, the smallest difference there can be.
    one[one.size() / 2] ^= 1;
    EXPECT_FALSE(look.shows(one, part)) << "one pixel off";
    // Blocks are two pixels wide, so the first pixel still agrees (x 100 and 101 both show picture
    // column 50); the second does not, column 50 against 51.
    EXPECT_FALSE(look.shows(read, {101, 200, 30, 20})) << "read elsewhere";
    EXPECT_FALSE(look.shows({}, part)) << "nothing read (the window gone)";
    EXPECT_FALSE(look.shows(Pixels(read.begin(), read.end() - 1), part)) << "a read cut short";
}

TEST(ProbeFor, ChoosesTheSmallestRowPartThatTellsEveryWantedLookFromEveryOther) {
    const Region place{0, 0, 1440, 1050};
    const WindowLook black = WindowLook::black(place, 1440, 1050);
    // Wanted: a cell lit at row 3 (in either of two phases), and a larger
    // block at row 20; the other look has only the row-20 block.
    Pixels on = withCell(0, 0xAA00, 3, 10), off = withCell(0, 0x5500, 3, 10);
    for (Pixels* p : {&on, &off})
        for (int y = 20 * 14; y < 21 * 14; ++y)
            for (int x = 0; x < 720; ++x)
                (*p)[static_cast<std::size_t>(y) * pictureWidth + x] = 0x00FF00;
    Pixels other = withCell(0, 0, 3, 10);
    for (int y = 20 * 14; y < 21 * 14; ++y)
        for (int x = 0; x < 720; ++x)
            other[static_cast<std::size_t>(y) * pictureWidth + x] = 0x00FF00;
    const std::vector<WindowLook> wanted = {{on, place, 1440, 1050}, {off, place, 1440, 1050}};
    // Row 20 differs from black but not from `other`, so its box must be refused. In row 3 both
    // phases differ from both others.
    const Region probe = probeFor(wanted, {WindowLook(other, place, 1440, 1050), black});
    // Column 10 x 9 x 2 gives 180 and row 3 x 14 x 3 gives 126; the cell becomes 9 x 2 by 14 x 3.
    EXPECT_EQ(probe, (Region{180, 126, 18, 42}))
        << "the lit cell, twice across and three times down";
    // The off phase still differs from the on phase, so a box is found, but the on phase can never
    // differ from itself.
    EXPECT_TRUE(probeFor(wanted, {wanted.front()}).empty()) << "a wanted look among the others";
}

// The display, the benchmark's connection to it and the peer drawing on it,
// together: a window found by its process, its pixels read as placed, a
// key typed into it and the window hidden.
TEST(VirtualDisplay, ShowsThePeersPicturesAsTheLooksSayAndTakesItsKeys) {
    std::optional<VirtualDisplay> display;
    try {
        display.emplace();
    } catch (const Unavailable& e) {
        GTEST_SKIP() << e.what();
    }
    if (!fs::is_regular_file(MELQUARD_WINDOW_PEER))
        GTEST_SKIP() << "the peer is not built (libsdl2-dev)";
    DisplayClient client(display->name());
    // A bus of the test's own: without one, SDL would start one that
    // outlives the peer.
    std::optional<SessionBus> bus;
    try {
        bus.emplace();
    } catch (const Unavailable& e) {
        GTEST_SKIP() << e.what();
    }
    const Region place{0, 0, 1440, 1050};
    const std::vector<WindowLook> first = {{withCell(0x102030, 0xA0B0C0, 5, 5), place, 1440, 1050}};
    const std::vector<WindowLook> second = {
        {withCell(0x102030, 0xA0B0C0, 6, 70), place, 1440, 1050}};
    const fs::path scenes =
        fs::temp_directory_path() / ("bench-window-test-" + std::to_string(::getpid()));
    writeScenes(scenes.string(), {first, second}, 0);
    const pid_t peer = ::fork();
    if (peer == 0) {
        ::setenv("DISPLAY", display->name().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        ::execl(MELQUARD_WINDOW_PEER, MELQUARD_WINDOW_PEER, scenes.c_str(), "0", "0", "1440",
                "1050", "1440", "1050", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::optional<WindowId> window = client.waitForWindow(peer, 10s);
    ASSERT_TRUE(window.has_value()) << "no window of the peer's";
    EXPECT_EQ(client.size(*window), place);
    const Region all = place;
    auto showing = [&](const std::vector<WindowLook>& looks) {
        for (const auto end = std::chrono::steady_clock::now() + 5s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms))
            if (looks.front().shows(client.read(*window, all), all)) return true;
        return false;
    };
    EXPECT_TRUE(showing(first)) << "the first scene, as its look says";
    const Region probe = probeFor(second, first);
    EXPECT_FALSE(second.front().shows(client.read(*window, probe), probe));
    client.focus(*window);
    client.press(namedKey(KeyName::right));
    EXPECT_TRUE(showing(second)) << "a key: the next scene";
    client.hide(*window);
    EXPECT_TRUE(client.read(*window, probe).empty()) << "a hidden window has no pixels to read";
    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);
    EXPECT_TRUE(client.waitGone(*window, 5s));
    fs::remove(scenes);
}

// The window's start row fails a program whose first picture comes 100 ms
// late (a copy of the window's output with a sleep before its first
// present), with a session bus and without.
TEST(WindowStartGoal, FailsAProgramThatPresentsItsFirstPictureLate) {
#ifndef MELQUARD_SLOW_WINDOW
    GTEST_SKIP() << "the window or its peer is not built (libsdl2-dev, console-setup-linux)";
#else
    std::vector<std::unique_ptr<harness::ProductDirectory>> directories;
    WindowPartOptions options;
    options.freshDirectory = [&] {
        directories.push_back(
            std::make_unique<harness::ProductDirectory>(MELQUARD_SLOW_WINDOW, MELQUARD_DEMO_DIR));
        return directories.back()->path().string();
    };
    options.peer = MELQUARD_WINDOW_PEER;
    options.startPairs = 6;
    options.startsOnly = true;
    const WindowResults results = measureWindow(options);
    if (!results.skipped.empty()) GTEST_SKIP() << results.skipped;
    for (const auto& [what, starts] :
         {std::pair{"with a session bus", results.withBus}, {"without", results.withoutBus}}) {
        ASSERT_EQ(starts.program.size(), 6u) << what;
        EXPECT_FALSE(goals::windowStartMet(median(starts.program), median(starts.peer)))
            << what << ": " << median(starts.program) << " ms beside the peer's "
            << median(starts.peer) << " ms";
    }
#endif
}

}  // namespace
}  // namespace bench
#endif
