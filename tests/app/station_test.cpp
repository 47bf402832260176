// The station file in a whole scripted checkout: its register goes into the
// record with each standard's state, the PC's screen says before a check
// that its standard is overdue or not in the register, and a file that
// cannot be used ends the run before the banner.
#include "app/station.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "checkout_run.h"
#include "results/store.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Reads the scenario from the source tree, so the test does not depend on its working directory. A
// file that cannot be opened gives an empty text here, without an error of its own.
std::string WholeCheckout() {
  std::ifstream in(std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kStations = std::string(K9_SOURCE_DIR) + "/tests/app/stations/";

TEST(Station, TheRegisterIsRecordedAndAnOverdueOrMissingStandardIsToldBeforeItsCheck) {
  const std::string db = TempFile("");
  // TempFile has made an empty file to get a unique name; with it removed, the run creates the
  // database at that path itself.
  std::remove(db.c_str());
  CheckoutRun run =
      RunCheckout(WholeCheckout(), {"--results", db, "--station", kStations + "overdue.toml", "--customer", "ACME AB",
                                    "--temperature", "21.5", "--humidity", "40"});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.transcript, HasSubstr("NOTE: AC 740 AC740-0001 was due for calibration on 2020-01-01 (the record"));
  EXPECT_THAT(run.transcript, HasSubstr("NOTE: LV 260 is not in the station's register (the record marks it)"));
  // LV 215 is used and recorded too, but its state below is empty, so the screen has nothing to
  // tell of it.
  EXPECT_THAT(run.transcript, Not(HasSubstr("LV 215")));

  auto store = results::OpenStore(db, true);
  const std::vector<std::string> ids = store->FindRuns("", 1);
  // Stops the test here if no run was found, since front() on an empty list is undefined.
  ASSERT_EQ(ids.size(), 1u);
  const results::Run record = *store->LoadRun(ids.front());
  EXPECT_EQ(record.station, "bench-9");
  EXPECT_EQ(run.start["station"], "bench-9");  // the trace names it as the record does
  EXPECT_EQ(record.centre, "Test Centre");
  EXPECT_EQ(record.customer, "ACME AB");
  EXPECT_EQ(record.temperature, 21.5);
  EXPECT_EQ(record.humidity, 40);
  // The two entries are the registered standards, AC 740 and LV 215; LV 260, which the note above
  // reports as not in the register, has none in this list.
  ASSERT_EQ(record.standards_used.size(), 2u);
  EXPECT_EQ(record.standards_used[0].type, "AC 740");
  EXPECT_EQ(record.standards_used[0].serial, "AC740-0001");
  EXPECT_EQ(record.standards_used[0].due, "2020-01-01");
  EXPECT_EQ(record.standards_used[0].state, "overdue");
  EXPECT_EQ(record.standards_used[1].type, "LV 215");
  EXPECT_EQ(record.standards_used[1].certificate, "CAL-99");
  EXPECT_EQ(record.standards_used[1].state, "");
  std::remove(db.c_str());
}

TEST(Station, AStationFileThatCannotBeUsedEndsTheRunBeforeTheBanner) {
  // The paper size stands on the third line of the file, which is the ":3:" in the expected
  // message.
  const std::string bad = TempFile("[station]\nname = \"b\"\npaper = \"A3\"\n");
  CheckoutRun run = RunCheckout(WholeCheckout(), {"--no-results", "--station", bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "k9xx-checkout: the station file " + bad + ":3: paper must be \"A4\" or \"Letter\"\n");
  EXPECT_EQ(run.transcript, "");
  std::remove(bad.c_str());
}

TEST(Station, TheWarningNamesEachStandardOfTheCheckThatIsNotInDate) {
  results::StationFile file;
  // The due date itself still counts as in date: no warning on 2027-01-01, the first one a day
  // later.
  file.standards = {{"AC 740", "A1", "", "2027-01-01", ""}};
  EXPECT_EQ(app::StandardWarning(file, "AC 740", "2027-01-01"), "");
  EXPECT_EQ(app::StandardWarning(file, "AC 740", "2027-01-02"),
            "NOTE: AC 740 A1 was due for calibration on 2027-01-01 (the record marks it)");
  EXPECT_EQ(app::StandardWarning(file, "", "2027-01-02"), "");
}

}  // namespace
