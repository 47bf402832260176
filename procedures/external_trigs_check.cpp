#include <string>

#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "app/record_reading.h"
#include "platform/console.h"
#include "procedures/procedures.h"
#include "procedures/trigger_screens.h"

namespace procedures {

// The A trigger from EXT1, then from EXT2, through the same sweep and couplings.
void ExternalTrigsCheck() {
  app::Message("MESS CLR,9:", "      *** EXTERNAL TRIGS CHECK ***");
  platform::Sleep(2);
  app::Send("MESS CLR;CH1 VOL:.2,FIF");
  app::Send("HOR ASEC:2E-6;ATR SOU:EXT1;VMO CH1");
  app::Message("MESS CLR,16:", R"(CONNECT LV 215, 50 \4H\&, TO CH1 AND EXT1)");
  app::Message("MESS 15:", "ADJUST AMPLITUDE TO");
  app::Message("MESS 14:", "7 DIVISIONS P-P");

  for (int k = 1; k <= 2; ++k) {
    // In the second pass the LF reject screen of EXT1 is still shown here.
    app::Send(app::PromptWhenReady);
    app::WaitPress();
    app::Send("MESS CLR");
    if (k == 2) {
      app::Message("MESS 16:", " MOVE THE SIGNAL FROM EXT1 TO EXT2");
      app::Send(app::PromptWhenReady);
      app::WaitPress();
      app::Send("ATR LEV:0,COU:DC,SLO:PLUS,SOU:EXT2");
    }

    app::RecordStep(k == 1 ? "EXT1 input" : "EXT2 input");
    app::Message("MESS 1:", "CHECK TRIG T MOVING ONE DIV AT THE TIME");
    SweepTriggerLevel("A", 0.6f, 0.2f);
    app::Send(app::PromptContinue);
    app::WaitPress();

    // No prompt after LF reject: its screen stays until the next when-ready
    // or main-menu prompt.
    ShowTriggerCouplings("A");
  }

  app::Send(app::PromptMainMenu);
  app::WaitPress();
}

}  // namespace procedures
