// The report as the certificate a customer is handed: a recorded run of a
// station with its register, the operator's verdict and remark, then the
// approval; printed to PDF by k9xx-results itself and read back as text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "checkout_run.h"
#include "needed_program.h"
#include "results/store.h"
#include "results_fixture.h"
#include "shell_output.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Reads the whole scenario from the source tree. A file that cannot be opened gives an empty text,
// not an error.
std::string WholeCheckout() {
  std::ifstream in(std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One recorded run is printed twice, before and after its approval, so the differences between the
// two texts come from the approval alone.
TEST(Certificate, TheReportIsADraftUntilApprovedThenCarriesItsNumberTheStandardsAndTheJudgements) {
  if (!Installed("chromium") || !Installed("pdftotext"))
    GTEST_SKIP() << "chromium and pdftotext are not installed (make test installs them)";
  TempDir dir;
  const std::string db = dir / "r.db";
  // The simulated bandwidth fault is what gives the report a failed check to name; customer and
  // temperature are looked for in the text below.
  CheckoutRun run = RunCheckout(WholeCheckout(), {"--results", db, "--station", std::string(K9_SOURCE_DIR) + "/examples/station.toml",
                                                  "--serial", "B012345", "--customer", "ACME AB", "--temperature", "22",
                                                  "--sim-fault", "bandwidth"});
  ASSERT_EQ(run.status, 0) << run.errors;
  std::string id;
  {
    auto store = results::OpenStore(db);
    // The database is new and holds just this run, so the first one found is the right one.
    id = store->FindRuns("", 1).front();
    const results::Run record = *store->LoadRun(id);
    // The attempt's number depends on the order of checks in the scenario, so it is looked up by
    // procedure; the last timing attempt wins.
    int timing = 0;
    for (const results::Attempt& a : record.attempts)
      if (a.procedure == "timing") timing = a.seq;
    // Verdict and remark are two entries on the same attempt, each with its own id: the verdict
    // fills the value field, the remark the text field after it.
    store->Annotate(id, {"n1", timing, results::kOperatorVerdict, "pass", "", "anna", "2027-01-02T10:00:00.000Z"});
    store->Annotate(id, {"n2", timing, results::kRemark, "", "markers on the lines", "anna", "2027-01-02T10:00:01.000Z"});
  }
  // The trailing space matters, as the command words are appended directly.
  const std::string results = std::string(K9_RESULTS_PROGRAM) + " --results " + db + " ";
  // Prints the report to the given PDF and returns its text. HOME points to the temporary folder
  // and XDG_CONFIG_HOME is empty, so the settings of whoever runs the test stay out of it.
  auto text_of = [&](const std::string& pdf) {
    EXPECT_EQ(ShellOutput("HOME=" + dir.path + " XDG_CONFIG_HOME= " + results + "report " + id + " -o " + pdf).first,
              0);
    return ShellOutput("pdftotext -layout " + pdf + " -").second;
  };
  const std::string draft = text_of(dir / "draft.pdf");
  EXPECT_THAT(draft, HasSubstr("DRAFT: not yet approved"));
  EXPECT_THAT(draft, HasSubstr("Nordic Scope Service AB"));
  EXPECT_THAT(draft, HasSubstr("ACME AB"));
  EXPECT_THAT(draft, HasSubstr("Failed: Bandwidth"));
  EXPECT_THAT(draft, HasSubstr("AC740-0117"));
  EXPECT_THAT(draft, HasSubstr("2027-06-01"));
  EXPECT_THAT(draft, HasSubstr("Timing (timing): PASS by the operator"));
  EXPECT_THAT(draft, HasSubstr("Remark: markers on the lines"));
  EXPECT_THAT(draft, HasSubstr("page 1 of"));
  EXPECT_THAT(draft, HasSubstr("22 °C"));
  // Labels may carry a hyphen and a blank where they were split; the report must show the word
  // joined, as in Failed: Bandwidth above.
  EXPECT_THAT(draft, Not(HasSubstr("BAND- WIDTH")));

  // The inner quotes keep the name one word for the shell.
  ASSERT_EQ(ShellOutput(results + "approve " + id + " --by 'Eva Quality'").first, 0);
  const std::string approved = text_of(dir / "approved.pdf");
  EXPECT_THAT(approved, Not(HasSubstr("DRAFT")));
  // The year is matched by pattern, while the count must be 00001, the first in this database.
  EXPECT_THAT(approved, ::testing::ContainsRegex("Certificate K9-[0-9]{4}-00001"));
  EXPECT_THAT(approved, HasSubstr("Eva Quality"));
  EXPECT_THAT(ShellOutput("pdfinfo " + dir / "approved.pdf").second, HasSubstr("(A4)"));
}

}  // namespace
