#include "resultstool/results_program.h"

#include <getopt.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/same_file.h"
#include "platform/whole_file.h"
#include "results/csv_export.h"
#include "results/html_report.h"
#include "results/name_limits.h"
#include "results/postgres_store.h"
#include "results/push.h"
#include "results/record_json.h"
#include "results/recorder.h"
#include "results/schema.h"
#include "results/spool.h"
#include "results/station_store.h"
#include "results/store.h"
#include "results/text_tables.h"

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

namespace {

const char* const kProgram = "k9xx-results";

// How long the reason of an annotation may be.
constexpr std::size_t kMostAnnotationText = 1000;

struct UsageError {
  std::string message;
};
struct CommandError {
  std::string message;
};

struct Command {
  std::string name;
  std::vector<std::string> words;
  std::string results;
  RunFilter filter;
  std::string format;
  std::string output;
  // push: the station's own file (default: the station's default file).
  std::string from;
  // annotate: the check (0: the run), the kind, why, and a corrected verdict.
  int check = 0;
  std::string kind, text, verdict;
  bool help = false;
  bool version = false;
  bool limit_given = false;
  // Which options were given, for the check that each belongs to its command.
  std::vector<std::string> given;
};

Command Parse(int argc, char** argv) {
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
    kCheck,
    kKind,
    kText,
    kVerdict
  };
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
      {"check", required_argument, nullptr, kCheck},
      {"kind", required_argument, nullptr, kKind},
      {"text", required_argument, nullptr, kText},
      {"verdict", required_argument, nullptr, kVerdict},
      {nullptr, 0, nullptr, 0},
  };
  Command c;
  opterr = 0;
  optind = 1;
  for (;;) {
    int code = getopt_long(argc, argv, ":ho:", long_options, nullptr);
    if (code == -1) break;
    switch (code) {
      case kResults:
        c.results = optarg;
        break;
      case kSerial:
        c.filter.serial = optarg;
        c.given.push_back("--serial");
        break;
      case kModel:
        c.filter.model = optarg;
        c.given.push_back("--model");
        break;
      case kSince:
        c.filter.since = optarg;
        c.given.push_back("--since");
        break;
      case kFailed:
        c.filter.failed = true;
        c.given.push_back("--failed");
        break;
      case kLimit: {
        char* end = nullptr;
        const long limit = std::strtol(optarg, &end, 10);
        if (end == optarg || *end || limit < 0 || limit > 1000000000)
          throw UsageError{"--limit needs a number of runs (0 for all), not " + std::string(optarg)};
        c.filter.limit = static_cast<int>(limit);
        c.limit_given = true;
        c.given.push_back("--limit");
        break;
      }
      case kFormat:
        c.format = optarg;
        c.given.push_back("--format");
        break;
      case kStation:
        c.filter.station = optarg;
        c.given.push_back("--station");
        break;
      case kFrom:
        c.from = optarg;
        c.given.push_back("--from");
        break;
      case kCheck: {
        char* end = nullptr;
        const long check = std::strtol(optarg, &end, 10);
        if (end == optarg || *end || check < 1 || check > 1000000)
          throw UsageError{"--check needs the number of a check in the run (1, 2, ...), not " + std::string(optarg)};
        c.check = static_cast<int>(check);
        c.given.push_back("--check");
        break;
      }
      case kKind:
        c.kind = optarg;
        c.given.push_back("--kind");
        break;
      case kText:
        c.text = optarg;
        c.given.push_back("--text");
        break;
      case kVerdict:
        c.verdict = optarg;
        c.given.push_back("--verdict");
        break;
      case 'o':
        c.output = optarg;
        c.given.push_back("-o");
        break;
      case 'h':
      case kHelp:
        c.help = true;
        break;
      case kVersion:
        c.version = true;
        break;
      default: {
        std::string arg = optind - 1 < argc ? argv[optind - 1] : "";
        throw UsageError{code == ':' ? "option " + arg + " needs a value" : "unknown option " + arg};
      }
    }
  }
  for (int i = optind; i < argc; ++i) c.words.push_back(argv[i]);
  if (c.help || c.version) return c;
  if (c.words.empty())
    throw UsageError{"no command given (list, show, export, report, import, push, migrate or annotate)"};
  c.name = c.words.front();
  c.words.erase(c.words.begin());

  struct Allowed {
    const char* command;
    std::vector<std::string> options;
  };
  static const Allowed allowed[] = {
      {"list", {"--serial", "--model", "--since", "--failed", "--station", "--limit"}},
      {"show", {}},
      {"export", {"--format", "-o"}},
      {"report", {"-o"}},
      {"import", {}},
      {"push", {"--from"}},
      {"migrate", {}},
      {"annotate", {"--check", "--kind", "--text", "--verdict"}},
  };
  const Allowed* found = nullptr;
  for (const Allowed& a : allowed)
    if (c.name == a.command) found = &a;
  if (!found)
    throw UsageError{"unknown command " + c.name + " (list, show, export, report, import, push, migrate or annotate)"};
  for (const std::string& option : c.given)
    if (std::find(found->options.begin(), found->options.end(), option) == found->options.end())
      throw UsageError{option + " is not an option of " + c.name};

  if (c.name == "list" && !c.words.empty()) throw UsageError{"list takes no words: " + c.words.front()};
  if ((c.name == "show" || c.name == "report") && c.words.size() != 1)
    throw UsageError{c.name + " needs one run: an id, the start of one, or last"};
  if (c.name == "report" && c.output.empty()) throw UsageError{"report needs -o FILE.html"};
  if (c.name == "export" && c.format != "csv" && c.format != "json")
    throw UsageError{c.format.empty() ? "export needs --format csv or --format json"
                                      : "unknown export format " + c.format + " (csv or json)"};
  if (c.name == "import" && c.words.empty()) throw UsageError{"import needs a spool file"};
  if (c.name == "annotate") {
    if (c.words.size() != 1) throw UsageError{"annotate needs one run: an id, the start of one, or last"};
    if (!results::KnownAnnotationKind(c.kind)) throw UsageError{"annotate needs --kind correction or --kind remark"};
    if (c.text.empty()) throw UsageError{"annotate needs --text saying why"};
    if (std::optional<std::string> problem = results::TextProblem(c.text, kMostAnnotationText))
      throw UsageError{"--text " + *problem + " (at most " + std::to_string(kMostAnnotationText) +
                       " printable characters)"};
    if (!c.verdict.empty() && (c.kind != "correction" || (c.verdict != "pass" && c.verdict != "fail")))
      throw UsageError{"--verdict is pass or fail, and belongs to a correction"};
  }
  if ((c.name == "push" || c.name == "migrate") && !c.words.empty())
    throw UsageError{c.name + " takes no words: " + c.words.front()};
  static const std::regex date(R"(\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?Z?)?)");
  if (!c.filter.since.empty()) {
    if (!std::regex_match(c.filter.since, date))
      throw UsageError{"--since needs a date such as 2026-12-24 or 2026-12-24T13:00, not " + c.filter.since};
    if (c.filter.since.size() > 10) c.filter.since[10] = 'T';
  }
  return c;
}

