#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

using app::Message;
using app::Send;
using app::WaitBezel;

void SampleSkewCheck() {
  // The K933S, K935B, K937S and K962 are checked by their service manual's
  // own procedure.
  if (app::ModelIndex == 3 || app::ModelIndex > 4) {
    Message("BELL;MESS CLR,9:", "   THIS TEST NOT APPLICABLE TO " + app::ModelName);
    Message("MESS 7:", "        CHECK THE SERVICE MANUAL");
    Message("MESS 6:", "        FOR THE CORRECT PROCEDURE");
    Send(app::PromptMainMenu);
    WaitBezel();
    return;
  }
  const std::string frequency = app::ModelIndex < 3 ? "1" : "2";

  Message("MESS CLR,9:", "    *** SAMPLE SKEW CHECK/ADJUST ***");
  platform::Sleep(2);
  Send("VMO CH1;CH1 FIF;CH2 FIF;HOR ASEC:1E-5");

  Message("MESS CLR,16:", R"(CONNECT LV 215, 50 \4H\&, TO CH1 AND CH2)");
  Message("MESS 15:", "ADJUST AMPLITUDE FOR 3 DIVISIONS P-P");
  Send(app::PromptWhenReady);
  WaitBezel();

  Message("MESS CLR,16:", "CHANGE FREQUENCY TO " + frequency + R"(00 MH\&)");
  Message("MESS 3:", " NOTE THAT SIGNALS WILL APPEAR UNSTABLE");
  Send(app::PromptWhenReady);
  WaitBezel();

  Send("VMO CH2;CH1 POS:1.5;CH2 POS:-1.5 ;HOR ASEC:0.5E-6");
  Send("MESS CLR");
  Message("MESS 16:", "ADJUST FREQ FOR 2 CYCLES OVER THE SCREEN");
  Message("MESS 15:", "CHECK/ADJUST SAM SKEW FOR MIN NOISE");
  // The operator adjusts, then presses any bezel button.
  Send(app::PromptMainMenu);
  WaitBezel();
}

}  // namespace procedures
