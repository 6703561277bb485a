// The notice that shows at random at about one start in five.
#pragma once

#include <string>

namespace NoticeScreen {
void maybeShow();
std::string unscramble(const std::string& stored);
}  // namespace NoticeScreen
