// k9xx-results as a user meets it: its commands on a small database, its
// options before or after the command, and its usage errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "results/csv_export.h"
#include "results/html_report.h"
#include "results/record_json.h"
#include "results/spool.h"
#include "results/store.h"
#include "results_fixture.h"
#include "results_command.h"

namespace {

using ::testing::HasSubstr;

using Output = ResultsOutput;

// Fills a database with two ended runs of one unit, a day apart and with their measurements. Tests
// name them by the prefixes 1111 and 2222, or the newer one as last.
struct ResultsProgram : ::testing::Test {
  TempDir dir;
  std::string db = dir / "r.db";
  void SetUp() override {
    auto store = results::OpenStore(db);
    for (const results::Run& run : {SampleRun("11110000-0000-4000-8000-000000000001", "2026-12-01T08:00:00.000Z"),
                                    SampleRun("22220000-0000-4000-8000-000000000002", "2026-12-02T08:00:00.000Z")}) {
      // The head goes in without attempts, end or exit status, as for a run just begun; EndRun
      // below supplies the rest from the full record.
      results::Run head = run;
      head.attempts.clear();
      head.ended.clear();
      head.exit_status = -1;
      store->BeginRun(head);
      for (const results::Attempt& a : run.attempts) {
        store->BeginAttempt(run.id, a);
        // Measurements belong to an attempt through the run id and the attempt's seq, so they are
        // added between its begin and its end.
        for (const results::Measurement& m : a.measurements) store->AddMeasurement(run.id, a.seq, m);
        store->EndAttempt(run.id, a);
      }
      store->EndRun(run);
    }
  }
};

// Walks one database through list, show and both exports, with --results placed now before, now
// after the command.
TEST_F(ResultsProgram, ListsShowsAndExportsWithTheDatabaseNamedBeforeOrAfter) {
  Output list = Results({"--results", db, "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // The whole row is compared with its padding, so a changed column width fails here. The two 2s
  // are the checks and the attempts.
  EXPECT_THAT(list.out, HasSubstr("2026-12-02 08:00  22220000  K935B  B010203       bench-3       anna          2"
                                  "       2         FAIL (simulated)                calibrator\n"));
  // The newest run comes first in the list: 2222 of 2 December stands above 1111 of 1 December.
  EXPECT_LT(list.out.find("22220000"), list.out.find("11110000"));
  EXPECT_EQ(Results({"list", "--since", "2026-12-02", "--results", db}).out.find("11110000"), std::string::npos);
  // With two runs stored, a limit of 1 drops the older one, and the list says that it was cut.
  Output newest = Results({"list", "--limit", "1", "--results", db});
  EXPECT_EQ(newest.out.find("11110000"), std::string::npos);
  EXPECT_THAT(newest.out, HasSubstr("(the newest 1; --limit N for more, --limit 0 for all)"));

  // The word last stands for the run with the latest start, here 2222.
  Output show = Results({"show", "last", "--results", db});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("run 22220000-0000-4000-8000-000000000002  SIMULATED"));
  EXPECT_THAT(show.out, HasSubstr("1. CALI- BRATOR (calibrator, attempt 1): finished, FAIL; standards AC 740"));
  EXPECT_THAT(show.out, HasSubstr("calibrator signal  1"));
  // The reading appears twice, first as shown (410.3) and then in full (410.25), followed by its
  // unit and limits.
  EXPECT_THAT(show.out, HasSubstr("410.3  410.25  mV    396  404   FAIL"));
  EXPECT_EQ(Results({"--results", db, "show", "1111"}).status, 0);

  Output csv = Results({"--results", db, "export", "--format", "csv", "1111"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::vector<std::string> rows;
  // Splits at each CRLF and steps over its two characters. Text after the final CRLF would not
  // become a row, so every row must end in one.
  for (std::size_t at = 0, end; (end = csv.out.find("\r\n", at)) != std::string::npos; at = end + 2)
    rows.push_back(csv.out.substr(at, end - at));
  // The header, then one row per measurement: the reading and the step.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_THAT(rows[0], ::testing::StartsWith("run_id,run_started,"));
  // The identity is quoted because it holds commas; the model, firmware and serial after it need
  // no quotes.
  EXPECT_THAT(rows[1], HasSubstr(",\"DSO/K935B,CF:91.1CT,FV:v2.1\",K935B,v2.1,B010203,"));
  // The empty cell after channel 1 is the reading's empty setting.
  EXPECT_THAT(rows[1], HasSubstr(",calibrator signal,1,,410.25,410.3,mV,396,404,fail,0.1 / 0.205125"));

  Output json = Results({"export", "--format", "json", "--results", db});
  ASSERT_EQ(json.status, 0) << json.err;
  std::istringstream lines(json.out);
  std::vector<nlohmann::json> runs;
  // Each run is one line of JSON; parse throws on a line that is not valid, which fails the test.
  for (std::string line; std::getline(lines, line);) runs.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(runs.size(), 2u);
  // The export runs from oldest to newest, the opposite of the list, and takes all runs when none
  // is named.
  EXPECT_EQ(runs[0]["id"], "11110000-0000-4000-8000-000000000001");
  EXPECT_EQ(runs[1]["attempts"][0]["measurements"][0]["low"], 396);
}

// A check run twice is one check and two attempts, in the list, in show and
// in the report alike.
TEST_F(ResultsProgram, ChecksAndAttemptsAreCountedApart) {
  results::Run run = SampleRun("33330000-0000-4000-8000-000000000003", "2026-12-03T08:00:00.000Z");
  // The repeat copies the calibrator check, then takes a free seq of 3 and counts as attempt 2.
  // run.checks stays at 2, so the record holds 2 checks and 3 attempts.
  results::Attempt again = run.attempts[0];
  again.seq = 3;
  again.attempt = 2;
  run.attempts.push_back(again);
  {
    auto store = results::OpenStore(db);
    results::Run head = run;
    head.attempts.clear();
    head.ended.clear();
    head.exit_status = -1;
    store->BeginRun(head);
    for (const results::Attempt& a : run.attempts) {
      store->BeginAttempt(run.id, a);
      store->EndAttempt(run.id, a);
    }
    store->EndRun(run);
  }
  Output list = Results({"--results", db, "list"});
  EXPECT_THAT(list.out, HasSubstr("OPERATOR      CHECKS  ATTEMPTS  RESULT                          FAILED\n"));
  EXPECT_THAT(list.out, HasSubstr("anna          2       3         FAIL (simulated)                calibrator\n"));
  EXPECT_THAT(Results({"--results", db, "show", "3333"}).out,
              HasSubstr("result    FAIL, 2 checks, 3 attempts (quit)\n"));
  const std::string report = dir / "r.html";
  ASSERT_EQ(Results({"--results", db, "report", "3333", "-o", report}).status, 0);
  std::ifstream in(report);
  std::stringstream html;
  html << in.rdbuf();
  EXPECT_THAT(html.str(), HasSubstr("FAIL</span>, 2 checks, 3 attempts</p>"));
}

// A record from another station's spool may hold anything: listed and
// shown, its control bytes are escapes that the terminal does not obey.
TEST_F(ResultsProgram, TextsOfTheRecordReachTheTerminalAsEscapes) {
  results::Run run = SampleRun("44440000-0000-4000-8000-000000000004", "2026-12-04T08:00:00.000Z");
  // These are real terminal commands: ESC [2J clears the screen, and ESC ]0; up to the BEL sets
  // the window title.
  run.operator_name = "\x1b[2J\x1b]0;owned\x07";
  // A raw newline here would start a line of its own, which could pass for another run in the
  // list.
  run.serial = "B01\nFORGED";
  run.customer = "ACME\nFORGED LINE";
  run.attempts.clear();
  results::OpenStore(db)->BeginRun(run);
  // The first element spells out its type because a bare brace list such as the second cannot fix
  // the type of the whole list.
  for (const std::vector<std::string>& command : {std::vector<std::string>{"list"}, {"show", "4444"}}) {
    std::vector<std::string> words = {"--results", db};
    words.insert(words.end(), command.begin(), command.end());
    Output o = Results(words);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
    // The list cuts a long field with a mark; show gives it whole.
    EXPECT_THAT(o.out, HasSubstr(command[0] == "list" ? "\\x1B[2J\\x1B]~" : "\\x1B[2J\\x1B]0;owned\\x07"));
    // The newline comes out as a backslash and an n, so the serial stays on its own row in both
    // commands.
    EXPECT_THAT(o.out, HasSubstr("B01\\nFORGED"));
    // The customer is looked for only in show.
    if (command[0] == "show") {
      EXPECT_THAT(o.out, HasSubstr("ACME\\nFORGED LINE"));
    }
  }
}

TEST_F(ResultsProgram, ReportsAndImports) {
  Output report = Results({"--results", db, "report", "last", "-o", dir / "unit.html"});
  ASSERT_EQ(report.status, 0) << report.err;
  std::ifstream html(dir / "unit.html");
  std::stringstream text;
  text << html.rdbuf();
  EXPECT_THAT(text.str(), HasSubstr("serial B010203"));

  // Without attempts the run fits in a single spool record, hence the 1 records in the messages
  // below.
  results::Run spooled = SampleRun("33330000-0000-4000-8000-000000000003");
  spooled.attempts.clear();
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before import reads it.
  std::ofstream(dir / "s.jsonl") << results::JsonLine(results::RunEvent(spooled)) << "\n";
  // Importing the same spool again succeeds and adds nothing, so a repeated import does no harm.
  for (int twice = 0; twice < 2; ++twice) {
    Output import = Results({"import", dir / "s.jsonl", "--results", db});
    EXPECT_EQ(import.status, 0) << import.err;
    // The second time it says that the run was there already.
    EXPECT_THAT(import.out, HasSubstr(twice ? "0 run(s) brought in, 1 already there (1 records)"
                                            : "1 run(s) brought in, 0 already there (1 records)"));
  }
  Output list = Results({"--results", db, "list"});
  // Four lines are the heading and three runs: the two of SetUp and the imported one, once.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 4);
}

// Status 2 stands for a command line that cannot be carried out as written, status 1 for a run
// that is not in the database.
TEST_F(ResultsProgram, UsageErrorsExit2AndMissingRunsExit1) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> usage = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"list", "--format", "csv"}, "--format is not an option of list"},
      {{"show"}, "show needs one run"},
      {{"report", "last"}, "report needs -o FILE.html"},
      {{"export"}, "export needs --format csv or --format json"},
      {{"export", "--format", "xml"}, "unknown export format xml"},
      {{"import"}, "import needs a spool file"},
      {{"list", "--since", "yesterday"}, "--since needs a date"},
      {{"list", "--limit", "-3"}, "--limit needs a number of runs"},
      {{"list", "--bogus"}, "unknown option --bogus"},
      {{"list", "--results"}, "option --results needs a value"},
  };
  for (const auto& [words, says] : usage) {
    std::vector<std::string> line = words;
    // The case that ends in a bare --results goes without the database, so that the missing value
    // is its only fault. empty() is tested first because back() on an empty vector is undefined.
    if (words.empty() || words.back() != "--results") line.insert(line.begin(), {"--results", db});
    Output o = Results(line);
    EXPECT_EQ(o.status, 2) << says;
    EXPECT_THAT(o.err, HasSubstr(says));
  }
  // A database file that does not exist counts as a usage error, unlike a run missing from an
  // existing one.
  EXPECT_EQ(Results({"--results", dir / "missing.db", "list"}).status, 2);
  Output none = Results({"--results", db, "show", "9999"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("no run 9999"));
  // Help and version are answered without a database being named.
  EXPECT_EQ(Results({"--help"}).status, 0);
  EXPECT_EQ(Results({"--version"}).out, "k9xx-results VERSION 1.33 (DEC 99)\n");
}

// A comma, a quote or a line break puts the field in quotes, and inner quotes are doubled. An
// empty field stays empty, without quotes.
TEST(Csv, FieldsAreQuotedAfterRfc4180) {
  EXPECT_EQ(results::CsvField("plain"), "plain");
  EXPECT_EQ(results::CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(results::CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(results::CsvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(results::CsvField(""), "");
}

// A text cell that a spreadsheet would run as a formula gets a leading
// apostrophe; a number stays a number.
TEST(Csv, FormulaCellsAreGuardedAndNumbersAreNot) {
  // The apostrophe is added before the quoting, so in the first case it lands inside the quotes. A
  // leading sign alone does not decide: -2.8 is a number as a whole and stays, while -1+1 is not
  // and gets the guard.
  const std::pair<std::string, std::string> cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-1+1", "'-1+1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"-2.8", "-2.8"},
      {"+5", "+5"},
      {"-1e-3", "-1e-3"},
      {"B0101", "B0101"},
  };
  for (const auto& [text, cell] : cases) EXPECT_EQ(results::CsvField(text), cell) << text;
}

// A check without measurements (not applicable) has its row too.
TEST(Csv, ACheckWithoutMeasurementsHasARow) {
  results::Run run = SampleRun();
  // Keeps the calibrator check alone; its standard and its Fail verdict remain and so appear in
  // the row.
  run.attempts.resize(1);
  run.attempts[0].measurements.clear();
  run.attempts[0].ending = results::Ending::NotApplicable;
  std::ostringstream csv;
  results::WriteCsvRows(run, csv);
  const std::string rows = csv.str();
  // WriteCsvRows writes no heading, so the one line end belongs to the check's row. The commas
  // after fail hold the places of the empty measurement columns.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1);
  EXPECT_THAT(rows, HasSubstr(",not applicable,AC 740,fail,,,,,,,,,,,\r\n"));
}

// The report shows control bytes as escapes, never raw.
TEST(Html, ControlBytesAreShownAsEscapes) {
  EXPECT_EQ(results::HtmlText("op\x1b]0;pwned\x07<b>"), "op\\x1B]0;pwned\\x07&lt;b&gt;");
  // U+009B is a control character of two bytes in UTF-8, and both are escaped. Å also takes two
  // bytes but must pass, so testing single bytes for the high bit would not do.
  EXPECT_EQ(results::HtmlText("C1 \xc2\x9b ok Å"), "C1 \\xC2\\x9B ok Å");
}

}  // namespace
