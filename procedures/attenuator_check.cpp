#include <cstdint>
#include <string>

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/record_reading.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

// An adjustment aid without a result: the channel's volts/div setting flips
// between 0.05 and 0.1 about once a second while the operator trims the
// attenuator compensation, until a press ends that channel.
void AttenuatorCheck() {
  checkout::Message("MESS CLR,9:", "    *** ATTENUATOR CHECK/ADJUST ***");
  platform::Sleep(2);
  checkout::Send("VMO CH1;HOR ASEC:1E-4;ATR LEV:-0.05;CH1 POS:2");
  checkout::Message("MESS CLR,16:", "CONNECT AC 740, HI AMP, 1 \\4H\\&, TO CH1");
  checkout::Message("MESS 15:", "THRU A 50\\J X5 ATT+TERM+15\\>F NORMALIZER");
  checkout::Message("MESS 14:", "ADJUST AMPLITUDE TO A 5 DIVISION DISPLAY");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();
  checkout::Message("MESS CLR,1:", "     PRESS ANY BEZEL BUTTON FOR CH2");

  int16_t event = 0;
  for (int16_t channel = 1; channel <= 2; ++channel) {
    const std::string CH = "CH" + checkout::Digits(channel);
    // Takes away the press that ended the last wait.
    checkout::ReadEvent(event);
    checkout::RecordStep(CH + " attenuator compensation");
    checkout::Message("MESS 9:", "    CHECK/ADJUST ATTENUATOR COMP FOR");
    checkout::Message("MESS 8:", "        EQUAL UPPER FRONT CORNER");
    do {
      checkout::Send(CH + " VOL:0.05");
      platform::Sleep(1);
      checkout::ReadEvent(event);
      // Only "no event" (below 0) goes on to 0.1; an event value of 0 starts
      // the next round at 0.05.
      if (event < 0) {
        checkout::Send(CH + " VOL:0.1");
        platform::Sleep(1);
        checkout::ReadEvent(event);
      }
    } while (event <= 0);

    if (channel == 1) {
      checkout::Send("VMO CH1:OFF,CH2;CH2 POS:2");
      checkout::Message("MESS CLR,9:", "           MOVE SIGNAL TO CH2");
      checkout::Send(checkout::PromptWhenReady);
      checkout::WaitBezel();
      checkout::Send(checkout::PromptMainMenu);
    }
  }
}

}  // namespace procedures
