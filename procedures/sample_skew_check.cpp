/*
 * Guides the operator through the sample skew adjustment in three screens, each ended by a bezel
 * press. Nothing is read back, so the operator's eye on the trace is the only judge. Models that
 * the procedure does not fit are told so and leave before a step is recorded.
 */
#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/record_reading.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

void SampleSkewCheck() {
  // The K933S, K935B, K937S and K962 are checked by their service manual's
  // own procedure.
  if (checkout::ModelIndex == 3 || checkout::ModelIndex > 4) {
    checkout::Message("BELL;MESS CLR,9:", "   THIS TEST NOT APPLICABLE TO " + checkout::ModelName);
    checkout::Message("MESS 7:", "        CHECK THE SERVICE MANUAL");
    checkout::Message("MESS 6:", "        FOR THE CORRECT PROCEDURE");
    checkout::Send(checkout::PromptMainMenu);
    checkout::WaitBezel();
    return;
  }
  // Index 3 and those above 4 have returned by now. An index below 3 gives "1", so the record and
  // the screen read 100 MHz, and 4 gives "2" for 200 MHz.
  const std::string frequency = checkout::ModelIndex < 3 ? "1" : "2";

  checkout::Message("MESS CLR,9:", "    *** SAMPLE SKEW CHECK/ADJUST ***");
  platform::Sleep(2);
  checkout::Send("VMO CH1;CH1 FIF;CH2 FIF;HOR ASEC:1E-5");

  checkout::RecordStep("3 divisions at 50 kHz");
  checkout::Message("MESS CLR,16:", R"(CONNECT LV 215, 50 \4H\&, TO CH1 AND CH2)");
  checkout::Message("MESS 15:", "ADJUST AMPLITUDE FOR 3 DIVISIONS P-P");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();

  checkout::RecordStep("frequency raised to " + frequency + "00 MHz");
  checkout::Message("MESS CLR,16:", "CHANGE FREQUENCY TO " + frequency + R"(00 MH\&)");
  checkout::Message("MESS 3:", " NOTE THAT SIGNALS WILL APPEAR UNSTABLE");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();

  checkout::RecordStep("sample skew for minimum noise");
  checkout::Send("VMO CH2;CH1 POS:1.5;CH2 POS:-1.5 ;HOR ASEC:0.5E-6");
  checkout::Send("MESS CLR");
  checkout::Message("MESS 16:", "ADJUST FREQ FOR 2 CYCLES OVER THE SCREEN");
  checkout::Message("MESS 15:", "CHECK/ADJUST SAM SKEW FOR MIN NOISE");
  // The operator adjusts, then presses any bezel button.
  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitBezel();
}

}  // namespace procedures
