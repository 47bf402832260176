#pragma once
// The simulated oscilloscope's front panel on the PC's terminal: F1 to F5
// press the bezel buttons and F6 is MENU OFF, as a person's actions at the
// bench; the panel is redrawn, and the terminal rings, as the instrument
// changes. The bench runs in real time and outlives the terminal; the
// terminal waits the bench's waits, taking the person's keys meanwhile.
#include <memory>

#include "platform/terminal_console.h"
#include "sim/bench.h"

namespace sim {

// The panel of the oscilloscope at the bench's operated address, with the
// PC's screen. Nothing happens when no oscilloscope is there or the
// terminal has a panel already.
void AttachFrontPanel(platform::TerminalConsole& terminal, Bench& bench);
// The same panel, for the caller to show (beside another, in a
// platform::PanelPair); null when no oscilloscope is there.
std::unique_ptr<platform::SidePanel> FrontPanel(platform::TerminalConsole& terminal, Bench& bench);
// The panel alone, for a bench whose program runs elsewhere (k9xx-sim
// serving it over the LAN): see TerminalConsole::AttachPanelAlone.
void AttachFrontPanelAlone(platform::TerminalConsole& terminal, Bench& bench);

}  // namespace sim