// The database is the one file that no output may be, nor a spool to bring
// into it: report -o onto it would replace the runs with HTML.
std::optional<std::string> OutputClash(const Command& c, const std::string& location) {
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
  std::vector<std::string> ids = store.FindRuns(word == "last" ? "" : word, 2);
  if (ids.empty()) throw CommandError{word == "last" ? "no runs recorded yet" : "no run " + word};
  if (word != "last" && ids.size() > 1 && ids.front() != word)
    throw CommandError{"more than one run starts with " + word + "; give more of its id"};
  return ids.front();
}

Run LoadRun(Store& store, const std::string& word) {
  std::optional<Run> run = store.LoadRun(ResolveRun(store, word));
  if (!run) throw CommandError{"no run " + word};
  return *run;
}

// A new row beside the run (or one of its checks): the original stays as it
// was, and the row says who added it, when and why.
void Annotate(Store& store, const Command& c, std::ostream& out) {
  const Run run = LoadRun(store, c.words.front());
  if (c.check > static_cast<int>(run.attempts.size()))
    throw CommandError{"run " + run.id + " has no check " + std::to_string(c.check)};
  results::Annotation note;
  note.attempt_seq = c.check;
  note.kind = c.kind;
  const passwd* user = getpwuid(geteuid());
  note.author = user ? user->pw_name : std::to_string(geteuid());
  note.made = results::IsoTime(results::WallMilliseconds());
  note.text = c.text;
  note.value = c.verdict;
  store.Annotate(run.id, note);
  out << "run " << run.id << (c.check ? ", check " + std::to_string(c.check) : std::string()) << ": " << c.kind
      << " added\n";
}

// A screenful of the newest runs unless asked for more: a station's
// database holds years of them.
constexpr int kListedRuns = 100;

void List(Store& store, const Command& c, std::ostream& out) {
  RunFilter filter = c.filter;
  const int limit = c.limit_given ? filter.limit : kListedRuns;
  // One more than shown tells whether there are more.
  filter.limit = limit > 0 ? limit + 1 : 0;
  int listed = 0;
  store.ListRuns(filter, [&](const Run& run) {
    if (listed == 0) out << ListHeading() << '\n';
    if (++listed <= limit || limit == 0) out << ListLine(run) << '\n';
  });
  if (listed == 0) out << "no runs\n";
  if (limit > 0 && listed > limit) out << "(the newest " << limit << "; --limit N for more, --limit 0 for all)\n";
}

// A file written whole, or not at all: a report or export cut by a full
// disk must not pass for a whole one.
void WriteWhole(const std::string& path, const std::string& content) {
  if (std::optional<std::string> failure = platform::WriteWholeFile(path, content))
    throw CommandError{"cannot write " + path + ": " + *failure};
}

