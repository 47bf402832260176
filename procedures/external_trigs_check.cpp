#include <cstdint>
#include <string>

#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

namespace {

using app::Message;
using app::Send;

// The level walks in single-precision steps of 0.2 V, one second a step, so
// the operator can follow the trigger point one division at a time. The
// middle step lands a little off 0, as the single sum gives.
void Sweep(float from, float step) {
  for (float V = from; step > 0 ? V <= 0.6f : V >= -0.6f; V = static_cast<float>(static_cast<double>(V) + step)) {
    Send("ATR LEV:" + app::Digits(V));
    platform::Sleep(1);
  }
}

}  // namespace

void ExternalTrigsCheck() {
  Message("MESS CLR,9:", "      *** EXTERNAL TRIGS CHECK ***");
  platform::Sleep(2);
  Send("MESS CLR;CH1 VOL:.2,FIF");
  Send("HOR ASEC:2E-6;ATR SOU:EXT1;VMO CH1");
  Message("MESS CLR,16:", R"(CONNECT LV 215, 50 \4H\&, TO CH1 AND EXT1)");
  Message("MESS 15:", "ADJUST AMPLITUDE TO");
  Message("MESS 14:", "7 DIVISIONS P-P");

  for (int k = 1; k <= 2; ++k) {
    // In the second pass the LF reject screen of EXT1 is still shown here.
    Send(app::PromptWhenReady);
    app::WaitPress();
    Send("MESS CLR");
    if (k == 2) {
      Message("MESS 16:", " MOVE THE SIGNAL FROM EXT1 TO EXT2");
      Send(app::PromptWhenReady);
      app::WaitPress();
      Send("ATR LEV:0,COU:DC,SLO:PLUS,SOU:EXT2");
    }

    Message("MESS 1:", "CHECK TRIG T MOVING ONE DIV AT THE TIME");
    Sweep(-0.6f, 0.2f);
    Send("ATR SLO:MINUS");
    Sweep(0.6f, -0.2f);
    Send(app::PromptContinue);
    app::WaitPress();

    Send("ATR LEV:0,SLO:PLUS");
    Message("MESS CLR,16:", "CHECK TRIG T AT CENTER");
    Message("MESS 15:", "HORIZONTAL LINE");
    Message("MESS 13:", "*** DC ***");
    Send(app::PromptContinue);
    app::WaitPress();

    Send("ATR COU:AC");
    Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
    Message("MESS 15:", "AT CENTER HORIZONTAL LINE");
    Message("MESS 13:", "*** AC ***");
    Send(app::PromptContinue);
    app::WaitPress();

    Send("ATR COU:HFR");
    Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
    Message("MESS 15:", "2 DIVS ABOVE CENTER");
    Message("MESS 14:", "HORIZONTAL LINE");
    Message("MESS 12:", "*** HF REJECT ***");
    Send(app::PromptContinue);
    app::WaitPress();

    // No prompt: the LF reject display stays until the next when-ready or
    // main-menu prompt.
    Send("ATR COU:LFR");
    Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
    Message("MESS 15:", " 3 DIVS BELOW CENTER");
    Message("MESS 14:", "   HORIZONTAL LINE");
    Message("MESS 12:", "     *** LF REJECT ***");
  }

  Send(app::PromptMainMenu);
  app::WaitPress();
}

}  // namespace procedures
