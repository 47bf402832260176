#include "console/help.h"

#include "console/help_pages.h"
#include "platform/console.h"

namespace console {

// A key without a page is a caller's mistake; nothing is printed, and the
// browser asks HelpPage first so that it can say so itself.
void PrintHelp(const std::string& key) {
  const auto* page = HelpPage(key);
  if (!page) return;
  for (const auto& line : *page) {
    if (line == kClearPage) {
      platform::ClearScreen();
    } else if (!line.empty() && line[0] == kPagePrompt) {
      // What is typed at a page prompt only turns the page.
      platform::ReadLine(line.substr(1));
    } else {
      platform::PrintText(line, true);
    }
  }
}

}  // namespace console
