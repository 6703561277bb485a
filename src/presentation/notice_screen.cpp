#include "presentation/notice_screen.h"

namespace NoticeScreen {
void maybeShow() {}
std::string unscramble(const std::string& stored) { return stored; }
}  // namespace NoticeScreen
