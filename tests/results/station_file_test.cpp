/*
 * Checks how a station file is read, judged and found. Texts written to temporary files, and the
 * shipped example, go through ReadStationFile; the result is then queried with FindStandard and
 * StateOn, or the refusal is caught as a StationFileError. The last test reads no file: it sets
 * environment variables and checks the default path and paper size derived from them.
 */
#include "results/station_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "source_file.h"

namespace {

struct TempFile {
  std::string path;
  explicit TempFile(const std::string& text) {
    // A writable array, because mkstemp replaces the X's in place with the name it created.
    char name[] = "/tmp/k9station-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    path = name;
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // a test reads it.
    std::ofstream(path) << text;
  }
  ~TempFile() { unlink(path.c_str()); }
};

TEST(StationFile, TheExampleHoldsTheCentreTheStationAndEveryStandardTheChecksUse) {
  const results::StationFile s = results::ReadStationFile(std::string(K9_SOURCE_DIR) + "/examples/station.toml");
  EXPECT_EQ(s.centre_name, "Nordic Scope Service AB");
  EXPECT_EQ(s.centre_address, "Mätargatan 12\n412 58 Göteborg\nSweden");
  EXPECT_EQ(s.station, "bench-3");
  EXPECT_EQ(s.paper, "A4");
  for (const std::string& type : results::KnownStandardTypes())
    EXPECT_NE(results::FindStandard(s, type), nullptr) << type;
  const results::Standard* ac = results::FindStandard(s, "AC 740");
  // ASSERT ends the test here on null, before the lines below dereference it.
  ASSERT_NE(ac, nullptr);
  EXPECT_EQ(ac->serial, "AC740-0117");
  EXPECT_EQ(ac->calibrated, "2026-06-01");
  EXPECT_EQ(ac->due, "2027-06-01");
  EXPECT_EQ(ac->certificate, "CAL-2026-0457");
}

TEST(StationFile, AStandardIsOverdueFromTheDayAfterItsDueDateAndUnknownWhenNotInTheRegister) {
  TempFile f("[[standard]]\ntype = \"AC 740\"\nserial = \"A1\"\ndue = 2027-01-02\n");
  const results::StationFile s = results::ReadStationFile(f.path);
  // The due date itself still counts: due 2027-01-02 is InDate on the 2nd and Overdue on the 3rd.
  EXPECT_EQ(results::StateOn(s, "AC 740", "2027-01-02"), results::StandardState::InDate);
  EXPECT_EQ(results::StateOn(s, "AC 740", "2027-01-03"), results::StandardState::Overdue);
  EXPECT_EQ(results::StateOn(s, "LV 215", "2027-01-02"), results::StandardState::Unknown);
}

TEST(StationFile, AFileThatCannotBeUsedIsRefusedWithItsLineAndTheReason) {
  struct Case {
    const char* text;
    const char* message;  // after "FILE:"
  };
  // A bad value or key is reported at its own line; a missing due, a repeated type or dates out of
  // order at the [[standard]] line, hence 5 for the second table after a four-line first one. The
  // relative logo is looked up beside the station file, in /tmp.
  const Case cases[] = {
      {"colour = 3\n", "1: unknown key colour in the file (known: centre, standard, station)"},
      {"[station]\nname = \"b\"\npaper = \"A3\"\n", "3: paper must be \"A4\" or \"Letter\""},
      {"[station]\nname = 7\n", "2: name must be a text in quotes"},
      {"[station]\nnam = \"b\"\n", "2: unknown key nam in [station] (known: name, paper)"},
      {"[[standard]]\ntype = \"AC740\"\nserial = \"x\"\ndue = 2027-01-01\n",
       "2: type AC740 is not one the checks use (AC 740, LV 215, LV 260)"},
      {"[[standard]]\ntype = \"AC 740\"\nserial = \"x\"\ndue = \"2027-01-01\"\n",
       "4: due must be a date written as 2027-06-01, without quotes"},
      {"[[standard]]\ntype = \"AC 740\"\nserial = \"x\"\n", "1: due is missing"},
      {"[[standard]]\ntype = \"AC 740\"\nserial = \"x\"\ndue = 2027-01-01\n"
       "[[standard]]\ntype = \"AC 740\"\nserial = \"y\"\ndue = 2027-01-01\n",
       "5: a second standard of type AC 740: the register names one standard of each type"},
      {"[[standard]]\ntype = \"LV 215\"\nserial = \"x\"\ncalibrated = 2027-02-01\ndue = 2027-01-01\n",
       "1: calibrated comes after due"},
      {"[station]\nname = \"a\\u001b]0;x\\u0007\"\n", "2: name holds a control character"},
      {"[centre]\nname = \"c\"\nlogo = \"no-such.png\"\n", "3: logo /tmp/no-such.png is not a file that can be read"},
      {"[station\n", "1: "},
  };
  for (const Case& c : cases) {
    TempFile f(c.text);
    try {
      results::ReadStationFile(f.path);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const results::StationFileError& e) {
      // rfind from position 0 matches only a prefix, so the last case, "1: ", fixes the line
      // number and leaves the syntax error's wording open.
      EXPECT_EQ(std::string(e.what()).rfind(f.path + ":" + c.message, 0), 0u) << e.what();
    }
  }
  // A missing file, a folder and a device that never ends.
  for (const char* path : {"/no/such/station.toml", "/tmp", "/dev/zero"}) {
    EXPECT_THROW(results::ReadStationFile(path), results::StationFileError) << path;
  }
}

TEST(StationFile, TheDefaultPlaceAndThePaperFollowTheEnvironment) {
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(results::DefaultStationPath(), "/cfg/k9xx-checkout/station.toml");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/tech", 1);
  EXPECT_EQ(results::DefaultStationPath(), "/home/tech/.config/k9xx-checkout/station.toml");
  // LC_ALL overrides LC_PAPER in locale rules, so it must be cleared first.
  unsetenv("LC_ALL");
  setenv("LC_PAPER", "en_US.UTF-8", 1);
  EXPECT_EQ(results::LocalePaper(), "Letter");
  setenv("LC_PAPER", "sv_SE.UTF-8", 1);
  EXPECT_EQ(results::LocalePaper(), "A4");
  unsetenv("LC_PAPER");
}

}  // namespace
