#pragma once
// What the checkout shares between its menu and its procedures: the
// oscilloscope's identifier and model, the results of the running procedure
// and the fixed texts of the dialogue at the oscilloscope.
#include <array>
#include <cstdint>
#include <string>

#include "platform/version.h"

namespace checkout {

using platform::Version;
using platform::VersionDate;
using platform::VersionText;

inline const std::string Quote = "\"";

// The three bezel prompts on message line 1, as complete commands.
inline const std::string PromptContinue = "MESS 1:\"   PRESS ANY BEZEL BUTTON TO CONTINUE\"";
inline const std::string PromptMainMenu = "MESS 1:\"  PRESS ANY BEZEL BUTTON FOR MAIN MENU\"";
inline const std::string PromptWhenReady = "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"";
// A quoted line of forty blank character codes, sent after a message prefix.
std::string BlankLineText();
inline const std::string BlankLine = BlankLineText();

// The identifier of the oscilloscope; 0 when it was not bound.
extern int16_t ScopeDev;
// The model part of the identity reply, and its place in ModelTable (0: not listed).
extern std::string ModelName;
extern int16_t ModelIndex;
inline const std::string ModelTable = "    K931 K931BK933SK935 K935BK937SK962";

// Measured values and fail flags of the running procedure, Result(item,
// channel) with item 1 to 12 and channel 1 to 2; all 0 before every menu wait.
struct ResultTable {
  std::array<float, 24> cells{};
  float& operator()(int item, int channel);
  void Clear() { cells.fill(0); }
};
extern ResultTable Result;

}  // namespace checkout
