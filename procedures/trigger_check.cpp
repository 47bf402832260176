#include <string>

#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

namespace {

}  // namespace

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

  // The level is a single-precision sum, so the steps drift off the round
  // values (-7.450581E-09 where 0 was meant); the instrument gets them so.
  app::Message("MESS CLR,1:", "CHECK TRIG T MOVING ONE DIV AT THE TIME");
  const float step = 0.05f;
  for (float V = -0.15f; V <= 0.15f; V = static_cast<float>(static_cast<double>(V) + step)) {
    app::Send(T + "TR LEV:" + app::Digits(V));
    platform::Sleep(1);
  }
  app::Send(T + "TR SLO:MINUS");
  for (float V = 0.15f; V >= -0.15f; V = static_cast<float>(static_cast<double>(V) - step)) {
    app::Send(T + "TR LEV:" + app::Digits(V));
    platform::Sleep(1);
  }
  app::Send(app::PromptContinue);
  app::WaitPress();

  app::Send(T + "TR LEV:0,SLO:PLUS");
  app::Message("MESS CLR,16:", "CHECK TRIG T AT CENTER");
  app::Message("MESS 15:", "HORIZONTAL LINE");
  app::Message("MESS 13:", "*** DC ***");
  app::Send(app::PromptContinue);
  app::WaitPress();

  app::Send(T + "TR COU:AC");
  app::Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
  app::Message("MESS 15:", "AT CENTER HORIZONTAL LINE");
  app::Message("MESS 13:", "*** AC ***");
  app::Send(app::PromptContinue);
  app::WaitPress();

  app::Send(T + "TR COU:HFR");
  app::Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
  app::Message("MESS 15:", "2 DIVS ABOVE CENTER");
  app::Message("MESS 14:", "HORIZONTAL LINE");
  app::Message("MESS 12:", "*** HF REJECT ***");
  app::Send(app::PromptContinue);
  app::WaitPress();

  // The coupling stays at LF reject; the menu's title screen sets the panel back.
  app::Send(T + "TR COU:LFR");
  app::Message("MESS CLR,16:", "CHECK TRIGGER T APPROXIMATELY");
  app::Message("MESS 15:", " 3 DIVS BELOW CENTER");
  app::Message("MESS 14:", "   HORIZONTAL LINE");
  app::Message("MESS 12:", "     *** LF REJECT ***");
  app::Send(app::PromptMainMenu);
  app::WaitPress();
}

}  // namespace procedures
