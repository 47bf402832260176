#include "procedures/trigger_screens.h"

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/record_reading.h"
#include "platform/console.h"

namespace procedures {

void SweepTriggerLevel(const std::string& trigger, float end, float step) {
  checkout::RecordStep("level sweep");
  const std::string level = trigger + "TR LEV:";
  for (float V = -end; V <= end; V = static_cast<float>(static_cast<double>(V) + step)) {
    checkout::Send(level + checkout::Digits(V));
    platform::Sleep(1);
  }
  checkout::Send(trigger + "TR SLO:MINUS");
  for (float V = end; V >= -end; V = static_cast<float>(static_cast<double>(V) - step)) {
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
