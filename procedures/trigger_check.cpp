#include <string>

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "platform/console.h"
#include "procedures/procedures.h"
#include "procedures/trigger_screens.h"

namespace procedures {

// The operator watches the trigger point indicator; nothing is measured here.
void TriggerCheck(int16_t Button) {
  const std::string T(1, static_cast<char>(Button + 64));
  const std::string channel = checkout::Digits(Button);

  checkout::Message("MESS CLR,9:", "         *** " + T + "-TRIGGER CHECK ***");
  platform::Sleep(2);
  checkout::Send("CH1 VOL:.05,FIF;CH2 VOL:.05,FIF");
  if (Button == 1) {
    checkout::Send("VMO CH1;HOR ASEC:2E-6");
  } else {
    checkout::Send("VMO CH2;HOR ASEC:5E-6,BSEC:2E-6,MODE:BSW");
    checkout::Send("DLYT DLY1:10E-6;BTR MOD:TRI,SOU:CH2;ATR ABSE:B;MESS CLR");
  }
  checkout::Message("MESS CLR,16:", "CONNECT LV 215, 50 \\4H\\&, TO CH" + channel);
  checkout::Message("MESS 15:", "ADJUST AMPLITUDE TO");
  checkout::Message("MESS 14:", "7 DIVISIONS P-P");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitPress();

  // A sweep from -0.15 passes -7.450581E-09 where 0 was meant.
  checkout::Message("MESS CLR,1:", "CHECK TRIG T MOVING ONE DIV AT THE TIME");
  SweepTriggerLevel(T, 0.15f, 0.05f);
  checkout::Send(checkout::PromptContinue);
  checkout::WaitPress();

  // The coupling stays at LF reject; the menu's title screen sets the panel back.
  ShowTriggerCouplings(T);
  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitPress();
}

}  // namespace procedures
