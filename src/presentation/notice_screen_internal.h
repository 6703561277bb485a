// The notice's pieces, for tests: the notice for a given draw, one stored
// line written, and the unscrambling of a stored line.
#pragma once

#include <string>
#include <string_view>

#include "presentation/notice_screen.h"

namespace NoticeScreen {

// Shows the notice when `drawn` is at most the show limit and waits for
// Enter (returns) or Esc (ends the program); otherwise touches nothing.
void showForDraw(float drawn);

// Writes one stored line at the cursor: a blank, then at most the first
// shownWidth characters of the line unscrambled, then a line end.
void writeNoticeLine(std::string_view stored);

std::string unscramble(const std::string& stored);

}  // namespace NoticeScreen
