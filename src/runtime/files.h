// Text files by number, as DOS keeps them: an open-file table of numbers
// 1 to 255, buffered text lines with CR LF, and output that replaces a
// file's content and nothing else about it. A plain file's new content is
// written beside it and put in its place at the close, so that the file
// holds its old content or its new one, whole, whenever the program is
// stopped, wherever the new file can be all that the old one was (owner,
// group, mode, ACL, attributes); elsewhere, and where that rename is
// refused, the old file is written over in place as on DOS.
#pragma once

#include <cstddef>
#include <string>

namespace Runtime {

void openForInput(int fileNumber, const std::string& name);
void openForOutput(int fileNumber, const std::string& name);
void closeFile(int fileNumber);
void closeAllFiles();
// Reads the next line, or its first `limit` characters, into `line`: once
// it has them it stops, and the rest of the line stays unread, so that
// memory and time depend on `limit`, not on the line's length. Leaves
// `line` as it was when it fails.
void readTextLineStart(int fileNumber, std::string& line, std::size_t limit);
// Reads up to `count` raw bytes (for checks that look at a file's start);
// fewer at the end of the file.
std::string readBytes(int fileNumber, std::size_t count);
void writeTextLine(int fileNumber, const std::string& text);
bool isOpen(int fileNumber);

// Closes everything without a word, for the two ways out of the program,
// where no error can reach the trap any more.
void closeAllQuietly();

// Every file closed and forgotten (part of reset).
void resetFiles();

}  // namespace Runtime
