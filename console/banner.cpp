#include "console/banner.h"

#include <cmath>

#include "console/help.h"
#include "console/settings.h"
#include "platform/console.h"

namespace console {

namespace {

// The widest text whose box (its length plus 4 columns) fits the 80 columns.
constexpr std::size_t kLongestName = 76;

}  // namespace

void Intro(int16_t Time, const std::string& ProgramName) {
  if (console::HelpMode != 0) {
    PrintHelp("intro");
    return;
  }
  // A longer text is cut so that the box still fits on the screen.
  const std::string name = ProgramName.substr(0, kLongestName);
  const int C = static_cast<int>(std::nearbyint((78.0 - static_cast<double>(name.size())) / 2.0));

  platform::SetColor(console::ForeColor, console::BackColor);
  platform::ClearScreen();
  // A negative time is taken like 0: there is nothing to show it for.
  if (Time <= 0) return;

  const std::string line(name.size() + 2, '\xCD');
  platform::Locate(11, C);
  platform::PrintText("\xC9" + line + "\xBB", true);
  platform::Locate(12, C);
  platform::PrintText("\xBA " + name + " \xBA", true);
  platform::Locate(13, C);
  platform::PrintText("\xC8" + line + "\xBC", true);
  platform::Sleep(Time);
  platform::ClearScreen();
}

}  // namespace console
