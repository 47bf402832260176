/*
 * Drives one trigger, chosen by the prefix that goes before "TR" in each command, through a level
 * walk and a series of coupling screens. Both functions leave the instrument as their last command
 * set it: the walk ends at minus slope, and the coupling screens therefore begin by setting level
 * 0 and plus slope.
 */
#include "procedures/trigger_screens.h"

#include <vector>

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/record_reading.h"
#include "platform/console.h"

namespace procedures {

namespace {

// The levels of one way of the sweep, a single-precision step at a time as
// the instrument is set, so that the drift gives the same values.
std::vector<float> Levels(float from, float step, float end) {
  std::vector<float> levels;
  if (step > 0) {
    // The sum is made in double and cut to single on each pass, so the rounding error is carried
    // along. The step must not be 0, as the level would then stand still and the loop for falling
    // levels might not end.
    for (float V = from; V <= end; V = static_cast<float>(static_cast<double>(V) + step)) levels.push_back(V);
  } else {
    for (float V = from; V >= end; V = static_cast<float>(static_cast<double>(V) + step)) levels.push_back(V);
  }
  return levels;
}

}  // namespace

void SweepTriggerLevel(const std::string& trigger, float end, float step) {
  checkout::RecordStep("level sweep");
  const std::string level = trigger + "TR LEV:";
  // Both ways are worked out before the first command, because the note needs their total: an end
  // of 0.15 with a step of 0.05 gives 7 levels each way, 14 seconds.
  const std::vector<float> up = Levels(-end, step, end);
  const std::vector<float> down = Levels(end, -step, -end);
  // A second at each level.
  checkout::WaitNote note(trigger + " trigger level sweep", static_cast<double>(up.size() + down.size()));
  for (float V : up) {
    checkout::Send(level + checkout::Digits(V));
    platform::Sleep(1);
  }
  // The slope turns while the level stands at the top, so the whole way down is seen at minus
  // slope.
  checkout::Send(trigger + "TR SLO:MINUS");
  for (float V : down) {
    checkout::Send(level + checkout::Digits(V));
    platform::Sleep(1);
  }
}

void ShowTriggerCouplings(const std::string& trigger) {
  checkout::RecordStep("DC coupling");
  checkout::Send(trigger + "TR LEV:0,SLO:PLUS");
  checkout::Message("MESS CLR,16:", "CHECK TRIG T AT CENTER");
  checkout::Message("MESS 15:", "HORIZONTAL LINE");
  checkout::Message("MESS 13:", "*** DC ***");
  checkout::Send(checkout::PromptContinue);
  checkout::WaitPress();

  checkout::RecordStep("AC coupling");
  checkout::Send(trigger + "TR COU:AC");
  checkout::Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
  checkout::Message("MESS 15:", "AT CENTER HORIZONTAL LINE");
  checkout::Message("MESS 13:", "*** AC ***");
  checkout::Send(checkout::PromptContinue);
  checkout::WaitPress();

  checkout::RecordStep("HF reject");
  checkout::Send(trigger + "TR COU:HFR");
  checkout::Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
  checkout::Message("MESS 15:", "2 DIVS ABOVE CENTER");
  checkout::Message("MESS 14:", "HORIZONTAL LINE");
  checkout::Message("MESS 12:", "*** HF REJECT ***");
  checkout::Send(checkout::PromptContinue);
  checkout::WaitPress();

  checkout::RecordStep("LF reject");
  checkout::Send(trigger + "TR COU:LFR");
  checkout::Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
  checkout::Message("MESS 15:", " 3 DIVS BELOW CENTER");
  checkout::Message("MESS 14:", "   HORIZONTAL LINE");
  checkout::Message("MESS 12:", "     *** LF REJECT ***");
}

}  // namespace procedures
