/*
 * Turns the parsed arguments of one setting command into changes of a ScopeSettings. The
 * file-local helpers read one KEY or KEY:VALUE item and write their output only once the value has
 * passed. The command functions match keys, mostly item by item in order, and return false at the
 * first item that is unknown or malformed. Items before it have been written by then, so the
 * settings passed in are usable only after true. ON and OFF are compared exactly, so units must
 * come from ParseUnit, which puts items in upper case.
 */
#include "sim/scope_commands.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace sim {

namespace {

using Item = std::vector<std::string>;

// The keyword that `word` spells, in full and upper case.
std::optional<std::string> Choice(const std::string& word, std::initializer_list<const char*> keywords) {
  // The first match wins, so no two keywords in a list may share an accepted spelling. AUTO and
  // AUTOLevel can stand together: the second needs at least AUTOL, which is already too long for
  // the first.
  for (const char* keyword : keywords) {
    if (Spells(word, keyword)) return Upper(keyword);
  }
  return std::nullopt;
}

// Looks at the first part only; how many parts may follow is checked where the value is read.
bool Key(const Item& item, const char* keyword) { return !item.empty() && Spells(item[0], keyword); }

// KEY:VALUE with VALUE one of `keywords`.
bool ChoiceAt(const Item& item, std::initializer_list<const char*> keywords, std::string& out) {
  if (item.size() != 2) return false;
  std::optional<std::string> value = Choice(item[1], keywords);
  if (!value) return false;
  // HFR is kept as HFREJ, so the settings hold one spelling per choice however the command
  // abbreviated it.
  out = *value;
  return true;
}

bool NumberAt(const Item& item, double& out) {
  if (item.size() != 2) return false;
  std::optional<double> value = DecimalNumber(item[1]);
  if (!value) return false;
  out = *value;
  return true;
}

// Zero and negative values fail. The number goes through a local first, so `out` keeps its old
// value on failure.
bool PositiveAt(const Item& item, double& out) {
  double value = 0;
  if (!NumberAt(item, value) || value <= 0) return false;
  out = value;
  return true;
}

bool WholeNumber(const std::string& text, int low, int high, int& out) {
  std::optional<double> value = DecimalNumber(text);
  // The range is tested while the value is still a double, so the cast below cannot overflow. 256
  // and 2.56E2 both pass; 256.5 does not.
  if (!value || *value != std::floor(*value) || *value < low || *value > high) return false;
  out = static_cast<int>(*value);
  return true;
}

// KEY alone (on), KEY:ON or KEY:OFF.
bool SwitchAt(const Item& item, bool& out) {
  if (item.size() == 1) {
    out = true;
    return true;
  }
  if (item.size() != 2) return false;
  if (item[1] == "ON" || item[1] == "OFF") {
    out = item[1] == "ON";
    return true;
  }
  return false;
}

// A unit whose only argument is one word or number: "PATH OFF", "START 256".
const std::string* SoleWord(const Unit& unit) {
  // A comma or a colon in the arguments gives more than one piece, hence null. The pointer leads
  // into `unit` and lasts only as long as it does.
  if (unit.items.size() != 1 || unit.items[0].size() != 1) return nullptr;
  return &unit.items[0][0];
}

bool SetChannel(int n, const Unit& unit, ScopeSettings& settings) {
  if (unit.items.empty()) return false;
  ChannelSettings& ch = settings.channel[n];
  for (const Item& item : unit.items) {
    // Stays false when no key matches, so an unknown key is refused by the same test as a bad
    // value.
    bool ok = false;
    if (Key(item, "VOLts")) {
      ok = PositiveAt(item, ch.volts_per_div);
    } else if (Key(item, "POSition")) {
      ok = NumberAt(item, ch.position);
    } else if (Key(item, "COUpling")) {
      ok = ChoiceAt(item, {"AC", "DC", "GND"}, ch.coupling);
    } else if (Key(item, "FIFty")) {
      ok = SwitchAt(item, ch.fifty_ohm);
    } else if (Key(item, "INVert")) {
      ok = SwitchAt(item, ch.inverted);
    } else if (Key(item, "VARiable")) {
      // The variable gain control stops at its ends, as the knob does.
      ok = NumberAt(item, ch.variable);
      // VAR:150 is accepted and stores 100. If the number was invalid, the clamp only meets the
      // earlier value and the unit is still refused below.
      ch.variable = std::clamp(ch.variable, 0.0, 100.0);
    }
    if (!ok) return false;
  }
  return true;
}

bool SetTrigger(bool a, const Unit& unit, ScopeSettings& settings) {
  if (unit.items.empty()) return false;
  TriggerSettings& trigger = a ? settings.a_trigger : settings.b_trigger;
  for (const Item& item : unit.items) {
    bool ok = false;
    if (Key(item, "MODe")) {
      // The two triggers share their other keys but not their modes: RUNS is valid for B alone,
      // NOR for A alone.
      ok = a ? ChoiceAt(item, {"AUTO", "AUTOLevel", "NORmal", "SGL"}, trigger.mode)
             : ChoiceAt(item, {"RUNSafter", "TRIgafter"}, trigger.mode);
    } else if (Key(item, "LEVel")) {
      ok = NumberAt(item, trigger.level);
    } else if (Key(item, "SOUrce")) {
      ok = ChoiceAt(item, {"CH1", "CH2", "EXT1", "EXT2", "VERTical", "LINE"}, trigger.source);
    } else if (Key(item, "COUpling")) {
      ok = ChoiceAt(item, {"AC", "DC", "HFRej", "LFRej", "NOISErej"}, trigger.coupling);
    } else if (Key(item, "SLOpe")) {
      ok = ChoiceAt(item, {"PLUs", "MINus"}, trigger.slope);
    } else if (Key(item, "POSition")) {
      ok = NumberAt(item, trigger.position);
    } else if (a && Key(item, "ABSElect")) {
      // Written to the settings as a whole, not to the trigger. In a B unit the key matches
      // nothing and is refused.
      ok = ChoiceAt(item, {"A", "B"}, settings.trigger_select);
    }
    if (!ok) return false;
  }
  return true;
}

// The trace shown first when the selected one goes off.
int FirstDisplayed(const ScopeSettings& settings) {
  // Reads the flags as they stand now, so a trace going off must have its flag cleared before the
  // call.
  if (settings.channel[1].on) return 1;
  if (settings.channel[2].on) return 2;
  if (settings.add_on) return 3;
  return 0;
}

}  // namespace

