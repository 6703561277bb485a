// The pieces of a frame that the tests look at on their own: what each cell
// should show, the shortest cursor moves and attribute changes (the
// pricing floor), and the request for a larger terminal. The program uses
// frame_writer.h.
#pragma once

#include <string>

#include "terminal/frame_writer.h"
#include "terminal/frame_writer_pricing.h"

namespace FrameWriter {

// The line shown instead of the screen on a terminal that is too small: the
// longest of its forms that fits in `columns`.
std::string tooSmallText(bool utf8, int columns = minimumColumns);

}  // namespace FrameWriter
