#pragma once
// The PC's screen as a picture: its rows up to the last one that holds text,
// each without its trailing blanks, to compare whole with a literal list of
// lines. A picture says more than a row here and there: it also shows what
// must not be on the screen.
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"

inline std::vector<std::string> ScreenLines(const platform::Screen& screen = platform::CurrentScreen()) {
  std::vector<std::string> rows;
  for (int r = 1; r <= platform::kRows; ++r) rows.push_back(screen.RowText(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}