void Export(Store& store, const Command& c, std::ostream& standard_output) {
  std::vector<std::string> ids;
  for (const std::string& word : c.words) ids.push_back(ResolveRun(store, word));
  std::ostringstream file;
  std::ostream& out = c.output.empty() ? standard_output : file;
  if (c.format == "csv") {
    WriteCsvHeader(out);
    store.ExportRuns(ids, [&](const Run& run) { WriteCsvRows(run, out); });
  } else {
    store.ExportRuns(ids, [&](const Run& run) { out << JsonLine(ToJson(run, true)) << '\n'; });
  }
  if (!c.output.empty()) WriteWhole(c.output, file.str());
}

void Report(Store& store, const Command& c, std::ostream& out) {
  Run run = LoadRun(store, c.words.front());
  std::ostringstream report;
  WriteReport(run, report);
  WriteWhole(c.output, report.str());
  out << "report of run " << run.id << " written to " << c.output << "\n";
}

// Sends what the station kept while the server was away; the server is
// asked what it holds, so that pushing again sends nothing twice.
int Push(const std::string& location, const Command& c, std::ostream& out, std::ostream& err) {
  const std::string from = c.from.empty() ? DefaultStorePath() : c.from;
  std::unique_ptr<ServerStore> server = OpenPostgresStore(location, false);
  PushResult result = PushRuns(from, *server);
  out << "sent " << result.sent << " run(s) to " << ShownUri(location) << ", " << result.already << " already there; "
      << result.spools << " spool file(s) brought in\n";
  for (const std::string& problem : result.problems) err << kProgram << ": not sent: " << problem << "\n";
  return result.problems.empty() ? 0 : 1;
}

void Import(Store& store, const Command& c, std::ostream& out, std::ostream& err) {
  for (const std::string& path : c.words) {
    ImportResult result = ImportSpool(path, store);
    out << path << ": " << result.runs << " run(s) brought in, " << result.already << " already there ("
        << result.events << " records)\n";
    if (result.cut_short) err << kProgram << ": " << path << ": its last line was cut short and left out\n";
  }
}

}  // namespace

std::string ResultsUsage() {
  return std::string("usage: ") + kProgram + " [--results PATH|URI] COMMAND [options]\n" +
         "The records of the station's checkouts.\n"
         "\n"
         "  list [--serial TEXT] [--model NAME] [--station NAME] [--since DATE] [--failed]\n"
         "       [--limit N]      the runs, newest first (the newest 100 unless\n"
         "                        --limit says otherwise; 0: all)\n"
         "  show RUN|last         one run, a table per check\n"
         "  export --format csv|json [-o FILE] [RUN...]\n"
         "                        runs (all without RUN) as CSV, one row per measurement,\n"
         "                        or as JSON, one object per run and line (to FILE,\n"
         "                        written whole, or to standard output)\n"
         "  report RUN|last -o FILE.html\n"
         "                        a printable report of one run\n"
         "  import SPOOL...       bring in the spool file of a run whose record could\n"
         "                        not be written (importing twice adds nothing)\n"
         "  push [--from PATH]    send to the results server what this station kept while\n"
         "                        it was away: the runs of its own database (default\n"
         "                        below) and their spool files; pushing twice adds nothing\n"
         "  migrate               bring the database's schema up to this program's (on a\n"
         "                        server, as the database's owner)\n"
         "  annotate RUN|last [--check N] --kind correction|remark --text WHY\n"
         "       [--verdict pass|fail]\n"
         "                        add a correction or a remark beside the run (or its\n"
         "                        check N): the record itself is never changed\n"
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

int ResultsProgram(int argc, char** argv, const std::string& version, std::ostream& out, std::ostream& err) {
  Command c;
  try {
    c = Parse(argc, argv);
  } catch (const UsageError& e) {
    err << kProgram << ": " << e.message << "\n"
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
  const std::string location = c.results.empty() ? DefaultLocation() : c.results;
  if (c.name == "push" && !IsPostgresUri(location)) {
    err << kProgram << ": push sends to a results server: give --results postgresql://... or set K9XX_RESULTS\n";
    return 2;
  }
  if (std::optional<std::string> clash = OutputClash(c, location)) {
    err << kProgram << ": " << *clash << "\n";
    return 2;
  }
  std::unique_ptr<Store> store;
  try {
    if (c.name == "push") return Push(location, c, out, err);
    store = OpenStore(location, c.name != "import" && c.name != "migrate" && c.name != "annotate");
  } catch (const StoreError& e) {
    err << kProgram << ": " << e.what() << "\n";
    return 2;
  }
  try {
    if (c.name == "list") List(*store, c, out);
    if (c.name == "show") ShowRun(LoadRun(*store, c.words.front()), out);
    if (c.name == "export") Export(*store, c, out);
    if (c.name == "report") Report(*store, c, out);
    if (c.name == "import") Import(*store, c, out, err);
    if (c.name == "annotate") Annotate(*store, c, out);
    if (c.name == "migrate") out << "the results database holds schema version " << kSchemaVersion << "\n";
  } catch (const CommandError& e) {
    err << kProgram << ": " << e.message << "\n";
    return 1;
  } catch (const StoreDamaged& e) {
    err << kProgram << ": " << e.what() << "\n";
    return 2;
  } catch (const StoreError& e) {
    err << kProgram << ": " << e.what() << "\n";
    return 1;
  }
  out.flush();
  return 0;
}

}  // namespace resultstool
