// The title screen: the double-line frame and the emblem in block letters.
#pragma once

struct BarSpec {
    int mode = 0;  // 0 horizontal, 1 vertical, other values draw nothing
    int topRow = 1;
    int bottomRow = 1;
    int baseColumn = 1;
    int firstOffset = 0;
    int lastOffset = 0;
};

namespace TitleScreen {
void drawFrame();
void drawBar(const BarSpec& bar);
void drawEmblem();
}  // namespace TitleScreen