bool SetChannel1(const Unit& unit, ScopeSettings& settings) { return SetChannel(1, unit, settings); }
bool SetChannel2(const Unit& unit, ScopeSettings& settings) { return SetChannel(2, unit, settings); }
bool SetATrigger(const Unit& unit, ScopeSettings& settings) { return SetTrigger(true, unit, settings); }
bool SetBTrigger(const Unit& unit, ScopeSettings& settings) { return SetTrigger(false, unit, settings); }

bool SetVerticalMode(const Unit& unit, ScopeSettings& settings) {
  if (unit.items.empty()) return false;
  for (const Item& item : unit.items) {
    // item[0] exists even for an empty item, because ParseUnit's splitting yields at least one
    // piece.
    std::optional<std::string> trace = Choice(item[0], {"CH1", "CH2", "ADD"});
    bool on = false;
    if (!trace || !SwitchAt(item, on)) return false;
    int n = *trace == "CH1" ? 1 : *trace == "CH2" ? 2 : 3;
    if (n == 3) {
      settings.add_on = on;
    } else {
      settings.channel[n].on = on;
    }
    // The trace last switched on is the selected one, as on the front panel.
    if (on) {
      settings.selected = n;
    } else if (settings.selected == n) {
      // With both channels on and CH1 selected, CH1:OFF moves the selection to 2; CH2:OFF after it
      // gives 3 if the sum is on, else 0. Switching off a trace that is not selected leaves the
      // selection alone.
      settings.selected = FirstDisplayed(settings);
    }
  }
  return true;
}

bool SetHorizontal(const Unit& unit, ScopeSettings& settings) {
  if (unit.items.empty()) return false;
  for (const Item& item : unit.items) {
    bool ok = false;
    if (Key(item, "ASEc")) {
      ok = PositiveAt(item, settings.a_seconds_per_div);
    } else if (Key(item, "BSEc")) {
      ok = PositiveAt(item, settings.b_seconds_per_div);
    } else if (Key(item, "POSition")) {
      // May be zero or negative, unlike the two sweep scales above.
      ok = NumberAt(item, settings.horizontal_position);
    } else if (Key(item, "MODe")) {
      ok = ChoiceAt(item, {"ASWeep", "BSWeep", "XCHop"}, settings.horizontal_mode);
    }
    if (!ok) return false;
  }
  return true;
}

