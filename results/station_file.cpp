/*
 * Turns the station's TOML file into a checked StationFile and answers questions about its
 * contents and about the defaults around it. ReadStationFile reads the text, parses it, then takes
 * the sections through a Checker, which refuses unknown keys and unusable values by throwing
 * StationFileError with the file and line. The first fault ends the reading, so a caller never
 * gets a half-filled StationFile. Dates are kept as zero-padded ISO text, and both the check of a
 * register entry and StateOn compare them as plain strings.
 */
#include "results/station_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <toml++/toml.h>

#include "platform/input_file.h"
#include "platform/visible_text.h"

namespace results {

namespace {

// A station file is a page of settings; anything larger is not one.
constexpr std::size_t kMaxStationFile = 1 << 20;
// Names and serials go into every record; past this they are not names.
constexpr std::size_t kMaxText = 64;

std::string ReadWhole(const std::string& path) {
  static const platform::InputKind kStationFile{"station file", false, kMaxStationFile, 0};
  try {
    return platform::ReadInputFile(path, kStationFile);
  } catch (const platform::InputFileError& e) {
    // Rethrown so that callers meet one type, whether the file could not be read, parsed or
    // accepted.
    throw StationFileError(e.what());
  }
}

// Keeps a reference to the path, so it must not outlive the string it was made from.
struct Checker {
  const std::string& path;

  // Reports the line where `node` begins. Because it does not return, callers may use a pointer
  // straight after testing it for null.
  [[noreturn]] void Fail(const toml::node& node, const std::string& reason) const {
    throw StationFileError(path + ":" + std::to_string(node.source().begin.line) + ": " +
                           platform::VisibleMessage(reason));
  }

  // A misspelt key is an error rather than a setting silently lost. The set is sorted, so the
  // root's keys are listed as "centre, standard, station".
  void OnlyKeys(const toml::table& table, const std::string& where, const std::set<std::string>& keys) const {
    for (const auto& [key, node] : table) {
      if (!keys.count(std::string(key.str()))) {
        std::string known;
        for (const std::string& k : keys) known += (known.empty() ? "" : ", ") + k;
        Fail(node, "unknown key " + std::string(key.str()) + " in " + where + " (known: " + known + ")");
      }
    }
  }

  // A missing key has no line of its own, so `owner`, the table around it, gives the line to
  // report. An optional key that is absent and one set to "" both come back as "".
  std::string Text(const toml::table& table, const std::string& key, bool required, const toml::node& owner,
                   std::size_t limit = kMaxText) const {
    const toml::node* node = table.get(key);
    if (!node) {
      if (required) Fail(owner, key + " is missing");
      return "";
    }
    const auto* text = node->as_string();
    if (!text) Fail(*node, key + " must be a text in quotes");
    const std::string& value = text->get();
    if (value.size() > limit) Fail(*node, key + " is longer than " + std::to_string(limit) + " characters");
    // Read as unsigned: where char is signed, the bytes of UTF-8 letters would be negative and
    // pass for control characters.
    for (unsigned char c : value) {
      // A line break is let through where the caller raised the limit above kMaxText, as for the
      // address with 1000; a serial, with the default 64, refuses it. A tab is refused in both.
      if (c < 0x20 && !(limit > kMaxText && c == '\n')) Fail(*node, key + " holds a control character");
      if (c == 0x7F) Fail(*node, key + " holds a control character");
    }
    if (required && value.empty()) Fail(*node, key + " is empty");
    return value;
  }

  std::string Date(const toml::table& table, const std::string& key, bool required, const toml::node& owner) const {
    const toml::node* node = table.get(key);
    if (!node) {
      if (required) Fail(owner, key + " is missing");
      return "";
    }
    // A quoted date is a string and a date with a time is a type of its own, so neither passes
    // here.
    const auto* date = node->as_date();
    if (!date) Fail(*node, key + " must be a date written as 2027-06-01, without quotes");
    const toml::date& d = date->get();
    char text[16];
    // The padding makes text order equal date order: "2027-06-01" sorts before "2027-10-01", while
    // "2027-6-1" would sort after it.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(d.year), static_cast<unsigned>(d.month),
                  static_cast<unsigned>(d.day));
    return text;
  }

