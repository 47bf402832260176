#include <string>

#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "platform/console.h"
#include "procedures/procedures.h"
#include "procedures/trigger_screens.h"

namespace procedures {

// The operator watches the trigger point indicator; nothing is measured here.
void TriggerCheck(int16_t Button) {
  const std::string T(1, static_cast<char>(Button + 64));
  const std::string channel = app::Digits(Button);

  app::Message("MESS CLR,9:", "         *** " + T + "-TRIGGER CHECK ***");
  platform::Sleep(2);
  app::Send("CH1 VOL:.05,FIF;CH2 VOL:.05,FIF");
  if (Button == 1) {
    app::Send("VMO CH1;HOR ASEC:2E-6");
  } else {
    app::Send("VMO CH2;HOR ASEC:5E-6,BSEC:2E-6,MODE:BSW");
    app::Send("DLYT DLY1:10E-6;BTR MOD:TRI,SOU:CH2;ATR ABSE:B;MESS CLR");
  }
  app::Message("MESS CLR,16:", "CONNECT LV 215, 50 \\4H\\&, TO CH" + channel);
  app::Message("MESS 15:", "ADJUST AMPLITUDE TO");
  app::Message("MESS 14:", "7 DIVISIONS P-P");
  app::Send(app::PromptWhenReady);
  app::WaitPress();

  // A sweep from -0.15 passes -7.450581E-09 where 0 was meant.
  app::Message("MESS CLR,1:", "CHECK TRIG T MOVING ONE DIV AT THE TIME");
  SweepTriggerLevel(T, 0.15f, 0.05f);
  app::Send(app::PromptContinue);
  app::WaitPress();

  // The coupling stays at LF reject; the menu's title screen sets the panel back.
  ShowTriggerCouplings(T);
  app::Send(app::PromptMainMenu);
  app::WaitPress();
}

}  // namespace procedures
