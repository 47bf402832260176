#include "platform/gpib_conf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/visible_text.h"

namespace {

using platform::GpibConfError;
using platform::ParseGpibConf;

TEST(GpibConf, ReadsInterfacesAndDevicesInTheDriversSyntax) {
  platform::GpibConf conf = ParseGpibConf(R"(/* the lab's gateway
   two lines */
interface {
  minor = 0
  board_type = "ni_pci"
  name = "GPIB0"
  pad = 0
  master = yes
}
device { minor = 0 name = "ZEBDEV1" pad = 5 sad = 0 timeout = T10s eos = 0x0a set-reos = no }
// a meter with a secondary address
device { name = "DMM" pad = 22 sad = 0x62 timeout = 11 }
device { name = "DMM" pad = 23 }
)",
                                          "gpib.conf");
  ASSERT_EQ(conf.entries.size(), 4u);
  EXPECT_TRUE(conf.entries[0].board);
  EXPECT_EQ(conf.entries[0].name, "GPIB0");
  const platform::GpibConfEntry* scope = conf.Find("ZEBDEV1");
  ASSERT_TRUE(scope);
  EXPECT_FALSE(scope->board);
  EXPECT_EQ(scope->pad, 5);
  EXPECT_EQ(scope->sad, -1);
  EXPECT_EQ(scope->tmo, 13);
  // The first of two equal names wins; names are exact.
  EXPECT_EQ(conf.Find("DMM")->pad, 22);
  EXPECT_EQ(conf.Find("DMM")->sad, 2);
  EXPECT_EQ(conf.Find("DMM")->tmo, 11);
  EXPECT_EQ(conf.Find("dmm"), nullptr);
}

TEST(GpibConf, TheDefaultIsTheSimulatedBussNames) {
  platform::GpibConf conf = platform::DefaultGpibConf();
  ASSERT_TRUE(conf.Find("GPIB0") && conf.Find("ZEBDEV1"));
  EXPECT_TRUE(conf.Find("GPIB0")->board);
  EXPECT_EQ(conf.Find("ZEBDEV1")->pad, 1);
  EXPECT_EQ(conf.Find("ZEBDEV1")->tmo, 12);
}

TEST(GpibConf, MistakesNameTheFileAndLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"devce { name = \"A\" }", "gpib.conf:1: expected interface or device, not devce"},
      {"device\n{ name = \"A\" pad = 31 }", "gpib.conf:2: pad must be a number from 0 to 30"},
      {"device { name = \"A\" pad = 1", "gpib.conf:1: the device block has no closing }"},
      {"device { pad = 1 }", "gpib.conf:1: the device block has no name"},
      {"device { name = \"A\" timeout = T2s }", "gpib.conf:1: unknown time-out T2s (TNONE, T10us ... T1000s)"},
      {"device { name = \"A\" sad = 5 }", "gpib.conf:1: sad must be 0 (none) or 0x60 to 0x7e"},
      {"device { name = GPIB0 }", "gpib.conf:1: name needs its text in double quotes: name = \"GPIB0\""},
      {"interface { board_type = ni_pci }",
       "gpib.conf:1: board_type needs its text in double quotes: board_type = \"ni_pci\""},
      {"device { name = \"A\" pad }", "gpib.conf:1: pad has no value"},
      {"device { name = \"A\" eos = }", "gpib.conf:1: eos has no value"},
      {"device { name = \"A\", \"B\" }", "gpib.conf:1: name takes one value, not a list"},
      {"device { name = \"A\" init-flags = 1, }", "gpib.conf:1: init-flags has a list that ends in ,"},
      {"device {\n name = \"A\"\n pad = 1 ; }", "gpib.conf:3: unexpected character ';'"},
      {"device { name = \"A }", "gpib.conf:1: a text without its closing \""},
      {"\n\n/* open", "gpib.conf:3: a comment without its closing */"},
      {"device { name = \"A\" pad = 0x1g }", "gpib.conf:1: not a number: 0x1g"},
  };
  for (const Case& c : cases) {
    try {
      ParseGpibConf(c.text, "gpib.conf");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const GpibConfError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Forms of the driver's own grammar that its template and users write.
TEST(GpibConf, AcceptsWhatTheDriverAccepts) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"an interface without a name, used by its minor alone",
       "interface { minor = 1 board_type = \"pcIIa\" pad = 0 base = 0x2e1 irq = 7 dma = 1 master = yes }"},
      {"a flag without a value", "interface { minor = 0 autopoll name = \"B\" }"},
      {"a setting without =", "interface { minor = 0 master yes set-reos no timeout T3s }"},
      {"a list", "device { name = \"M\" pad = 9 init-flags = LLO, DCL, 0x10 }"},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "device { name = \"M\" pad = 9 }"},
      {"a text for an ignored setting", "device { name = \"M\" pad = 9 init-string = \"*RST\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::GpibConf conf;
    ASSERT_NO_THROW(conf = ParseGpibConf(c.text + "\ndevice { name = \"ZEBDEV1\" pad = 4 }", "gpib.conf"));
    ASSERT_NE(conf.Find("ZEBDEV1"), nullptr);
    EXPECT_EQ(conf.Find("ZEBDEV1")->pad, 4);
  }
  // The nameless board is not among the names; the flags leave the rest as set.
  EXPECT_EQ(ParseGpibConf(cases[0].text, "gpib.conf").entries.size(), 0u);
  platform::GpibConf flags = ParseGpibConf("interface { autopoll name = \"B\" pad 3 timeout T10s }", "gpib.conf");
  ASSERT_NE(flags.Find("B"), nullptr);
  EXPECT_EQ(flags.Find("B")->pad, 3);
  EXPECT_EQ(flags.Find("B")->tmo, 13);
  EXPECT_EQ(ParseGpibConf(cases[3].text, "gpib.conf").Find("M")->pad, 9);
}

}  // namespace

// What --gpib-conf may name, and what its messages may show of the file.
TEST(GpibConf, OpensOnlyAFileOfItsSizeAndQuotesItVisibly) {
  char folder[] = "/tmp/k9confXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir + "/big.conf";
  std::ofstream(big) << "/*" << std::string(platform::kMaxGpibConfBytes, ' ') << "*/";
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"/nonexistent/gpib.conf", "/nonexistent/gpib.conf: cannot be read: No such file or directory"},
      {dir, dir + ": is a directory, not a GPIB configuration"},
      {"/dev/zero", "/dev/zero: is a device, not a GPIB configuration"},
      {fifo, fifo + ": is a pipe, not a GPIB configuration (it is read more than once: give a file)"},
      {big, big + ":1: the file is longer than 1 MiB"},
  };
  for (const Case& c : cases) {
    try {
      platform::LoadGpibConf(c.path);
      ADD_FAILURE() << "read: " << c.path;
    } catch (const GpibConfError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  const std::string token(1 << 20, 'x');
  const Case quoted[] = {
      {"device { name = \"A\" pad = 1 \x1b[2J }", "gpib.conf:1: unexpected character '\\x1B'"},
      {"device { name = \"A\" timeout = T\x07\x1b ; }", "gpib.conf:1: unexpected character '\\x07'"},
      {"device { name = \"A\" timeout = " + token + " }", "gpib.conf:1: unknown time-out " +
                                                              std::string(platform::kQuotedLength, 'x') +
                                                              "...(1048576 bytes) (TNONE, "
                                                              "T10us ... T1000s)"},
  };
  for (const Case& c : quoted) {
    try {
      ParseGpibConf(c.path, "gpib.conf");
      ADD_FAILURE() << "accepted";
    } catch (const GpibConfError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  std::filesystem::remove_all(dir);
}
