/*
 * Guides the operator through the skew check in three screens, or shows a refusal on models it
 * does not cover. The amplitude is set at 50 kHz, then the frequency is raised, and last both
 * channels are shown for the adjustment. No reading is taken; only the steps are recorded.
 */
#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "app/record_reading.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

void SampleSkewCheck() {
  // The K933S, K935B, K937S and K962 are checked by their service manual's
  // own procedure.
  if (app::ModelIndex == 3 || app::ModelIndex > 4) {
    app::Message("BELL;MESS CLR,9:", "   THIS TEST NOT APPLICABLE TO " + app::ModelName);
    app::Message("MESS 7:", "        CHECK THE SERVICE MANUAL");
    app::Message("MESS 6:", "        FOR THE CORRECT PROCEDURE");
    app::Send(app::PromptMainMenu);
    app::WaitBezel();
    return;
  }
  // Only index 4 and those below 3 get this far. The digit goes before "00", so index 4 is told
  // 200 MHz.
  const std::string frequency = app::ModelIndex < 3 ? "1" : "2";

  app::Message("MESS CLR,9:", "    *** SAMPLE SKEW CHECK/ADJUST ***");
  platform::Sleep(2);
  app::Send("VMO CH1;CH1 FIF;CH2 FIF;HOR ASEC:1E-5");

  app::RecordStep("3 divisions at 50 kHz");
  app::Message("MESS CLR,16:", R"(CONNECT LV 215, 50 \4H\&, TO CH1 AND CH2)");
  app::Message("MESS 15:", "ADJUST AMPLITUDE FOR 3 DIVISIONS P-P");
  app::Send(app::PromptWhenReady);
  app::WaitBezel();

  app::RecordStep("frequency raised to " + frequency + "00 MHz");
  app::Message("MESS CLR,16:", "CHANGE FREQUENCY TO " + frequency + R"(00 MH\&)");
  app::Message("MESS 3:", " NOTE THAT SIGNALS WILL APPEAR UNSTABLE");
  app::Send(app::PromptWhenReady);
  app::WaitBezel();

  app::RecordStep("sample skew for minimum noise");
  // At 0.5 us a division, 100 MHz makes 50 cycles a division, so the two cycles asked for are an
  // alias of the sampled signal.
  app::Send("VMO CH2;CH1 POS:1.5;CH2 POS:-1.5 ;HOR ASEC:0.5E-6");
  app::Send("MESS CLR");
  app::Message("MESS 16:", "ADJUST FREQ FOR 2 CYCLES OVER THE SCREEN");
  app::Message("MESS 15:", "CHECK/ADJUST SAM SKEW FOR MIN NOISE");
  // The operator adjusts, then presses any bezel button.
  app::Send(app::PromptMainMenu);
  app::WaitBezel();
}

}  // namespace procedures
