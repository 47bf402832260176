#pragma once
// What the simulated K9XX oscilloscope has been told to do: the front-panel
// settings that the checkout's commands change, as they stand after INIT
// PANEL when default-constructed. The measurement model answers from these;
// a front panel shows them.
#include <array>
#include <string>

namespace sim {

struct ChannelSettings {
  bool on = false;              // displayed (VMO)
  double volts_per_div = 0.1;   // VOL
  double position = 0;          // POS, divisions from the centre line
  std::string coupling = "DC";  // COU: AC, DC, GND
  bool fifty_ohm = false;       // FIF
  bool inverted = false;        // INV
  double variable = 0;          // VAR: 0 (calibrated) to 100

  bool operator==(const ChannelSettings&) const = default;
};

struct TriggerSettings {
  std::string mode = "AUTO";    // A: AUTO, AUTOLEVEL, NORMAL, SGL; B: RUNSAFTER, TRIGAFTER
  double level = 0;             // LEV, volts
  std::string source = "CH1";   // SOU: CH1, CH2, EXT1, EXT2, VERTICAL, LINE
  std::string coupling = "DC";  // COU: AC, DC, HFREJ, LFREJ, NOISEREJ
  std::string slope = "PLUS";   // SLO: PLUS, MINUS
  double position = 0;          // POS (B trigger position in the record)

  bool operator==(const TriggerSettings&) const = default;
};

struct ScopeSettings {
  ScopeSettings() {
    channel[1].on = true;
    b_trigger.mode = "RUNSAFTER";
  }

  // Channels 1 and 2 at [1] and [2]; [0] is unused.
  std::array<ChannelSettings, 3> channel{};
  bool add_on = false;  // VMO ADD: the sum of the channels
  // The trace that the cursors and their readout follow: the channel last
  // switched on (3 for ADD); 0 when no trace is displayed.
  int selected = 1;

  double a_seconds_per_div = 1e-3;         // HOR ASEC
  double b_seconds_per_div = 1e-3;         // HOR BSEC
  double horizontal_position = 512;        // HOR POS, record point at the screen's left
  std::string horizontal_mode = "ASWEEP";  // HOR MOD: ASWEEP, BSWEEP, XCHOP

  TriggerSettings a_trigger{};
  TriggerSettings b_trigger{};
  std::string trigger_select = "A";  // ATR ABSE: which trigger the panel's knobs set

  std::string acquisition_mode = "NORMAL";  // ACQ MOD: NORMAL, AVG, ENVELOPE
  int averages = 32;                        // ACQ NUMAV
  bool repetitive = false;                  // ACQ REP

  std::string data_source = "CH1";  // DAT SOU: CH1, CH2, ADD
  int record_start = 0;             // START
  int record_stop = 1023;           // STOP

  std::string cursor_function = "OFF";         // CURS FUN: OFF, V.T, VOLTS, TIME
  bool cursor_percent = false;                 // CURS UNI:VOL:PERC (else VOL:BASE)
  std::array<int, 2> cursor_time{{256, 768}};  // CURS TPOS:ONE, TPOS:TWO
  // CURS NEWR: the reading that the percent readout calls 100 %, and the
  // position of the trace then; 0 volts: no reference taken (5 divisions).
  double cursor_reference = 0;
  double reference_position = 0;

  bool delta_delay = false;  // DLYT DELT
  double delay1 = 0;         // DLYT DLY1, seconds
  double delay2 = 0;         // DLYT DLY2

  std::string test_type;       // TESTT, run by EXE
  int readout_intensity = 50;  // INTENSI REA, percent
  bool path = true;            // PATH
  bool user_requests = false;  // USE

  bool operator==(const ScopeSettings&) const = default;
};

}  // namespace sim
