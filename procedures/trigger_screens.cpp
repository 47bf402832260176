/*
 * Drives the level sweep and the coupling screens for the trigger whose letter begins each
 * command. The two are called in that order: the sweep ends at the lowest level with minus slope,
 * and the coupling screens start by resetting both.
 */
#include "procedures/trigger_screens.h"

#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "app/record_reading.h"
#include "platform/console.h"

namespace procedures {

void SweepTriggerLevel(const std::string& trigger, float end, float step) {
  app::RecordStep("level sweep");
  const std::string level = trigger + "TR LEV:";
  // With 0.6 and 0.2 the sum ends just below 0.6, so the seventh level is still sent. Another pair
  // could drift above `end` and lose its last level.
  for (float V = -end; V <= end; V = static_cast<float>(static_cast<double>(V) + step)) {
    app::Send(level + app::Digits(V));
    platform::Sleep(1);
  }
  app::Send(trigger + "TR SLO:MINUS");
  for (float V = end; V >= -end; V = static_cast<float>(static_cast<double>(V) - step)) {
    app::Send(level + app::Digits(V));
    platform::Sleep(1);
  }
}

void ShowTriggerCouplings(const std::string& trigger) {
  app::RecordStep("DC coupling");
  // Coupling is not sent here, so it must already be DC; ExternalTrigsCheck sets it again before
  // its second pass.
  app::Send(trigger + "TR LEV:0,SLO:PLUS");
  app::Message("MESS CLR,16:", "CHECK TRIG T AT CENTER");
  app::Message("MESS 15:", "HORIZONTAL LINE");
  app::Message("MESS 13:", "*** DC ***");
  app::Send(app::PromptContinue);
  app::WaitPress();

  app::RecordStep("AC coupling");
  // From here only the coupling changes, so a shift of the T comes from it.
  app::Send(trigger + "TR COU:AC");
  app::Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
  app::Message("MESS 15:", "AT CENTER HORIZONTAL LINE");
  app::Message("MESS 13:", "*** AC ***");
  app::Send(app::PromptContinue);
  app::WaitPress();

  app::RecordStep("HF reject");
  app::Send(trigger + "TR COU:HFR");
  app::Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
  app::Message("MESS 15:", "2 DIVS ABOVE CENTER");
  app::Message("MESS 14:", "HORIZONTAL LINE");
  app::Message("MESS 12:", "*** HF REJECT ***");
  app::Send(app::PromptContinue);
  app::WaitPress();

  app::RecordStep("LF reject");
  app::Send(trigger + "TR COU:LFR");
  app::Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
  app::Message("MESS 15:", " 3 DIVS BELOW CENTER");
  app::Message("MESS 14:", "   HORIZONTAL LINE");
  app::Message("MESS 12:", "     *** LF REJECT ***");
}

}  // namespace procedures
