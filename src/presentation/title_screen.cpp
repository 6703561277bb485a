#include "presentation/title_screen.h"

namespace TitleScreen {
void drawFrame() {}
void drawBar(const BarSpec&) {}
void drawEmblem() {}
}  // namespace TitleScreen
