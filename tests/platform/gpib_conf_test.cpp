/*
 * Holds the parser of GPIB configuration files to literal texts and, where the real Linux GPIB
 * library is there, to that library's own verdicts. ParseGpibConf either returns entries and
 * warnings or throws a GpibConfError whose message starts with the file and line. Most tests
 * compare these messages word for word, so a change of wording in the parser has to be made here
 * too. LoadGpibConf is tried on paths that it must refuse. The last test gives each text to both
 * parsers: RealParser runs the library in a forked child, and its verdict is set beside ours.
 */
#include "platform/gpib_conf.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/visible_text.h"
#include "real_gpib.h"

namespace {

using platform::GpibConfError;
using platform::ParseGpibConf;
using platform::VisibleText;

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
/* a meter with a secondary address */
device { minor = 0 name = "DMM" pad = 22 sad = 0x62 timeout = 11 }
device { minor = 0 name = "DMM" pad = 23 }
)",
                                          "gpib.conf");
  // Four blocks give three entries: the second DMM is left out and shows only in the warning.
  ASSERT_EQ(conf.entries.size(), 3u);
  EXPECT_TRUE(conf.entries[0].board);
  EXPECT_EQ(conf.entries[0].name, "GPIB0");
  const platform::GpibConfEntry* scope = conf.Find("ZEBDEV1");
  ASSERT_TRUE(scope);
  EXPECT_FALSE(scope->board);
  EXPECT_EQ(scope->pad, 5);
  // In the file a sad of 0 means no secondary address; the entry holds -1 for that, which leaves 0
  // free to mean secondary address 0 (0x60 in the file).
  EXPECT_EQ(scope->sad, -1);
  // A time-out is kept as the driver's code, not in seconds: T10s is 13, T3s is 12 and T1s is 11.
  EXPECT_EQ(scope->tmo, 13);
  // The first of two equal names wins, as in the driver's library, which
  // says nothing of the second: a warning does; names are exact.
  EXPECT_EQ(conf.Find("DMM")->pad, 22);
  // The entry counts from 0x60: 0x62 - 0x60 = 2.
  EXPECT_EQ(conf.Find("DMM")->sad, 2);
  EXPECT_EQ(conf.Find("DMM")->tmo, 11);
  EXPECT_EQ(conf.Find("dmm"), nullptr);
  EXPECT_THAT(conf.warnings,
              ::testing::ElementsAre("gpib.conf:13: the name \"DMM\" is on line 12 already: the driver's library finds "
                                     "only that one"));
}

TEST(GpibConf, TheDefaultIsTheSimulatedBussNames) {
  platform::GpibConf conf = platform::DefaultGpibConf();
  // Find returns null for a name it does not know, so both lookups are asserted before the lines
  // below dereference them.
  ASSERT_TRUE(conf.Find("GPIB0") && conf.Find("ZEBDEV1"));
  EXPECT_TRUE(conf.Find("GPIB0")->board);
  EXPECT_EQ(conf.Find("ZEBDEV1")->pad, 1);
  EXPECT_EQ(conf.Find("ZEBDEV1")->tmo, 12);
}

