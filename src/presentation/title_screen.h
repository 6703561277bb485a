// The title screen: the double-line frame and the emblem in block letters.
#pragma once

namespace TitleScreen {

void drawFrame();
void drawEmblem();

}  // namespace TitleScreen
