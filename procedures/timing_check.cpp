/*
 * Steps the sweep through six speeds, 1E-3 to 1E-8 s/div, and at each has the operator set
 * matching time markers and look for one per division. Each pass first puts the channel, the
 * trigger levels and the sweep mode back, because the pass before may have left the instrument in
 * B sweep or delayed sweep. Within a pass the A sweep comes first, then the B sweep, then in the
 * slower passes the delayed sweep.
 */
#include <string>

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/record_reading.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

// The operator judges the markers on the screen; nothing is measured here.
void TimingCheck() {
  checkout::Message("MESS CLR,9:", "          *** TIMING CHECK ***");
  platform::Sleep(2);
  checkout::Send("CH1 VOL:5E-1,POS:-1.36,FIF;ATR MOD:NORM");

  for (float k = 1; k <= 6; k = static_cast<float>(k + 1.0)) {
    const std::string a_time = "HOR ASEC:1E-" + checkout::Digits(static_cast<float>(k + 2.0)) + ",";
    const std::string b_time = "BSEC:1E-" + checkout::Digits(static_cast<float>(k + 2.0));
    const std::string delayed_b_time = "BSEC:5E-" + checkout::Digits(static_cast<float>(k + 5.0));
    const std::string delay1 = ";DLYT DLY1:1E-" + checkout::Digits(static_cast<float>(k + 2.0));
    // At k = 1 the delays are 1E-3 and 1.096E-2 s, 9.96 ms apart. That is 40 us short of ten 1 ms
    // markers, and 40 us at 5E-6 s/div are the 8 divisions that the delayed screen asks for.
    const std::string delay2 = ",DLY2:1.096E-" + checkout::Digits(static_cast<float>(k + 1.0));

    const std::string seconds = "1E-" + checkout::Digits(static_cast<float>(k + 2.0)) + " s/div";
    checkout::RecordStep("A sweep at " + seconds);
    checkout::Send("VMO CH1:OFF;ATR LEV:-.5;BTR LEV:-.5");
    checkout::Send("HOR POS:512,MOD:ASW;BTR POS:16;DLYT DELT:OFF");
    checkout::Send(a_time + b_time + ";MESS CLR");
    if (k == 1) {
      checkout::Message("MESS 16:", "CONNECT TIMEMARK GENERATOR TO CH1");
      checkout::Message("MESS 15:", "SET TIMEMARKERS TO 1 \\;S");
    } else {
      // Markers of 100, 10 and 1 us, then 100 and 10 ns.
      const int zeros = k < 5 ? static_cast<int>(4 - k) : static_cast<int>(7 - k);
      // At k = 4 no zeros are left, so the unit changes at 5, where the count starts again at 7 -
      // 5 = 2.
      const std::string unit = k < 5 ? " \\<S" : " \\=S";
      checkout::Message("MESS 9:", "       CHANGE TIMEMARKERS TO 1" + std::string(zeros, '0') + unit);
    }
    checkout::Send(checkout::PromptWhenReady);
    checkout::WaitBezel();

    checkout::Send("MESS CLR;VMO CH1;ATR LEV:.5");
    // Sent once and not taken back in the loop, so it also holds for passes 5 and 6.
    if (k == 4) checkout::Send("ACQ REP");
    checkout::Message("MESS CLR,16:", "    CHECK FOR 1 MARKER PER DIVISION");
    checkout::Message("MESS 14:", "            *** A-SWEEP ***");

    // The K933S has no B sweep.
    if (checkout::ModelIndex != 3) {
      checkout::Send(checkout::PromptContinue);
      checkout::WaitBezel();
      checkout::RecordStep("B sweep at " + seconds);
      checkout::Send("HOR MOD:BSW;BTR LEV:.5,MOD:TRI");
      checkout::Message("MESS CLR,16:", "    CHECK FOR 1 MARKER PER DIVISION");
      checkout::Message("MESS 14:", "            *** B-SWEEP ***");
      if (k <= 4) {
        checkout::Send(checkout::PromptContinue);
        checkout::WaitBezel();
        checkout::RecordStep("delayed sweep at " + seconds);
        checkout::Send("HOR " + delayed_b_time + ",POS:456;BTR POS:8,MODE:RUNS;DLYT DELT");
        checkout::Send(delay1 + delay2);
        checkout::Message("MESS CLR,16:", "    CHECK FOR 8 DIV BETWEEN MARKERS");
      }
    }
    // The last pass needs no prompt of its own: the main menu prompt after the loop ends its
    // screen.
    if (k < 6) {
      checkout::Send(checkout::PromptContinue);
      checkout::WaitBezel();
    }
  }

  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitBezel();
}

}  // namespace procedures
