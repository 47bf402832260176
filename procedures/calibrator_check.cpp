#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

// The cursor reading is scaled against the AC 740's standard amplitude of
// 200 mV, then the calibrator signal is measured the same way and must lie
// within 396 to 404 mV.
void CalibratorCheck() {
  using app::Message;
  using app::Send;
  Message("MESS CLR,9:", "    *** CALIBRATOR SIGNAL CHECK ***");
  platform::Sleep(2);
  Message("MESS CLR,16:", "CONNECT AC 740, 200\\;V STANDARD AMPLITUDE");
  Message("MESS 15:", "TO CH1");
  Send(app::PromptWhenReady);
  app::WaitBezel();

  Send("VMO CH1;HOR ASEC:.1E-3;ATR LEV:0.1;CH1 POS:-1");
  Send("MESS CLR;CURS FUN:V.T");
  Send("CURS TPOS:ONE:387,TPOS:TWO:637");
  Send("ACQ MOD:AVG,NUMAV:128");
  app::ShowProgressBar(5, 12, 16, "PLEASE WAIT ");
  // A standard reading of 0 or without a number gives no scale: the value
  // then counts as 0, which fails.
  std::optional<double> standard = app::ReadingOf(app::Ask("CURS?DISP:VAL"));
  std::optional<float> k;
  if (standard && *standard != 0) {
    // A standard reading so small that the scale overflows is no scale
    // either: an infinite scale times a calibrator reading of 0 would pass.
    double scale = static_cast<double>(0.2f) / *standard;
    if (std::fabs(scale) <= FLT_MAX) k = static_cast<float>(scale);
  }
  Send("VMO CH1:OFF;CURS FUN:OFF");

  Message("MESS CLR,16:", "CONNECT THE CALIBRATOR SIGNAL TO CH1");
  Message("MESS 15:", "VIA A X1 PROBE OR APPROPRIATE ADAPTER");
  Send(app::PromptWhenReady);
  app::WaitBezel();
  Send("VMO CH1;HOR ASEC:.5E-3;ATR LEV:0.2;CH1 POS:-2");
  Send("MESS CLR;CURS FUN:V.T");
  Send("CURS TPOS:ONE:462,TPOS:TWO:562");
  app::ShowProgressBar(5, 12, 16, "PLEASE WAIT ");
  std::optional<double> calibrator = app::ReadingOf(app::Ask("CURS?DISP:VAL"));
  const float v = k && calibrator ? static_cast<float>(*calibrator * static_cast<double>(*k)) : 0.0f;
  if (v < 0.396f || v > 0.404f) app::Result(1, 1) = 1;
  Send("VMO CH1:OFF;CURS FUN:OFF;MESS CLR");

  app::Verdict("MESS 10:", "         \\c\\a\\l\\b\\r\\a\\t\\o\\r\\0\\s\\i\\g\\n\\a\\l  ", app::Result(1, 1));
  float millivolts = static_cast<float>(1000.0 * static_cast<double>(v));
  float format = 3.1f;
  Message("MESS 8:", "         CALCULATED: " + app::FormatReading(millivolts, format) + "\\;V");
  Message("MESS 6:", std::string(9, ' ') + "LIMIT: 396.0 - 404.0 \\;V");
  Send(app::PromptMainMenu);
  app::WaitBezel();
}

}  // namespace procedures
