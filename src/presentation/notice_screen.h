// The notice that shows at random at about one start in five.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace NoticeScreen {

// Every character of the stored notice lines is kept with its code raised
// by this much, so that the text does not stand in the program file as it
// reads.
inline constexpr int noticeCodeOffset = 3;

// A draw of at most this shows the notice.
inline constexpr float showLimit = 0.19f;

// At most this many characters of a line are shown, behind one blank.
inline constexpr std::size_t shownWidth = 78;

inline constexpr std::size_t lineCount = 15;

// The notice text as stored, scrambled; lines 3 and 7 (indexes 2 and 6) are
// empty.
extern const std::array<std::string_view, lineCount> storedLines;

// Seeds the generator from the clock, draws once and hands the draw on.
void maybeShow();

}  // namespace NoticeScreen
