// The report a customer is handed: one HTML file that stands alone, with
// the operator's texts escaped, printed to PDF by a real browser and read
// back as text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "checkout_run.h"
#include "results/html_report.h"
#include "results/station_file.h"
#include "results/store.h"
#include "results_fixture.h"
#include "shell_output.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string WholeCheckout() { return Slurp(std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn"); }

// A faulty unit's whole checkout, recorded, with an operator's texts that
// would be markup.
results::Run RecordedRun(const TempDir& dir) {
  const std::string db = dir / "r.db";
  CheckoutRun run =
      RunCheckout(WholeCheckout(), {"--results", db, "--serial", "<script>alert(1)</script>&", "--operator",
                                    "Ann \"A\" O'Neil", "--sim-fault", "vertical,bandwidth"});
  EXPECT_EQ(run.status, 0) << run.errors;
  auto store = results::OpenStore(db, true);
  return *store->LoadRun(store->FindRuns("", 1).front());
}

TEST(Report, StandsAloneAndEscapesWhatTheOperatorTyped) {
  TempDir dir;
  std::ostringstream out;
  results::WriteReport(RecordedRun(dir), out);
  const std::string html = out.str();
  EXPECT_THAT(html, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;&amp;"));
  EXPECT_THAT(html, HasSubstr("Ann &quot;A&quot; O&#39;Neil"));
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  // Nothing is fetched: no links, sources, imports or style URLs.
  for (const char* outside : {"src=", "href=", "@import", "url("}) EXPECT_THAT(html, Not(HasSubstr(outside)));
  EXPECT_THAT(html, HasSubstr("SIMULATED RUN"));
  // The three plots.
  std::size_t plots = 0;
  for (std::size_t at = 0; (at = html.find("<svg", at)) != std::string::npos; ++at) ++plots;
  EXPECT_EQ(plots, 3u);
}

// Prints `html` to `pdf` with headless Chromium.
int Print(const TempDir& dir, const std::string& html, const std::string& pdf) {
  // Chromium as root runs only without its sandbox.
  const std::string chromium = std::string("chromium --headless --disable-gpu --no-first-run ") +
                               "--disable-background-networking --disable-component-update --disable-sync " +
                               (geteuid() == 0 ? "--no-sandbox " : "") + "--user-data-dir=" + dir / "profile" +
                               " --no-pdf-header-footer --print-to-pdf=" + pdf + " file://" + html + " >/dev/null 2>&1";
  return ShellOutput(chromium).first;
}

TEST(Report, PrintsToPdfWithTheUnitAndEveryCheck) {
  TempDir dir;
  const results::Run run = RecordedRun(dir);
  std::ostringstream html;
  results::WriteReport(run, html);
  // On either paper the report keeps its type's size. Chromium shrinks a
  // page whose content is too wide for the paper until it fits, and the
  // words then come out smaller: the body's median word box, 10.5 points
  // high at full size, stays above 9.5.
  for (const std::string paper : {"A4", "letter"}) {
    std::string sized = html.str();
    const std::string page = "size: A4;";
    ASSERT_NE(sized.find(page), std::string::npos);
    sized.replace(sized.find(page), page.size(), "size: " + paper + ";");
    std::ofstream(dir / (paper + ".html")) << sized;
    ASSERT_EQ(Print(dir, dir / (paper + ".html"), dir / (paper + ".pdf")), 0) << paper;
    EXPECT_THAT(ShellOutput("pdfinfo " + dir / (paper + ".pdf")).second, HasSubstr("(" + paper + ")"));
    const std::string boxes = ShellOutput("pdftotext -bbox " + dir / (paper + ".pdf") + " -").second;
    static const std::regex word(R"re(yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)")re");
    std::vector<double> heights;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it)
      heights.push_back(std::stod((*it)[2]) - std::stod((*it)[1]));
    ASSERT_GT(heights.size(), 100u) << paper;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    EXPECT_GT(heights[heights.size() / 2], 9.5) << paper;
  }
  {
    std::ofstream file(dir / "unit.html");
    file << html.str();
  }
  ASSERT_EQ(Print(dir, dir / "unit.html", dir / "unit.pdf"), 0);
  auto [status, text] = ShellOutput("pdftotext -layout " + dir / "unit.pdf" + " -");
  ASSERT_EQ(status, 0);
  EXPECT_THAT(text, HasSubstr("K935B"));
  EXPECT_THAT(text, HasSubstr("<script>alert(1)</script>&"));
  EXPECT_THAT(text, HasSubstr("SIMULATED RUN"));
  EXPECT_THAT(text, HasSubstr("Overall result: FAIL"));
  // Each check with its verdict, and each value as the oscilloscope showed it.
  for (const results::Attempt& a : run.attempts) {
    const std::string verdict = a.verdict == results::Verdict::Pass   ? "PASS"
                                : a.verdict == results::Verdict::Fail ? "FAIL"
                                                                      : std::string(results::EndingName(a.ending));
    EXPECT_TRUE(
        std::regex_search(text, std::regex(std::to_string(a.seq) + "\\. .*\\(" + a.procedure + "\\): " + verdict)))
        << a.procedure;
    for (const results::Measurement& m : a.measurements) {
      if (!m.shown.empty()) {
        EXPECT_THAT(text, HasSubstr(m.shown)) << a.procedure;
      }
    }
  }
  const auto [pages, info] = ShellOutput("pdfinfo " + dir / "unit.pdf" + " | grep Pages");
  EXPECT_EQ(pages, 0);
  EXPECT_THAT(info, ::testing::MatchesRegex("Pages: +[2-9]\n"));
}

}  // namespace

namespace {

TEST(Report, TheCentresLogoIsHeldByThePageItself) {
  TempDir dir;
  std::ofstream(dir / "logo.png") << "Man";
  std::ofstream(dir / "two.png") << "Ma";
  EXPECT_EQ(results::LogoData(dir / "logo.png"), "data:image/png;base64,TWFu");
  EXPECT_EQ(results::LogoData(dir / "two.png"), "data:image/png;base64,TWE=");
  EXPECT_THROW(results::LogoData(dir / "logo.gif"), results::StationFileError);
  results::ReportLook look;
  look.logo = results::LogoData(dir / "logo.png");
  std::ostringstream html;
  results::WriteReport(SampleRun(), html, look);
  EXPECT_THAT(html.str(), HasSubstr("<img class=\"logo\" alt=\"\" src=\"data:image/png;base64,TWFu\">"));
}

}  // namespace
