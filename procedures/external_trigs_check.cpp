#include <string>

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/record_reading.h"
#include "platform/console.h"
#include "procedures/procedures.h"
#include "procedures/trigger_screens.h"

namespace procedures {

// The A trigger from EXT1, then from EXT2, through the same sweep and couplings.
void ExternalTrigsCheck() {
  checkout::Message("MESS CLR,9:", "      *** EXTERNAL TRIGS CHECK ***");
  platform::Sleep(2);
  checkout::Send("MESS CLR;CH1 VOL:.2,FIF");
  checkout::Send("HOR ASEC:2E-6;ATR SOU:EXT1;VMO CH1");
  checkout::Message("MESS CLR,16:", R"(CONNECT LV 215, 50 \4H\&, TO CH1 AND EXT1)");
  checkout::Message("MESS 15:", "ADJUST AMPLITUDE TO");
  checkout::Message("MESS 14:", "7 DIVISIONS P-P");

  for (int k = 1; k <= 2; ++k) {
    // In the second pass the LF reject screen of EXT1 is still shown here.
    checkout::Send(checkout::PromptWhenReady);
    checkout::WaitPress();
    checkout::Send("MESS CLR");
    if (k == 2) {
      checkout::Message("MESS 16:", " MOVE THE SIGNAL FROM EXT1 TO EXT2");
      checkout::Send(checkout::PromptWhenReady);
      checkout::WaitPress();
      checkout::Send("ATR LEV:0,COU:DC,SLO:PLUS,SOU:EXT2");
    }

    checkout::RecordStep(k == 1 ? "EXT1 input" : "EXT2 input");
    checkout::Message("MESS 1:", "CHECK TRIG T MOVING ONE DIV AT THE TIME");
    SweepTriggerLevel("A", 0.6f, 0.2f);
    checkout::Send(checkout::PromptContinue);
    checkout::WaitPress();

    // No prompt after LF reject: its screen stays until the next when-ready
    // or main-menu prompt.
    ShowTriggerCouplings("A");
  }

  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitPress();
}

}  // namespace procedures
