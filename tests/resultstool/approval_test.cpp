// The centre's entries beside a run through k9xx-results: approval with its
// certificate number (once a run), the as-found/as-left link of one unit's
// runs, the runs that a standard checked; entries are never changed.
#include "resultstool/approval.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

#include "results/store.h"
#include "results_fixture.h"
#include "results_command.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using Output = ResultsOutput;

// Puts two ended runs of one unit into a fresh database: found starts on 1 December, left a day
// later. Both keep the sample's serial, which lets them be linked, and their ids differ from the
// first digit, so the tests can name them as 1111 and 2222.
struct Approval : ::testing::Test {
  TempDir dir;
  // Must stay below dir, since members are initialised in the order of declaration and this one
  // uses the folder.
  std::string db = dir / "r.db";
  const std::string found = "11110000-0000-4000-8000-000000000001";
  const std::string left = "22220000-0000-4000-8000-000000000002";
  void SetUp() override {
    auto store = results::OpenStore(db);
    results::Run before = SampleRun(found, "2026-12-01T08:00:00.000Z");
    // Only the earlier run gets a standard with a serial; the traced test relies on the later one
    // having none.
    before.standards_used = {{"AC 740", "AC740-0117", "2026-06-01", "2027-06-01", "CAL-1", ""}};
    results::Run after = SampleRun(left, "2026-12-02T08:00:00.000Z");
    for (results::Run run : {before, after}) {
      std::vector<results::Attempt> attempts = run.attempts;
      run.attempts.clear();
      // Begun open and ended last, as a checkout writes a run.
      results::Run head = run;
      // An empty end with exit status -1 marks the run as still open.
      head.ended.clear();
      head.exit_status = -1;
      store->BeginRun(head);
      for (const results::Attempt& a : attempts) {
        store->BeginAttempt(run.id, a);
        store->EndAttempt(run.id, a);
      }
      // run still holds the real end and exit status that head gave up, so this call closes the
      // run.
      store->EndRun(run);
    }
  }
};

TEST_F(Approval, EachRunIsApprovedOnceWithTheNextCertificateNumber) {
  // The certificate number carries the current year, so the expectation takes it from the clock
  // text instead of a literal.
  const std::string year = resultstool::NowText().substr(0, 4);
  Output first = Results({"--results", db, "approve", "1111", "--by", "Eva Quality", "--note", "checked"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "run " + found + " approved by Eva Quality: certificate K9-" + year + "-00001\n");
  Output second = Results({"--results", db, "approve", "2222", "--by", "Eva Quality"});
  EXPECT_THAT(second.out, HasSubstr("certificate K9-" + year + "-00002"));
  // A second approval is refused even under another name, and the message gives the first number
  // and approver.
  Output again = Results({"--results", db, "approve", "1111", "--by", "Someone Else"});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("was approved already, as K9-" + year + "-00001 by Eva Quality"));
  // Leaving out --by is a usage error with status 2, unlike the refusal above, which gives 1.
  EXPECT_EQ(Results({"--results", db, "approve", "1111"}).status, 2);  // who approves must be said

  Output shown = Results({"--results", db, "show", "1111"});
  EXPECT_THAT(shown.out, HasSubstr("approved, certificate K9-" + year + "-00001: checked (Eva Quality, "));
  EXPECT_THAT(shown.out, HasSubstr("standard  AC 740 AC740-0117, due 2027-06-01, certificate CAL-1"));
}

// The as-found run is named first and the as-left run second. The link is then shown on the later
// run, and repeating it is refused.
TEST_F(Approval, AnAsLeftRunFollowsTheEarlierRunOfTheSameUnitOnce) {
  Output linked = Results({"--results", db, "link", "1111", "2222", "--by", "anna"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.out, "run " + left + " is the as-left run of " + found + " (serial B010203)\n");
  EXPECT_THAT(Results({"--results", db, "show", "2222"}).out,
              HasSubstr("as left after repair; as found: run " + found + " (anna, "));
  EXPECT_THAT(Results({"--results", db, "link", "1111", "2222"}).err, HasSubstr("follows " + found + " already"));
  // Swapped, the run of 1 December would follow that of 2 December, which the order of the starts
  // forbids.
  EXPECT_THAT(Results({"--results", db, "link", "2222", "1111"}).err,
              HasSubstr("the as-left run must come after the as-found run"));
}

TEST_F(Approval, TracedListsTheRunsWhoseChecksUsedTheStandard) {
  Output traced = Results({"--results", db, "traced", "AC740-0117"});
  ASSERT_EQ(traced.status, 0) << traced.err;
  EXPECT_THAT(traced.out, HasSubstr("11110000"));
  // The checks of both runs name AC 740 as their standard, but only the first run records the
  // serial AC740-0117, and the search goes by that serial.
  EXPECT_EQ(traced.out.find("22220000"), std::string::npos) << traced.out;
  EXPECT_EQ(Results({"--results", db, "traced", "LV215-9"}).out, "no runs\n");
}

TEST_F(Approval, AnEntryIsNeverChangedNorDeleted) {
  // The table needs a row first: on an empty one, neither statement below would have anything to
  // change.
  ASSERT_EQ(Results({"--results", db, "approve", "1111", "--by", "Eva"}).status, 0);
  // Opens the file past the tool, which shows that the database itself refuses the change.
  sqlite3* raw = nullptr;
  sqlite3_open(db.c_str(), &raw);
  for (const char* sql : {"UPDATE annotations SET value = 'K9-1999-00001'", "DELETE FROM annotations"}) {
    char* error = nullptr;
    EXPECT_NE(sqlite3_exec(raw, sql, nullptr, nullptr, &error), SQLITE_OK) << sql;
    // The message pointer stays null when a statement succeeds, and a std::string must not be
    // built from null.
    EXPECT_THAT(std::string(error ? error : ""), StartsWith("an annotation is never")) << sql;
    // The text was allocated by SQLite and must go back through its own free function, which
    // accepts null.
    sqlite3_free(error);
  }
  sqlite3_close(raw);
}

}  // namespace
