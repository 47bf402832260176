/*
 * Turns a command line into one command on the results store. Parse fills a Command and refuses
 * wrong options, words and dates before any database is opened. ResultsProgram then settles the
 * location, refuses an output that would overwrite it, opens the store and calls the function for
 * the command. Listings for a terminal are gathered in memory and made visible before they are
 * shown, while exported data goes out as it is. Functions report failure by throwing, and
 * ResultsProgram alone turns that into a message and an exit status.
 */
#include "resultstool/results_program.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/problem.h"
#include "platform/same_file.h"
#include "platform/visible_text.h"
#include "platform/whole_file.h"
#include "results/csv_export.h"
#include "results/html_report.h"
#include "results/postgres_store.h"
#include "results/push.h"
#include "results/record_json.h"
#include "results/schema.h"
#include "results/spool.h"
#include "results/station_file.h"
#include "results/station_store.h"
#include "results/store.h"
#include "results/text_tables.h"
#include "resultstool/approval.h"
#include "resultstool/history.h"
#include "resultstool/pdf_report.h"
#include "resultstool/summary.h"

namespace resultstool {

using results::DefaultLocation;
using results::DefaultStorePath;
using results::ImportResult;
using results::IsPostgresUri;
using results::JsonLine;
using results::kSchemaVersion;
using results::ListHeading;
using results::OpenPostgresStore;
using results::OpenStore;
using results::PushResult;
using results::Run;
using results::RunFilter;
using results::ServerStore;
using results::ShownUri;
using results::ShowRun;
using results::Store;
using results::StoreDamaged;
using results::StoreError;
using results::WriteCsvHeader;
using results::WriteReport;

namespace {

const char* const kProgram = "k9xx-results";

// A mistake in the command line (status 2), and a command that failed
// (status 1): problems told with their message, as below every entry point.
struct UsageError : platform::Problem {
  using platform::Problem::Problem;
};
struct CommandError : platform::Problem {
  using platform::Problem::Problem;
};

// The command line as parsed. `words` holds what is not an option, and no longer the command's
// name once Parse has moved that to `name`. An empty text or a default number does not tell
// whether the option was given; `given` does, and List looks there for --limit.
struct Command {
  std::string name;
  std::vector<std::string> words;
  std::string results;
  RunFilter filter;
  std::string format;
  std::string output;
  // push: the station's own file (default: the station's default file).
  std::string from;
  // approve and link: who, and why.
  std::string by;
  std::string note;
  bool help = false;
  bool version = false;
  // Which options were given, for the check that each belongs to its command.
  std::vector<std::string> given;
};

// The codes start at 1000 to stay clear of the characters that getopt_long returns, such as 'o',
// 'h', ':' and '?'.
enum {
  kResults = 1000,
  kSerial,
  kModel,
  kSince,
  kFailed,
  kLimit,
  kFormat,
  kHelp,
  kVersion,
  kStation,
  kFrom,
  kBy,
  kNote,
  kOperator,
  kUntil,
  kPassed,
  kLatest
};
// Besides feeding getopt_long, this table gives Parse the name under which an option is noted.
// --output shares the code of -o, so both spellings take one path. The row of zeros ends the table
// for getopt_long.
static const option long_options[] = {
    {"results", required_argument, nullptr, kResults},
    {"serial", required_argument, nullptr, kSerial},
    {"model", required_argument, nullptr, kModel},
    {"since", required_argument, nullptr, kSince},
    {"failed", no_argument, nullptr, kFailed},
    {"limit", required_argument, nullptr, kLimit},
    {"format", required_argument, nullptr, kFormat},
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"station", required_argument, nullptr, kStation},
    {"from", required_argument, nullptr, kFrom},
    {"by", required_argument, nullptr, kBy},
    {"note", required_argument, nullptr, kNote},
    {"operator", required_argument, nullptr, kOperator},
    {"until", required_argument, nullptr, kUntil},
    {"passed", no_argument, nullptr, kPassed},
    {"latest", no_argument, nullptr, kLatest},
    {nullptr, 0, nullptr, 0},
};

// Takes one option into `c`; throws UsageError for a mistake.
void TakeOption(int code, int argc, char** argv, Command& c) {
  switch (code) {
    case kResults:
      c.results = optarg;
      break;
    case kSerial:
      c.filter.serial = optarg;
      break;
    case kModel:
      c.filter.model = optarg;
      break;
    case kSince:
      c.filter.since = optarg;
      break;
    case kFailed:
      c.filter.failed = true;
      break;
    case kOperator:
      c.filter.operator_name = optarg;
      break;
    case kUntil:
      c.filter.until = optarg;
      break;
    case kPassed:
      c.filter.passed = true;
      break;
    case kLatest:
      c.filter.latest = true;
      break;
    case kLimit: {
      char* end = nullptr;
      const long limit = std::strtol(optarg, &end, 10);
      // Refuses an empty value (nothing read), "10x" (text left over) and negative numbers. A
      // number too large for long comes back from strtol as its greatest value and fails the upper
      // bound. That bound also keeps the cast to int exact and leaves room for the one that List
      // adds.
      if (end == optarg || *end || limit < 0 || limit > 1000000000)
        throw UsageError{"--limit needs a number of runs (0 for all), not " + std::string(optarg)};
      c.filter.limit = static_cast<int>(limit);
      break;
    }
    case kFormat:
      c.format = optarg;
      break;
    case kStation:
      c.filter.station = optarg;
      break;
    case kFrom:
      c.from = optarg;
      break;
    case kBy:
      c.by = optarg;
      break;
    case kNote:
      c.note = optarg;
      break;
    case 'o':
      c.output = optarg;
      break;
    case 'h':
    case kHelp:
      c.help = true;
      break;
    case kVersion:
      c.version = true;
      break;
    // The option string starts with a colon, so getopt_long returns ':' for a missing value and
    // '?' for an unknown option; this gives each its own message.
    default: {
      std::string arg = optind - 1 < argc ? argv[optind - 1] : "";
      throw UsageError{code == ':' ? "option " + arg + " needs a value" : "unknown option " + arg};
    }
  }
}

bool EndsWithPdf(const std::string& path) {
  // The length is tested first, since size() - 4 would wrap around for a shorter path. Any other
  // ending, mixed case included, means HTML to WritePage.
  return path.size() >= 4 &&
         (path.compare(path.size() - 4, 4, ".pdf") == 0 || path.compare(path.size() - 4, 4, ".PDF") == 0);
}

// A date or a time of one: 2026-12-24, 2026-12-24T13:00[:05[.250]][Z], a
// real day of a real month.
bool ValidWhen(const std::string& when) {
  // Groups 1 to 3 are the date, 5 and 6 hour and minute, 8 the seconds. The Z lies inside the
  // optional time part, so a bare date cannot carry one.
  static const std::regex form(R"((\d{4})-(\d{2})-(\d{2})([T ](\d{2}):(\d{2})(:(\d{2})(\.\d{1,3})?)?Z?)?)");
  std::smatch m;
  if (!std::regex_match(when, m, form)) return false;
  const int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the table of days is read: month 00 would index in front of it.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // With 2028-02-29 the limit is 28 + 1 and the day passes; with 2027-02-29 it is 28 and the day
  // is refused. 2100 is no leap year, 2000 is.
  if (day > days[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  if (m[5].matched && (std::stoi(m[5]) > 23 || std::stoi(m[6]) > 59)) return false;
  // The seconds may be missing, and stoi throws on an empty text, so the match is asked first.
  return !m[8].matched || std::stoi(m[8]) <= 59;
}

// The words of history and summary, and the filters' dates.
void CheckFilters(Command& c) {
  if (c.name == "history" && c.words.size() != 1) throw UsageError{"history needs the serial of one unit"};
  if (c.name == "history" && !c.format.empty() && c.format != "csv" && c.format != "json")
    throw UsageError{"unknown history format " + c.format + " (csv or json; a table without --format)"};
  if (c.name == "summary" && (c.output.empty() || !c.words.empty()))
    throw UsageError{"summary needs -o FILE.html or -o FILE.pdf, and no words"};
  if (c.filter.passed && c.filter.failed) throw UsageError{"--passed and --failed do not go together"};
  // Pointers to the filter's own texts, so that one loop can both check and rewrite them.
  for (std::string* when : {&c.filter.since, &c.filter.until}) {
    if (when->empty()) continue;
    const std::string option = when == &c.filter.since ? "--since" : "--until";
    if (!ValidWhen(*when))
      throw UsageError{option + " needs a date such as 2026-12-24 or 2026-12-24T13:00, not " + *when};
    // A blank between date and time becomes a T: "2026-12-24 13:00" turns into "2026-12-24T13:00".
    // A date takes ten characters, so position 10 exists only when a time follows.
    if (when->size() > 10) (*when)[10] = 'T';
  }
}

// Each option belongs to its command, and the command has the words it needs.
void CheckCommand(Command& c) {
  // A command with the options it accepts, spelled as Parse notes them in `given`.
  struct Allowed {
    const char* command;
    std::vector<std::string> options;
  };
  // --results, --help and --version are missing here because Parse does not note them; they go
  // with every command. Both spellings of the output option are noted as -o. A new command needs a
  // row here, its name in the two messages that list the commands, its text in ResultsUsage and
  // its call in ResultsProgram.
  static const Allowed allowed[] = {
      {"list",
       {"--serial", "--model", "--since", "--until", "--failed", "--passed", "--station", "--operator", "--latest",
        "--limit"}},
      {"history", {"--format"}},
      {"summary", {"--serial", "--model", "--since", "--until", "--station", "--operator", "-o"}},
      {"show", {}},
      {"export", {"--format", "-o"}},
      {"report", {"-o"}},
      {"import", {}},
      {"push", {"--from"}},
      {"migrate", {}},
      {"approve", {"--by", "--note"}},
      {"link", {"--by"}},
      {"traced", {"--since", "--until", "--limit"}},
  };
  const Allowed* found = nullptr;
  for (const Allowed& a : allowed)
    if (c.name == a.command) found = &a;
  // Comes before the check of the options, which reads the row found.
  if (!found)
    throw UsageError{"unknown command " + c.name +
                     " (list, history, summary, show, export, report, import, push, migrate, approve, link or traced)"};
  for (const std::string& option : c.given)
    if (std::find(found->options.begin(), found->options.end(), option) == found->options.end())
      throw UsageError{option + " is not an option of " + c.name};

  if (c.name == "list" && !c.words.empty()) throw UsageError{"list takes no words: " + c.words.front()};
  if ((c.name == "show" || c.name == "report") && c.words.size() != 1)
    throw UsageError{c.name + " needs one run: an id, the start of one, or last"};
  if (c.name == "report" && c.output.empty()) throw UsageError{"report needs -o FILE.html or -o FILE.pdf"};
  if (c.name == "export" && c.format != "csv" && c.format != "json")
    throw UsageError{c.format.empty() ? "export needs --format csv or --format json"
                                      : "unknown export format " + c.format + " (csv or json)"};
  if (c.name == "import" && c.words.empty()) throw UsageError{"import needs a spool file"};
  // An approval must name its approver, whereas link can go without --by because LinkRuns falls
  // back on the login name.
  if (c.name == "approve" && (c.words.size() != 1 || c.by.empty()))
    throw UsageError{"approve needs one run and --by NAME (who approves it)"};
  if (c.name == "link" && c.words.size() != 2) throw UsageError{"link needs two runs: AS-FOUND AS-LEFT"};
  if (c.name == "traced" && c.words.size() != 1) throw UsageError{"traced needs the serial of one standard"};
  // The filters are checked for every command; this is also where the dates get the form in which
  // the store receives them.
  CheckFilters(c);
  if ((c.name == "push" || c.name == "migrate") && !c.words.empty())
    throw UsageError{c.name + " takes no words: " + c.words.front()};
}

Command Parse(int argc, char** argv) {
  Command c;
  // Silences the messages of getopt_long, as TakeOption throws its own.
  opterr = 0;
  // The scan's position is a global; setting it back lets Parse run more than once in a process.
  optind = 1;
  for (;;) {
    int code = getopt_long(argc, argv, ":ho:", long_options, nullptr);
    if (code == -1) break;
    // Throws for every code that is not an option of the table, so the search below finds a name
    // for each code that gets there.
    TakeOption(code, argc, argv, c);
    if (code == kResults || code == kHelp || code == 'h' || code == kVersion) continue;
    // Every other option belongs to some commands: noted by the name the messages give.
    const option* named = std::find_if(std::begin(long_options), std::end(long_options),
                                       [code](const option& o) { return o.val == code; });
    c.given.push_back(code == 'o' ? "-o" : std::string("--") + named->name);
  }
  // getopt_long has moved the options in front of the other words, so options may also follow the
  // command: "show last" and "list --limit 5" both parse.
  for (int i = optind; i < argc; ++i) c.words.push_back(argv[i]);
  // Help and version need no command, so they return before one is asked for. A mistake in an
  // option has been thrown by then, even beside --help.
  if (c.help || c.version) return c;
  if (c.words.empty())
    throw UsageError{"no command given (list, history, summary, show, export, report, import, push, migrate, approve, link or traced)"};
  // The first word is the command; only its arguments stay in `words`, which is what the counts in
  // CheckCommand rely on.
  c.name = c.words.front();
  c.words.erase(c.words.begin());
  CheckCommand(c);
  return c;
}

// The database is the one file that no output may be, nor a spool to bring
// into it: report -o onto it would replace the runs with HTML.
std::optional<std::string> OutputClash(const Command& c, const std::string& location) {
  // A server's database is not a file that an output path could name.
  if (IsPostgresUri(location)) return std::nullopt;
  if (!c.output.empty() && platform::SameFile(c.output, location))
    return "-o " + c.output + " is the results database " + location + ": give another file";
  if (c.name == "import") {
    for (const std::string& spool : c.words)
      if (platform::SameFile(spool, location)) return "the spool " + spool + " is the results database " + location;
  }
  return std::nullopt;
}

std::string ResolveRun(Store& store, const std::string& word) {
  // Two ids are enough to see that a start is not unique. "last" asks with an empty start, which
  // fits every run, and takes the first id of the answer.
  std::vector<std::string> ids = store.FindRuns(word == "last" ? "" : word, 2);
  if (ids.empty()) throw CommandError{word == "last" ? "no runs recorded yet" : "no run " + word};
  // With runs ab12 and ab34 the word "ab" is refused. A word equal to the first id found is taken
  // even if a longer id starts with it too.
  if (word != "last" && ids.size() > 1 && ids.front() != word)
    throw CommandError{"more than one run starts with " + word + "; give more of its id"};
  return ids.front();
}

Run LoadRun(Store& store, const std::string& word) {
  std::optional<Run> run = store.LoadRun(ResolveRun(store, word));
  // The id was just found, but another program may have removed the run before it is loaded.
  if (!run) throw CommandError{"no run " + word};
  return *run;
}

// A run's texts as a terminal may show them: they come from spools and
// other stations, and a line feed or an escape in one would forge a line
// of the listing or clear the screen.
Run Visible(Run run) {
  // The texts are changed in place, but in the copy that the parameter holds; the caller's run
  // stays as recorded.
  auto escape = [](std::string& text) { text = platform::VisibleText(text, std::string::npos); };
  // The fields are named one by one here and below, so a text field added to the record is escaped
  // only once it has its place in these lists.
  for (std::string* text : {&run.id, &run.started, &run.ended, &run.end_reason, &run.program_version, &run.build,
                            &run.bus, &run.sim_faults, &run.station, &run.operator_name, &run.identity, &run.model,
                            &run.firmware, &run.serial, &run.customer, &run.centre})
    escape(*text);
  for (results::StandardUse& u : run.standards_used)
    for (std::string* text : {&u.type, &u.serial, &u.calibrated, &u.due, &u.certificate, &u.state}) escape(*text);
  for (results::Annotation& n : run.annotations)
    for (std::string* text : {&n.kind, &n.value, &n.text, &n.author, &n.at}) escape(*text);
  for (results::Attempt& a : run.attempts) {
    for (std::string* text : {&a.procedure, &a.label, &a.started, &a.ended, &a.standards}) escape(*text);
    for (results::Measurement& m : a.measurements)
      for (std::string* text : {&m.name, &m.setting, &m.shown, &m.unit, &m.reply}) escape(*text);
  }
  return run;
}

// A screenful of the newest runs unless asked for more: a station's
// database holds years of them.
constexpr int kListedRuns = 100;

void List(Store& store, const Command& c, std::ostream& out) {
  RunFilter filter = c.filter;
  // The filter's number alone cannot tell a given limit from its default, so the noted options are
  // asked.
  const bool limit_given = std::find(c.given.begin(), c.given.end(), "--limit") != c.given.end();
  const int limit = limit_given ? filter.limit : kListedRuns;
  // One more than shown tells whether there are more.
  filter.limit = limit > 0 ? limit + 1 : 0;
  int listed = 0;
  store.ListRuns(filter, [&](const Run& run) {
    // The heading waits for the first run, so an empty list shows nothing but "no runs".
    if (listed == 0) out << ListHeading() << '\n';
    // Counts the extra run without printing it. By default 101 runs are asked for: the 101st
    // raises `listed` above 100, which brings the closing note. With --limit 0 each run is printed
    // and no note follows.
    if (++listed <= limit || limit == 0) out << ListLine(Visible(run)) << '\n';
  });
  if (listed == 0) out << "no runs\n";
  if (limit > 0 && listed > limit) out << "(the newest " << limit << "; --limit N for more, --limit 0 for all)\n";
}

// Every run that used the standard of that serial, newest first.
void Traced(Store& store, const Command& c, std::ostream& out) {
  // A copy, since the command is const here; it carries `given` along, so List still honours
  // --limit.
  Command list = c;
  list.filter.standard_serial = c.words.front();
  List(store, list, out);
}

// A file written whole, or not at all: a report or export cut by a full
// disk must not pass for a whole one.
void WriteWhole(const std::string& path, const std::string& content) {
  if (std::optional<std::string> failure = platform::WriteWholeFile(path, content))
    throw CommandError{"cannot write " + path + ": " + *failure};
}

// A page of HTML, printed to PDF where the path asks for one.
void WritePage(const std::string& html, const std::string& path) {
  if (!EndsWithPdf(path)) return WriteWhole(path, html);
  // ResultsProgram has no handler for PdfError, so it is passed on as a CommandError with the same
  // text and ends in status 1.
  try {
    PrintPdf(html, path);
  } catch (const PdfError& e) {
    throw CommandError{e.what()};
  }
}

void Export(Store& store, const Command& c, std::ostream& standard_output) {
  std::vector<std::string> ids;
  // All words are resolved before anything is written, so an unknown run stops the export without
  // half an output. No words leave the list empty, which asks for all runs.
  for (const std::string& word : c.words) ids.push_back(ResolveRun(store, word));
  std::ostringstream file;
  // With -o the text is collected in memory, so that WriteWhole gets it in one piece; without it
  // the rows go straight to standard output.
  std::ostream& out = c.output.empty() ? standard_output : file;
  if (c.format == "csv") {
    WriteCsvHeader(out);
    store.ExportRuns(ids, [&](const Run& run) { WriteCsvRows(run, out); });
  } else {
    store.ExportRuns(ids, [&](const Run& run) { out << JsonLine(ToJson(run, true)) << '\n'; });
  }
  if (!c.output.empty()) WriteWhole(c.output, file.str());
}

// The paper of the station's reports, else the locale's.
// The report's look from the station's file where there is one: its paper
// (else the locale's) and its logo, as a data address that the page holds.
results::ReportLook StationLook() {
  results::ReportLook look;
  // Set first, as it stands both without a station file and with one that names no paper.
  look.paper = results::LocalePaper();
  const std::string path = results::DefaultStationPath();
  // A missing station file is no error. One that exists but cannot be used ends the command, so
  // that a report does not quietly go out without its logo or paper.
  if (access(path.c_str(), F_OK) != 0) return look;
  try {
    const results::StationFile station = results::ReadStationFile(path);
    if (!station.paper.empty()) look.paper = station.paper;
    if (!station.logo.empty()) look.logo = results::LogoData(station.logo);
  } catch (const results::StationFileError& e) {
    throw CommandError{std::string("the station file ") + e.what()};
  }
  return look;
}

void Summary(Store& store, const Command& c, std::ostream& out) {
  const Figures figures = SummaryFigures(store, c.filter);
  std::ostringstream page;
  // The first ten characters of the time are the date, the day the page is made.
  WriteSummaryPage(figures, c.filter, NowText().substr(0, 10), page);
  WritePage(page.str(), c.output);
  // Told only after the page is written, as WritePage throws on failure.
  out << "the figures of " << figures.all.runs << " run(s) written to " << c.output << "\n";
}

void Report(Store& store, const Command& c, std::ostream& out) {
  Run run = LoadRun(store, c.words.front());
  std::ostringstream report;
  // The page is built in full, station file included, before the output is touched; an error up to
  // here leaves an earlier report in place.
  WriteReport(run, report, StationLook());
  WritePage(report.str(), c.output);
  out << "report of run " << run.id << " written to " << c.output << "\n";
}

// Sends what the station kept while the server was away; the server is
// asked what it holds, so that pushing again sends nothing twice.
int Push(const std::string& location, const Command& c, std::ostream& out, std::ostream& err) {
  // `location` is the server to send to, while --from or the default path names the station's own
  // database to read.
  const std::string from = c.from.empty() ? DefaultStorePath() : c.from;
  std::unique_ptr<ServerStore> server = OpenPostgresStore(location, false);
  PushResult result = PushRuns(from, *server);
  out << "sent " << result.sent << " run(s) to " << ShownUri(location) << ", " << result.already << " already there; "
      << result.spools << " spool file(s) brought in\n";
  // One run that was not sent is enough for status 1, even if others went through, so a script can
  // tell that another push is needed.
  for (const std::string& problem : result.problems) err << kProgram << ": not sent: " << problem << "\n";
  return result.problems.empty() ? 0 : 1;
}

void Import(Store& store, const Command& c, std::ostream& out, std::ostream& err) {
  for (const std::string& path : c.words) {
    // A spool that throws ends the loop; the files named before it have been brought in and told
    // already.
    ImportResult result = ImportSpool(path, store);
    out << path << ": " << result.runs << " run(s) brought in, " << result.already << " already there ("
        << result.events << " records)\n";
    // A warning only: the complete lines count as imported, and the status stays 0.
    if (result.cut_short) err << kProgram << ": " << path << ": its last line was cut short and left out\n";
  }
}

}  // namespace

std::string ResultsUsage() {
  // Put together at each call because the default path is looked up when the program runs.
  return std::string("usage: ") + kProgram + " [--results PATH|URI] COMMAND [options]\n" +
         "The records of the station's checkouts.\n"
         "\n"
         "  list [--serial TEXT] [--model TEXT] [--station TEXT] [--operator TEXT]\n"
         "       [--since DATE] [--until DATE] [--failed|--passed] [--latest] [--limit N]\n"
         "                        the runs, newest first (the newest 100 unless\n"
         "                        --limit says otherwise; 0: all); the texts match any\n"
         "                        part of the field in any letter case; --latest: each\n"
         "                        unit's newest run only\n"
         "  history SERIAL [--format csv|json]\n"
         "                        every run of the unit, oldest first, with its result,\n"
         "                        failed checks, station, operator, approval and links\n"
         "  summary [--since DATE] [--until DATE] [--station TEXT] (and list's filters)\n"
         "          -o FILE.html|FILE.pdf\n"
         "                        the centre's figures on a page: runs, units, pass rate\n"
         "                        and first-pass yield per station, operator, model and\n"
         "                        week, the checks that fail most, control charts of each\n"
         "                        judged value per station, the standards used\n"
         "  show RUN|last         one run, a table per check\n"
         "  export --format csv|json [-o FILE] [RUN...]\n"
         "                        runs (all without RUN) as CSV, one row per measurement,\n"
         "                        or as JSON, one object per run and line (to FILE,\n"
         "                        written whole, or to standard output)\n"
         "  report RUN|last -o FILE.html|FILE.pdf\n"
         "                        the report of one run, as a certificate once approved\n"
         "                        (a PDF is printed by Chromium; the paper is the station\n"
         "                        file's, else the locale's)\n"
         "  import SPOOL...       bring in the spool file of a run whose record could\n"
         "                        not be written (importing twice adds nothing)\n"
         "  push [--from PATH]    send to the results server what this station kept while\n"
         "                        it was away: the runs of its own database (default\n"
         "                        below) and their spool files; pushing twice adds nothing\n"
         "  approve RUN --by NAME [--note TEXT]\n"
         "                        approve a run that has ended: it gets the next\n"
         "                        certificate number (K9-YEAR-NNNNN); once a run\n"
         "  link AS-FOUND AS-LEFT [--by NAME]\n"
         "                        the run after repair (as left) follows the failing\n"
         "                        run before it (as found) of the same unit\n"
         "  traced SERIAL [--since DATE]\n"
         "                        the runs whose checks used the standard of that serial\n"
         "  migrate               bring the database's schema up to this program's (on a\n"
         "                        server, as the database's owner)\n"
         "\n"
         "  --results PATH|URI    the database: a file, or a results server as\n"
         "                        postgresql://USER@HOST/DATABASE (default $K9XX_RESULTS,\n"
         "                        else " +
         DefaultStorePath() +
         ")\n"
         "  -h, --help            this text\n"
         "      --version         the program's version\n"
         "\n"
         "RUN is a run's id, the start of one, or last.\n"
         "Exit status: 0 done, 1 the command failed, 2 a usage error or a database\n"
         "that cannot be used.\n";
}

// Goes from the cheap checks to the costly ones: command line, location, clash of files, opening,
// command. Status 2 is for a mistake in usage or a database that cannot be used, 1 for a command
// that failed on a usable one.
int ResultsProgram(int argc, char** argv, const std::string& version, std::ostream& out, std::ostream& err) {
  Command c;
  try {
    c = Parse(argc, argv);
  } catch (const UsageError& e) {
    err << kProgram << ": " << e.what() << "\n"
        << "Try '" << kProgram << " --help' for more information.\n";
    return 2;
  }
  if (c.help) {
    out << ResultsUsage();
    return 0;
  }
  if (c.version) {
    out << kProgram << " " << version << "\n";
    return 0;
  }
  // --results goes before the default location.
  const std::string location = c.results.empty() ? DefaultLocation() : c.results;
  if (c.name == "push" && !IsPostgresUri(location)) {
    err << kProgram << ": push sends to a results server: give --results postgresql://... or set K9XX_RESULTS\n";
    return 2;
  }
  // Asked before the store is opened and before any output is written, as either would be too late
  // to protect the database.
  if (std::optional<std::string> clash = OutputClash(c, location)) {
    err << kProgram << ": " << *clash << "\n";
    return 2;
  }
  std::unique_ptr<Store> store;
  try {
    // Push opens its own server store and so leaves before the common opening. It runs inside this
    // try, so a StoreError from it gives 2 and not 1.
    if (c.name == "push") return Push(location, c, out, err);
    // Only these commands may change the database, and OpenStore is told so. A new command that
    // writes has to be added here.
    const bool writes = c.name == "import" || c.name == "migrate" || c.name == "approve" || c.name == "link";
    store = OpenStore(location, !writes);
  } catch (const StoreError& e) {
    err << kProgram << ": " << e.what() << "\n";
    return 2;
  }
  try {
    // What a database holds comes from spools and other stations: its texts
    // may not move the terminal's cursor or clear its screen.
    std::ostringstream listing;
    // CheckCommand has let one known name through, so at most one of these lines acts; history is
    // split by its format.
    if (c.name == "list") List(*store, c, listing);
    if (c.name == "show") ShowRun(Visible(LoadRun(*store, c.words.front())), listing);
    if (c.name == "traced") Traced(*store, c, listing);
    if (c.name == "history" && c.format.empty()) WriteHistory(*store, c.words.front(), "", listing);
    // Works on whole lines. List and show have escaped each text by itself before, because a line
    // feed inside a field could not be told from the end of a row here. For other commands the
    // text is empty.
    out << platform::VisibleLines(listing.str());
    // CSV and JSON are for programs, so they bypass the escaping and keep the recorded texts.
    if (c.name == "history" && !c.format.empty()) WriteHistory(*store, c.words.front(), c.format, out);
    if (c.name == "summary") Summary(*store, c, out);
    if (c.name == "export") Export(*store, c, out);
    if (c.name == "report") Report(*store, c, out);
    if (c.name == "import") Import(*store, c, out, err);
    if (c.name == "approve") ApproveRun(*store, ResolveRun(*store, c.words[0]), c.by, c.note, out);
    if (c.name == "link") LinkRuns(*store, ResolveRun(*store, c.words[0]), ResolveRun(*store, c.words[1]), c.by, out);
    // Migrate has no step of its own but this message; whatever it does to the database happens in
    // OpenStore, which it asked for writing.
    if (c.name == "migrate") out << "the results database holds schema version " << kSchemaVersion << "\n";
  } catch (const CommandError& e) {
    err << kProgram << ": " << e.what() << "\n";
    return 1;
  } catch (const StoreDamaged& e) {
    // Handlers are tried in order, so this one stands ahead of the general StoreError: a damaged
    // database counts as one that cannot be used and gives 2.
    err << kProgram << ": " << e.what() << "\n";
    return 2;
  } catch (const StoreError& e) {
    // Refusals thrown by LinkRuns, such as runs of two different units, end here with status 1.
    err << kProgram << ": " << e.what() << "\n";
    return 1;
  }
  out.flush();
  return 0;
}

}  // namespace resultstool