  // nullptr means that the section is absent, which is allowed; the caller then leaves its fields
  // empty.
  const toml::table* Table(const toml::table& root, const std::string& key) const {
    const toml::node* node = root.get(key);
    if (!node) return nullptr;
    const auto* table = node->as_table();
    if (!table) Fail(*node, key + " must be a table: [" + key + "]");
    return table;
  }
};

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "conf/station.toml" gives "conf", "station.toml" gives ".", and "/station.toml" gives "/"
  // rather than an empty text.
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

const std::vector<std::string>& KnownStandardTypes() {
  static const std::vector<std::string> types = {"AC 740", "LV 215", "LV 260"};
  return types;
}

StationFile ReadStationFile(const std::string& path) {
  const std::string text = ReadWhole(path);
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    throw StationFileError(path + ":" + std::to_string(e.source().begin.line) + ": " +
                           platform::VisibleMessage(e.description()));
  }
  const Checker check{path};
  check.OnlyKeys(root, "the file", {"centre", "station", "standard"});
  StationFile station;
  station.path = path;
  if (const toml::table* centre = check.Table(root, "centre")) {
    check.OnlyKeys(*centre, "[centre]", {"name", "address", "logo"});
    station.centre_name = check.Text(*centre, "name", true, *centre, 200);
    station.centre_address = check.Text(*centre, "address", false, *centre, 1000);
    const std::string logo = check.Text(*centre, "logo", false, *centre, 4096);
    if (!logo.empty()) {
      // A relative logo is looked up beside the station file, not in the folder the program was
      // started from.
      station.logo = logo[0] == '/' ? logo : Folder(path) + "/" + logo;
      struct stat st{};
      if (stat(station.logo.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        check.Fail(*centre->get("logo"), "logo " + station.logo + " is not a file that can be read");
    }
  }
  if (const toml::table* bench = check.Table(root, "station")) {
    check.OnlyKeys(*bench, "[station]", {"name", "paper"});
    station.station = check.Text(*bench, "name", false, *bench);
    station.paper = check.Text(*bench, "paper", false, *bench);
    if (!station.paper.empty() && station.paper != "A4" && station.paper != "Letter")
      check.Fail(*bench->get("paper"), "paper must be \"A4\" or \"Letter\"");
  }
  if (const toml::node* list = root.get("standard")) {
    const auto* standards = list->as_array();
    // The loop below dereferences as_table() without a test, so an array with anything but tables
    // in it must stop here.
    if (!standards || !standards->is_array_of_tables()) check.Fail(*list, "standard must be written as [[standard]]");
    for (const toml::node& node : *standards) {
      const toml::table& entry = *node.as_table();
      check.OnlyKeys(entry, "[[standard]]", {"type", "serial", "calibrated", "due", "certificate"});
      Standard s;
      s.type = check.Text(entry, "type", true, entry);
      const auto& known = KnownStandardTypes();
      if (std::find(known.begin(), known.end(), s.type) == known.end()) {
        std::string names;
        for (const std::string& k : known) names += (names.empty() ? "" : ", ") + k;
        check.Fail(*entry.get("type"), "type " + s.type + " is not one the checks use (" + names + ")");
      }
      // The entry is not in the list yet, so a match is an earlier one. FindStandard returns the
      // first match, and a second of the type would never be found.
      if (FindStandard(station, s.type))
        check.Fail(entry, "a second standard of type " + s.type + ": the register names one standard of each type");
      s.serial = check.Text(entry, "serial", true, entry);
      s.calibrated = check.Date(entry, "calibrated", false, entry);
      s.due = check.Date(entry, "due", true, entry);
      s.certificate = check.Text(entry, "certificate", false, entry);
      // Equal dates pass. An absent `calibrated` is skipped, since it is optional.
      if (!s.calibrated.empty() && s.calibrated > s.due) check.Fail(entry, "calibrated comes after due");
      station.standards.push_back(s);
    }
  }
  return station;
}

std::string DefaultStationPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative value is ignored and the path under HOME is used instead.
  if (config && *config == '/') return std::string(config) + "/k9xx-checkout/station.toml";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "") + "/.config/k9xx-checkout/station.toml";
}

// The pointer leads into station.standards: it lasts as long as `station` does and its list is not
// changed.
const Standard* FindStandard(const StationFile& station, std::string_view type) {
  for (const Standard& s : station.standards) {
    if (s.type == type) return &s;
  }
  return nullptr;
}

StandardState StateOn(const StationFile& station, std::string_view type, std::string_view today) {
  const Standard* s = FindStandard(station, type);
  if (!s) return StandardState::Unknown;
  // With due "2026-06-01", that same day is in date and "2026-06-02" is overdue. `today` must be a
  // bare date: with a time appended, the due day itself would already compare as later.
  return today > s->due ? StandardState::Overdue : StandardState::InDate;
}

std::string_view StateName(StandardState state) {
  switch (state) {
    case StandardState::Overdue:
      return "overdue";
    case StandardState::Unknown:
      return "unknown";
    case StandardState::InDate:
      break;
  }
  return "";
}

std::string LocalePaper() {
  // The first variable that is set and not empty decides, even when a later one names another
  // country: LC_ALL "de_DE.UTF-8" gives A4 whatever LANG says.
  for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    const std::string locale = value;
    return locale.find("_US") != std::string::npos || locale.find("_CA") != std::string::npos ? "Letter" : "A4";
  }
  return "A4";
}

}  // namespace results