bool SetAcquisition(const Unit& unit, ScopeSettings& settings) {
  if (unit.items.empty()) return false;
  for (const Item& item : unit.items) {
    bool ok = false;
    if (Key(item, "MODe")) {
      ok = ChoiceAt(item, {"NORmal", "AVG", "ENVelope"}, settings.acquisition_mode);
    } else if (Key(item, "NUMAVg")) {
      // WholeNumber sees only the text, so the size is tested first; a bare NUMAV has no item[1].
      ok = item.size() == 2 && WholeNumber(item[1], 1, 1024, settings.averages);
    } else if (Key(item, "REPetitive")) {
      ok = SwitchAt(item, settings.repetitive);
    }
    if (!ok) return false;
  }
  return true;
}

bool SetDataSource(const Unit& unit, ScopeSettings& settings) {
  return unit.items.size() == 1 && Key(unit.items[0], "SOUrce") &&
         ChoiceAt(unit.items[0], {"CH1", "CH2", "ADD"}, settings.data_source);
}

bool SetRecordStart(const Unit& unit, ScopeSettings& settings) {
  const std::string* word = SoleWord(unit);
  // Both ends of the range are valid record points. A null word ends the test before it is
  // dereferenced.
  return word && WholeNumber(*word, 0, 1023, settings.record_start);
}

bool SetRecordStop(const Unit& unit, ScopeSettings& settings) {
  const std::string* word = SoleWord(unit);
  return word && WholeNumber(*word, 0, 1023, settings.record_stop);
}

bool SetDelayTime(const Unit& unit, ScopeSettings& settings) {
  if (unit.items.empty()) return false;
  for (const Item& item : unit.items) {
    bool ok = false;
    if (Key(item, "DELTa")) {
      ok = SwitchAt(item, settings.delta_delay);
    } else if (Key(item, "DLY1")) {
      ok = NumberAt(item, settings.delay1);
    } else if (Key(item, "DLY2")) {
      ok = NumberAt(item, settings.delay2);
    }
    if (!ok) return false;
  }
  return true;
}

bool SetTestType(const Unit& unit, ScopeSettings& settings) {
  const std::string* word = SoleWord(unit);
  // SELFC is the shortest form accepted; the full word is what gets stored.
  if (!word || !Spells(*word, "SELFCal")) return false;
  settings.test_type = "SELFCAL";
  return true;
}

bool SetIntensity(const Unit& unit, ScopeSettings& settings) {
  return unit.items.size() == 1 && unit.items[0].size() == 2 && Key(unit.items[0], "REAdout") &&
         WholeNumber(unit.items[0][1], 0, 100, settings.readout_intensity);
}

bool SetPath(const Unit& unit, ScopeSettings& settings) {
  const std::string* word = SoleWord(unit);
  if (!word || (*word != "ON" && *word != "OFF")) return false;
  settings.path = *word == "ON";
  return true;
}

bool SetUserRequests(const Unit& unit, ScopeSettings& settings) {
  // USE alone means on. PATH has no such form: without a word SoleWord gives null and the unit is
  // refused.
  if (unit.items.empty()) {
    settings.user_requests = true;
    return true;
  }
  const std::string* word = SoleWord(unit);
  if (!word || (*word != "ON" && *word != "OFF")) return false;
  settings.user_requests = *word == "ON";
  return true;
}

bool SetCursor(const Unit& unit, ScopeSettings& settings, bool& new_reference) {
  new_reference = false;
  if (unit.items.empty()) return false;
  for (const Item& item : unit.items) {
    bool ok = false;
    if (Key(item, "FUNction")) {
      ok = ChoiceAt(item, {"OFF", "V.T", "VOLts", "TIMe"}, settings.cursor_function);
    } else if (Key(item, "UNIts")) {
      // The unit sits one level deeper than other values, as in UNI:VOL:PERC, so ChoiceAt, which
      // wants two parts, does not fit.
      if (item.size() == 3 && Spells(item[1], "VOLts")) {
        std::optional<std::string> unit_name = Choice(item[2], {"PERCent", "BASe"});
        ok = unit_name.has_value();
        if (ok) settings.cursor_percent = *unit_name == "PERCENT";
      }
    } else if (Key(item, "TPOsition")) {
      if (item.size() == 3) {
        std::optional<std::string> which = Choice(item[1], {"ONE", "TWO"});
        // TPO:TWO:768 sets cursor_time[1]. The test of `which` must come first, since the index
        // dereferences it.
        ok = which && WholeNumber(item[2], 0, 1023, settings.cursor_time[*which == "ONE" ? 0 : 1]);
      }
    } else if (Key(item, "NEWRef")) {
      ok = item.size() == 1;
      new_reference = true;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace sim