// What the driver's library takes without a word and then gets wrong.
TEST(GpibConf, WarnsOfWhatTheDriversLibraryTakesSilently) {
  struct Case {
    std::string text;
    std::string warning;
  };
  const Case cases[] = {
      {"interface { minor = 0 board_type = \"ni_pcii\" }",
       "gpib.conf:1: unknown board_type \"ni_pcii\" (known: agilent_82350b, agilent_82357a, cbi_isa, "
       "cbi_isa_unaccel, cbi_pci, cbi_pci_unaccel, cbi_pcmcia, cbi_pcmcia_unaccel, cec_pci, fmh_gpib, "
       "fmh_gpib_core, fmh_gpib_unaccel, gpib_bitbang, hp82335, hp_82341, ines_isa, ines_pci, ines_pci_unaccel, "
       "ines_pcmcia, ines_pcmcia_unaccel, lpvo_usb_gpib, ni_isa, ni_isa_accel, ni_nat4882_isa, "
       "ni_nat4882_isa_accel, ni_nec_isa, ni_nec_isa_accel, ni_pci, ni_pcmcia, ni_pcmcia_accel, ni_usb_b, pcII, "
       "pcII_IIa, pcIIa, pcIIa_cb7210)"},
      {"interface { minor = 0 }\ndevice { minor = 0\n name = \"A\" pad = 1 }\ndevice { minor = 0 name = \"A\" pad = 2 }",
       "gpib.conf:4: the name \"A\" is on line 2 already: the driver's library finds only that one"},
      {"interface { minor = 0 }\ndevice { minor = 1 name = \"A\" pad = 1 }",
       "gpib.conf:2: no interface block has minor = 1: the driver's library opens no board for this device"},
      {"interface { minor = 0 }\ndevice { minor = 0 name = \"A\" pad = 1 timeout = 10s }",
       "gpib.conf:2: timeout = 10s is one second to the driver's library; write T10s for ten"},
      {"interface { minor = 0 }\ndevice { minor = 0 name = \"A\" pad = 1 sad = 5 }",
       "gpib.conf:2: sad 5 is taken as no secondary address (0x60 to 0x7e are secondary addresses 0 to 30)"},
      {"interface { minor = 0 master yes }",
       "gpib.conf:1: master yes without = is deprecated (the driver's library warns of it)"},
      {"interface { minor = 0 }\ndevice { minor = 0 name = \"A\" pad = 1 init-string = \"*RST\" }",
       "gpib.conf:2: init-string is deprecated (the driver's library says so on standard output)"},
      {"interface { minor = 0 }\ndevice { minor = 0 pad = 1 }",
       "gpib.conf:2: the device block has no name: no lookup finds it"},
      {"interface { minor = 0 }\n/* not closed",
       "gpib.conf:2: a comment without its closing */: the driver's library reads nothing after it"},
      {"interface { minor = 0 }\n\"not closed",
       "gpib.conf:2: a text without its closing \": the driver's library reads nothing after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::GpibConf conf;
    // A warning must not turn into a refusal: the parse has to return. The variable is declared
    // outside the macro because the macro puts its statement in a scope of its own.
    ASSERT_NO_THROW(conf = ParseGpibConf(c.text, "gpib.conf"));
    EXPECT_THAT(conf.warnings, ::testing::ElementsAre(c.warning));
  }
}

TEST(GpibConf, MistakesNameTheFileAndLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"devce { name = \"A\" }", "gpib.conf:1: expected interface or device, not devce"},
      {"device\n{ minor = 0 name = \"A\" pad = 31 }", "gpib.conf:2: pad must be a number from 0 to 30"},
      {"device { minor = 0 name = \"A\" pad = 1", "gpib.conf:1: the device block has no closing }"},
      {"device { name = \"A\" pad = 1 }",
       "gpib.conf:1: the device block has no minor = N (the board it is on, 0 to 15)"},
      {"device { minor = 16 }", "gpib.conf:1: minor must be a number from 0 to 15"},
      {"interface { name = \"B\" minor = 0 }",
       "gpib.conf:1: an interface block begins with its minor = N (0 to 15), not name"},
      {"interface { minor = 0 minor = 1 }", "gpib.conf:1: minor comes first in an interface block, and once"},
      {"interface { minor = 0 }\ninterface { minor = 0 }",
       "gpib.conf:2: a second interface with minor = 0 (the first is on line 1)"},
      {"device { minor = 0 timeout = T2s }", "gpib.conf:1: unknown time-out T2s (TNONE, T10us ... T1000s)"},
      {"device { minor = 0 timeout = 18 }",
       "gpib.conf:1: timeout must be a number from 0 to 17 (the driver's library takes any other as no time limit)"},
      {"device { minor = 0 sad = 0x7f }", "gpib.conf:1: sad must be 0 (none) or 0x60 to 0x7e"},
      {"device { minor = 0 name = 1 }", "gpib.conf:1: name needs a text in double quotes, not 1"},
      {"device { minor = 0 pad }", "gpib.conf:1: pad needs =, not '}'"},
      {"device { minor = 0 eos = }", "gpib.conf:1: eos needs a number, not '}'"},
      {"device { minor = 0 pad = -1 }", "gpib.conf:1: pad needs a number, not -1"},
      {"device { minor = 0 pad = 0x1g }", "gpib.conf:1: pad needs a number, not 0x1g"},
      {"device { minor = 0 colour = 3 }", "gpib.conf:1: unknown setting colour in device block"},
      {"interface { minor = 0 board_typ = \"ni_pci\" }", "gpib.conf:1: unknown setting board_typ in interface block"},
      {"device { minor = 0 master = yes }", "gpib.conf:1: master is a setting of an interface, not of a device"},
      {"interface { minor = 0 autopoll }", "gpib.conf:1: autopoll is a setting of a device, not of an interface"},
      {"device { minor = 0 set-xeos yes }", "gpib.conf:1: set-xeos needs =, not yes"},
      {"device {\n minor = 0\n pad = 1 ; }", "gpib.conf:3: unexpected character ';'"},
      {"// a comment\n", "gpib.conf:1: unexpected character '/'"},
      {"interface { minor = 0 }\r\n", "gpib.conf:1: a carriage return: the driver's library takes only Unix line ends"},
      {"\xEF\xBB\xBF"
       "device { minor = 0 }",
       "gpib.conf:1: the driver's library reads no block of this file: it stops at a byte 0xEF (not ASCII) on line 1"},
      {"device { minor = 0 name = \"A }",
       "gpib.conf:1: name needs a text in double quotes, not the end of what the driver's library reads (at the "
       "text without its closing \" on line 1)"},
      {"interface { minor = 0 name = \"" + std::string(101, 'n') + "\" }",
       "gpib.conf:1: name is longer than the 100 bytes that the driver's library keeps"},
  };
  for (const Case& c : cases) {
    try {
      ParseGpibConf(c.text, "gpib.conf");
      // Getting here means that the text was taken. The failure is recorded without leaving the
      // loop, so the remaining rows still run.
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
  // The loop puts an interface with minor = 0 after each text, and a second board of one minor is
  // refused, so the interfaces in these rows use minors 1, 2 and 3.
  const Case cases[] = {
      {"an interface without a name, used by its minor alone",
       "interface { minor = 1 board_type = \"pcIIa\" pad = 0 base = 0x2e1 irq = 7 dma = 1 master = yes }"},
      {"a flag without a value", "device { minor = 0 autopoll name = \"B\" }"},
      {"plain time-outs and the old spellings",
       "device { minor = 0 timo = 3s } interface { minor = 2 controller = no }"},
      {"init-flags and its commas", "device { minor = 0 name = \"M\" pad = 9 init-flags = LLO, DCL,, set-clear }"},
      {"a bare word for a text", "interface { minor = 3 board_type = ni_pci name = GPIB3 }"},
      {"a text for an ignored setting", "device { minor = 0 name = \"M\" pad = 9 init-string = \"*RST\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::GpibConf conf;
    // The plain blocks come after the form under test, so finding ZEBDEV1 with pad 4 shows that
    // the parser picked up its place again, and not only that it did not throw.
    ASSERT_NO_THROW(
        conf = ParseGpibConf(c.text + "\ninterface { minor = 0 }\ndevice { minor = 0 name = \"ZEBDEV1\" pad = 4 }",
                             "gpib.conf"));
    ASSERT_NE(conf.Find("ZEBDEV1"), nullptr);
    EXPECT_EQ(conf.Find("ZEBDEV1")->pad, 4);
  }
  // The nameless board is not among the names.
  EXPECT_EQ(ParseGpibConf(cases[0].text, "gpib.conf").entries.size(), 0u);
  platform::GpibConf numbers = ParseGpibConf(
      "interface { minor = 0 } device { minor = 0 name = \"B\" pad = 010 timeout = 3s } device { minor = 0 name = "
      "\"C\" pad = T3s timeout = 0xB }",
      "gpib.conf");
  // As C reads numbers: 010 is octal; a T-code is a number anywhere.
  EXPECT_EQ(numbers.Find("B")->pad, 8);
  // 3s without the T gives the code 12 too, the same number that T3s gives as an address in the
  // next check.
  EXPECT_EQ(numbers.Find("B")->tmo, 12);
  EXPECT_EQ(numbers.Find("C")->pad, 12);
  // 0xB is hexadecimal 11, taken as the code itself and not as seconds.
  EXPECT_EQ(numbers.Find("C")->tmo, 11);
  // cases[4] is the row with the bare words, and cases[0] above is the nameless board. Both are
  // picked by position, so a new row belongs at the end of the table.
  EXPECT_EQ(ParseGpibConf(cases[4].text, "gpib.conf").Find("GPIB3")->board, true);
}

}  // namespace

// What --gpib-conf may name, and what its messages may show of the file.
TEST(GpibConf, OpensOnlyAFileOfItsSizeAndQuotesItVisibly) {
  // mkdtemp writes the folder's name over the six X, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/k9confXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string fifo = dir + "/fifo";
  // A plain open for reading waits until somebody opens the other end of a pipe, and nobody does
  // here: a loader that opened it that way would hang this test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir + "/big.conf";
  // The content is one well-formed comment, four bytes over the limit because of its two marks, so
  // that nothing but the size can be the reason for the refusal. The temporary stream is closed at
  // the end of this statement, so the file is complete before it is loaded.
  std::ofstream(big) << "/*" << std::string(platform::kMaxGpibConfBytes, ' ') << "*/";
  struct Case {
    std::string path;
    std::string message;
  };
  // /dev/zero never comes to an end, so a loader that read it to the end would not return. Each
  // kind of path has its own words, and only the file that is too long gets a line number, since
  // only there has reading begun.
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
  // 1 << 20 is 1048576, the byte count that the message gives after the first kQuotedLength
  // characters. The value is cut so that one long word cannot flood the message.
  const std::string token(1 << 20, 'x');
  // The member path holds the text to parse here. A raw ESC [2J would clear the reader's terminal,
  // so a control byte must come out as its \x form. The first bad byte is the one named: in the
  // second text 0x07, ahead of the 0x1B and the ';'. The first two texts have no minor either, but
  // the bad character is met before the block ends and is reported instead.
  const Case quoted[] = {
      {"device { name = \"A\" pad = 1 \x1b[2J }", "gpib.conf:1: unexpected character '\\x1B'"},
      {"device { name = \"A\" timeout = T3s \x07\x1b ; }", "gpib.conf:1: unexpected character '\\x07'"},
      {"device { minor = 0 name = \"A\" timeout = " + token + " }", "gpib.conf:1: unknown time-out " +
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

namespace {

// What the real Linux GPIB library makes of a configuration: in a child
// process (it reads its configuration once), with IB_CONFIG naming the file
// and the emulated board (an empty bus) under it, a lookup of `name`.
struct RealVerdict {
  // The kinds tell how far the library got. Crashes is checked first and Refuses second; only a
  // run that shows neither is judged by its exit code, which parts Takes from LookupFails.
  enum Kind { Takes, Refuses, LookupFails, Crashes } kind = Refuses;
  std::string said;  // what it wrote on standard output and error
};

RealVerdict RealParser(const std::string& text, const std::string& name) {
  const std::string path = TempFile(text);
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  // fork copies whatever is still in the stdio buffers. The child flushes them before it leaves,
  // so the test's own pending output would end up in the pipe and be taken for the library's
  // words.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    // Set in the child only, so the environment of the test program stays as it was for the other
    // rows and tests.
    setenv("IB_CONFIG", path.c_str(), 1);
    setenv("K9BOARD_CABLE", "empty", 1);
    void* library = dlopen(kRealLibgpib.c_str(), RTLD_NOW);
    auto find = library ? reinterpret_cast<int (*)(const char*)>(dlsym(library, "ibfind")) : nullptr;
    // -2 stands for a library that did not load or has no ibfind, and becomes exit code 3. A
    // descriptor of 0 or more becomes 0, and a failed lookup 1.
    int ud = find ? find(name.c_str()) : -2;
    // _exit does not flush stdio, so without this line the library's buffered messages, by which
    // the parent judges, would be lost. _exit itself is needed because a normal exit would run the
    // exit handlers copied from the test program.
    std::fflush(nullptr);
    _exit(ud >= 0 ? 0 : ud == -2 ? 3 : 1);
  }
  // The parent gives up its copy of the writing end; while it held one, the read loop below would
  // never see the end of the pipe.
  close(out[1]);
  RealVerdict verdict;
  char buffer[4096];
  // The pipe is emptied before waitpid. The other way round, a child with more to say than the
  // pipe holds, such as a long sanitizer report, would block in write while the parent waited for
  // it.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) verdict.said.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::remove(path.c_str());
  // The sanitizers of this test program take a fault and end the child with their report.
  if (WIFSIGNALED(status) || verdict.said.find("AddressSanitizer: SEGV") != std::string::npos) {
    verdict.kind = RealVerdict::Crashes;
  } else if (verdict.said.find("failed to parse configuration file") != std::string::npos) {
    // The exit code cannot tell a refused file from a name that was not found, so the library's
    // own message decides.
    verdict.kind = RealVerdict::Refuses;
  } else {
    verdict.kind = WEXITSTATUS(status) == 0 ? RealVerdict::Takes : RealVerdict::LookupFails;
  }
  return verdict;
}

// The words serve the comparison, so that a failed row prints them and not the numbers of an enum,
// and they are also the second column of the table.
const char* Named(RealVerdict::Kind kind) {
  switch (kind) {
    case RealVerdict::Takes:
      return "takes it";
    case RealVerdict::Refuses:
      return "refuses it";
    case RealVerdict::LookupFails:
      return "takes it; the lookup fails";
    case RealVerdict::Crashes:
      return "takes it; the lookup crashes";
  }
  return "";
}

const std::string kBoard = "interface {\n  minor = 0\n  name = \"GPIB0\"\n  pad = 0\n  master = yes\n}\n";
// A whole file: the board, then a ZEBDEV1 block with the settings as further lines before its
// closing brace. The settings bring their own line ends.
std::string Device(const std::string& settings) {
  return kBoard + "device {\n  minor = 0\n  name = \"ZEBDEV1\"\n  pad = 1\n" + settings + "}\n";
}
// n counts the devices, not the blocks: D1 to D(n-1), then ZEBDEV1 last, with the board in front.
// Blocks(62) is thus 1 + 61 + 1 = 63 blocks, the most that is taken, and Blocks(63) is 64. With
// ZEBDEV1 last, the lookup succeeds only if the whole file was read.
std::string Blocks(int n) {
  std::string text = kBoard;
  for (int i = 1; i < n; ++i) text += "device { minor = 0 name = \"D" + std::to_string(i) + "\" pad = 1 }\n";
  return text + "device { minor = 0 name = \"ZEBDEV1\" pad = 1 }\n";
}

}  // namespace

// Each file through the real library's parser and through ours: ours takes
// what the library takes and refuses what it refuses; where the library
// takes a file and then fails or crashes on its lookup, ours refuses it.
// K9_CONF_TABLE=1 prints the table.
TEST(GpibConf, TakesExactlyWhatTheDriversOwnParserTakes) {
  if (kRealLibgpib.empty()) GTEST_SKIP() << K9_REAL_LIBGPIB_WHY;
  using K = RealVerdict::Kind;
  struct Case {
    const char* what;
    std::string text;
    // The library's verdict is stated and checked as well, so a library that behaves otherwise
    // fails its row instead of quietly moving the mark that ours is measured by.
    K real;
    // Our refusal ("" where we take it).
    std::string ours;
  };
  // clang-format off
  const Case cases[] = {
      {"the bench's names", Device("  timeout = T3s\n"), K::Takes, ""},
      {"an unknown key", Device("  colour = 3\n"), K::Refuses, "unknown setting colour in device block"},
      {"a misspelt key", kBoard + "interface { minor = 1 board_typ = \"ni_pci\" }\n" + Device(""), K::Refuses, "unknown setting board_typ in interface block"},
      {"minor not first", "interface {\n  name = \"GPIB0\"\n  minor = 0\n}\ndevice { minor = 0 name = \"ZEBDEV1\" pad = 1 }\n", K::Refuses, "an interface block begins with its minor"},
      {"a // comment", "// the bench\n" + Device(""), K::Refuses, "unexpected character '/'"},
      {"a board's key in a device", Device("  master = yes\n"), K::Refuses, "master is a setting of an interface"},
      {"autopoll in an interface", "interface { minor = 0 name = \"GPIB0\" autopoll }\ndevice { minor = 0 name = \"ZEBDEV1\" pad = 1 }\n", K::Refuses, "autopoll is a setting of a device"},
      {"timeout = 3s", Device("  timeout = 3s\n"), K::Takes, ""},
      {"two devices of one name", Device("") + "device { minor = 0 name = \"ZEBDEV1\" pad = 2 }\n", K::Takes, ""},
      {"an unknown board type", "interface { minor = 0 board_type = \"ni_pcii\" name = \"GPIB0\" }\ndevice { minor = 0 name = \"ZEBDEV1\" pad = 1 }\n", K::Takes, ""},
      {"a bare word for a name", kBoard + "device { minor = 0 name = ZEBDEV1 pad = 1 }\n", K::Takes, ""},
      {"init-string", Device("  init-string = \"\"\n"), K::Takes, ""},
      {"set-reos without =", Device("  set-reos yes\n"), K::Takes, ""},
      {"a T-code as an address", kBoard + "device { minor = 0 name = \"ZEBDEV1\" pad = T3s }\n", K::Takes, ""},
      {"an octal address", kBoard + "device { minor = 0 name = \"ZEBDEV1\" pad = 010 }\n", K::Takes, ""},
      {"a comment without its end", Device("") + "/* the end", K::Takes, ""},
      {"DOS line ends", "interface {\r\n  minor = 0\r\n}\r\n" + Device(""), K::Refuses, "a carriage return"},
      {"a byte-order mark", "\xEF\xBB\xBF" + Device(""), K::LookupFails, "reads no block of this file"},
      {"a NUL byte after the blocks", Device("") + std::string(1, '\0') + "device { minor = 0 name = \"X\" }", K::Takes, ""},
      {"non-ASCII in a comment", "/* caf\xC3\xA9 */\n" + Device(""), K::Takes, ""},
      {"a negative address", kBoard + "device { minor = 0 name = \"ZEBDEV1\" pad = -1 }\n", K::Refuses, "pad needs a number, not -1"},
      {"minor 16", "interface { minor = 16 }\n" + Device(""), K::Refuses, "minor must be a number from 0 to 15"},
      {"63 blocks", Blocks(62), K::Takes, ""},
      {"64 blocks", Blocks(63), K::Refuses, "more than 63 blocks"},
      {"pad = 40", kBoard + "device { minor = 0 name = \"ZEBDEV1\" pad = 40 }\n", K::Crashes, "pad must be a number from 0 to 30"},
      {"sad = 0x7f", Device("  sad = 0x7f\n"), K::Crashes, "sad must be 0 (none) or 0x60 to 0x7e"},
      {"a device without minor", kBoard + "device { name = \"ZEBDEV1\" pad = 1 }\n", K::Crashes, "the device block has no minor"},
      {"two boards of one minor", kBoard + kBoard + Device(""), K::LookupFails, "a second interface with minor = 0"},
      {"a name past 100 bytes", kBoard + "device { minor = 0 name = \"ZEBDEV1" + std::string(100, 'x') + "\" pad = 1 }\n", K::LookupFails, "name is longer than the 100 bytes"},
  };
  // clang-format on
  std::ostringstream table;
  table << "| file | the library's parser | ours |\n|---|---|---|\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "ZEBDEV1";
    // The lookup asks for the full name of 107 bytes as it stands in the file, so that it fails
    // because of the length and not because another name was asked for. The row is found by its
    // description: rename one and the other has to follow.
    if (std::string(c.what) == "a name past 100 bytes") name += std::string(100, 'x');
    RealVerdict real = RealParser(c.text, name);
    // One side is made a std::string so that the texts are compared; two char pointers would be
    // compared by address.
    EXPECT_EQ(Named(real.kind), std::string(Named(c.real))) << real.said;
    std::string ours;
    std::vector<std::string> warnings;
    try {
      // If this throws, warnings stays empty and ours gets the message; an empty ours below
      // therefore means that our parser took the file.
      warnings = ParseGpibConf(c.text, "gpib.conf").warnings;
    } catch (const GpibConfError& e) {
      ours = e.what();
    }
    if (c.ours.empty()) {
      EXPECT_EQ(ours, "");
    } else {
      // A part of the message is enough here, as its exact words and line numbers are checked in
      // MistakesNameTheFileAndLine.
      EXPECT_THAT(ours, ::testing::HasSubstr(c.ours));
    }
    // Equal verdicts where the library's lookup then works.
    if (kRealLibgpib.empty()) {
      GTEST_SKIP() << K9_REAL_LIBGPIB_WHY;
    }
    std::string shown =
        ours.empty() ? (warnings.empty() ? "takes it" : "takes it, warns: " + warnings[0]) : "refuses: " + ours;
    table << "| " << c.what << " | " << Named(real.kind) << " | " << VisibleText(shown, 200) << " |\n";
  }
  // Only the presence of the variable counts, not its value. The table is printed after the loop,
  // so it also has the rows that failed a check.
  if (std::getenv("K9_CONF_TABLE")) std::cout << table.str();
}
