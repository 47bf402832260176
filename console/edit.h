#pragma once
// The line editor: one line of text edited in place on the PC screen.
#include <string>

namespace console {

// Shows X at the cursor with a caret on the row below and lets the operator
// edit it (arrows, Home, End, Insert, Delete, Backspace). Enter keeps the
// edited text in X; Esc makes X the single Esc character. Returns with the
// cursor at column 1 of the caret row.
void Edit(std::string& X);

}  // namespace console
