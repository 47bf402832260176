/*
 * Checks the way of a scenario from text to a working bench. Parsing turns lines into settings,
 * replies and an ordered list of actions, each with its line number; loading does the same for a
 * file or pipe, within limits on line length, file size and entries. Command line options are then
 * laid over the parsed scenario, and furnishing puts the oscilloscope and the other devices on a
 * bench, where the tests query them through the driver calls. A mistake on the way is thrown as a
 * ScenarioError, whose whole text is compared in most cases, so a change of wording has to be made
 * here too.
 */
#include "sim/scenario.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "sim/oscilloscope.h"
#include "sim_fixture.h"

using namespace sim;

namespace {

// Gives the message as a value so that tables of cases can compare it, and "no error" when the
// text parses. An exception of another type is not caught and fails the test. The name "t.scn" is
// what the expected messages begin with.
std::string ErrorOf(const std::string& text) {
  try {
    ParseScenario(text, "t.scn");
  } catch (const ScenarioError& e) {
    return e.what();
  }
  return "no error";
}

// Ends in a slash, so a file name is appended as it stands.
const std::string kExamples = std::string(K9_SOURCE_DIR) + "/tests/sim/scenarios/";

}  // namespace

TEST(Scenario, ReadsEveryDirective) {
  // Directive words are taken in either case, after leading blanks, and a CR before the line end
  // is dropped. A "#" starts a comment after model or press, but is part of the text after device
  // and is itself the key after key.
  Scenario s = ParseScenario(
      "# a comment\n"
      "\n"
      "MODEL K931   # the old one\n"
      "Identity  DSO/K931,CF:1  \n"
      "address 7\r\n"
      "device 3 HP3478A  extra # kept\n"
      "fault calibrator\n"
      "FAULT cmrr\n"
      "reply CURS?DISP:VAL 0.1\n"
      "reply MAX?\n"
      "  silent CURS?DISP:VAL\n"
      "press 3 # CALI-BRATOR\n"
      "press 1 AFTER 2.5\n"
      "event 700 after 0\n"
      "key Enter\n"
      "key # after 1\n"
      "type a \xC3\xA5\n"
      "off after 1\n"
      "on\n",
      "t.scn");
  EXPECT_EQ(s.model, "K931");
  // The rest of the line after the one blank that ends the word, as it stands.
  EXPECT_EQ(s.identity, " DSO/K931,CF:1  ");
  EXPECT_EQ(s.address, 7);
  // The size is asserted, not just expected, because the next lines index the list.
  ASSERT_EQ(s.devices.size(), 1u);
  EXPECT_EQ(s.devices[0].address, 3);
  EXPECT_EQ(s.devices[0].identity, "HP3478A  extra # kept");
  EXPECT_EQ(s.faults, (std::vector<std::string>{"calibrator", "cmrr"}));
  ASSERT_EQ(s.replies.size(), 3u);
  EXPECT_EQ(s.replies[0].query, "CURS?DISP:VAL");
  EXPECT_EQ(s.replies[0].text, "0.1");
  // An empty text and no text differ: "reply MAX?" answers with nothing in it, while silent, kept
  // in the same list as nullopt, gives no answer at all.
  EXPECT_EQ(s.replies[1].text, "");
  // The same query may occur more than once; the entries stay in the order of the file.
  EXPECT_EQ(s.replies[2].query, "CURS?DISP:VAL");
  EXPECT_EQ(s.replies[2].text, std::nullopt);

  struct Expected {
    ActionKind kind;
    int code;
    std::string key;
    std::optional<double> after;
    int line;
  };
  const Expected expected[] = {
      {ActionKind::Press, 3, "", std::nullopt, 12},
      {ActionKind::Press, 1, "", 2.5, 13},
      {ActionKind::Event, 700, "", 0.0, 14},
      {ActionKind::Key, 0, "\r", std::nullopt, 15},
      {ActionKind::Key, 0, "#", 1.0, 16},
      {ActionKind::Key, 0, "a", std::nullopt, 17},
      {ActionKind::Key, 0, " ", std::nullopt, 17},
      {ActionKind::Key, 0, "\x86", std::nullopt, 17},
      {ActionKind::Off, 0, "", 1.0, 18},
      {ActionKind::On, 0, "", std::nullopt, 19},
  };
  // The loop below runs to the length of the parsed list, so a longer one would read past the end
  // of the expected array.
  ASSERT_EQ(s.actions.size(), std::size(expected));
  for (std::size_t i = 0; i < s.actions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.actions[i].kind, expected[i].kind);
    EXPECT_EQ(s.actions[i].code, expected[i].code);
    EXPECT_EQ(s.actions[i].key, expected[i].key);
    // "after 0" is a time and not the same as no time: 0.0 against nullopt.
    EXPECT_EQ(s.actions[i].after, expected[i].after);
    EXPECT_EQ(s.actions[i].line, expected[i].line);
  }
}

TEST(Scenario, DefaultsWithoutDirectives) {
  // The three bytes in front are the UTF-8 byte order mark, which must not be taken for the start
  // of a directive.
  Scenario s = ParseScenario("\xEF\xBB\xBF# only a comment\n   \n\t\n", "t.scn");
  EXPECT_EQ(s.model, "K935B");
  EXPECT_FALSE(s.identity);
  EXPECT_EQ(s.address, 1);
  EXPECT_TRUE(s.actions.empty());
}

TEST(Scenario, KeyNamesGiveThePcKeyCodes) {
  // Keys without a character are NUL and a scan code; F1 to F10 run from 59 to 59 + 9 = 68. Key
  // names are taken in either case, but a single character keeps its own, so "e" and "E" stay
  // apart.
  const std::pair<const char*, std::string> cases[] = {
      {"Enter", "\r"},
      {"Esc", "\x1b"},
      {"Tab", "\t"},
      {"Backspace", "\b"},
      {"Ctrl+L", "\f"},
      {"Space", " "},
      {"Left", std::string{'\0', 75}},
      {"Right", std::string{'\0', 77}},
      {"Up", std::string{'\0', 72}},
      {"Down", std::string{'\0', 80}},
      {"Home", std::string{'\0', 71}},
      {"End", std::string{'\0', 79}},
      {"Insert", std::string{'\0', 82}},
      {"Delete", std::string{'\0', 83}},
      {"F1", std::string{'\0', 59}},
      {"F10", std::string{'\0', 68}},
      {"enter", "\r"},
      {"e", "e"},
      {"E", "E"},
      {"?", "?"},
      {"\xC3\x96", "\x99"},  // Ö in code page 437
  };
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KeyCode(name), code);
  }
  // Neither a name nor a single character of code page 437: F0 and F11 lie just outside the
  // function keys, and the euro sign is not in that code page.
  for (const char* name : {"", "F11", "F0", "Enterr", "ab", "\xE2\x82\xAC" /* euro sign */}) {
    EXPECT_EQ(KeyCode(name), std::nullopt) << name;
  }
}

TEST(Scenario, ErrorsNameTheFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"bogus 1", "t.scn:1: unknown directive \"bogus\""},
      {"\n\n  Pressing 1", "t.scn:3: unknown directive \"Pressing\""},
      {"press", "t.scn:1: press needs a button number"},
      {"press x", "t.scn:1: bad button \"x\""},
      {"press 1.5", "t.scn:1: bad button \"1.5\""},
      {"press 0", "t.scn:1: button 0 is outside 1 to 5"},
      {"press 6", "t.scn:1: button 6 is outside 1 to 5"},
      {"press 1 after", "t.scn:1: after needs a number of seconds"},
      {"press 1 after -1", "t.scn:1: bad number of seconds \"-1\""},
      {"press 1 after 2s", "t.scn:1: bad number of seconds \"2s\""},
      {"press 1 after inf", "t.scn:1: bad number of seconds \"inf\""},
      {"press 4 after 1e308", "t.scn:1: after 1e308 is more than 86400 seconds (one day)"},
      {"press 4\nkey a after 86400.001", "t.scn:2: after 86400.001 is more than 86400 seconds (one day)"},
      {"press 1 after 1e400", "t.scn:1: bad number of seconds \"1e400\""},
      {"press 1 later 2", "t.scn:1: unexpected \"later\" after press"},
      {"press 1 after 2 3", "t.scn:1: unexpected \"3\" after press"},
      {"event", "t.scn:1: event needs an event code"},
      {"event 70000", "t.scn:1: event code 70000 is outside 0 to 32767"},
      {"key", "t.scn:1: key needs a key"},
      {"key Foo", "t.scn:1: unknown key \"Foo\""},
      {"type", "t.scn:1: type needs a text"},
      {"type a\xE2\x82\xAC", "t.scn:1: \"\xE2\x82\xAC\" is no key of the PC keyboard (code page 437)"},
      {"off now", "t.scn:1: unexpected \"now\" after off"},
      {"address", "t.scn:1: address needs an address"},
      {"address 0", "t.scn:1: address 0 is outside 1 to 30"},
      {"address 31", "t.scn:1: address 31 is outside 1 to 30"},
      {"address one", "t.scn:1: bad address \"one\""},
      {"device 31 X", "t.scn:1: address 31 is outside 1 to 30"},
      {"device", "t.scn:1: device needs an address and an identity text"},
      {"device 3", "t.scn:1: device needs an identity text after the address"},
      {"device 4 A\ndevice 4 B", "t.scn:2: address 4 already has a device (line 1)"},
      {"device 1 A", "t.scn:1: address 1 is the oscilloscope's"},
      {"device 5 X\n# c\naddress 5", "t.scn:1: address 5 is the oscilloscope's"},
      {"fault",
       "t.scn:1: fault needs a fault name (bandwidth, calibrator, position, linearity, cmrr, vertical, compensation, timing)"},
      {"fault smoke",
       "t.scn:1: unknown fault \"smoke\" (known: bandwidth, calibrator, position, linearity, cmrr, vertical, compensation, timing)"},
      {"fault Calibrator",
       "t.scn:1: unknown fault \"Calibrator\" (known: bandwidth, calibrator, position, linearity, cmrr, vertical, compensation, timing)"},
      {"model", "t.scn:1: model needs a model name"},
      {"model K9 35", "t.scn:1: unexpected \"35\" after model"},
      {"model K931\nmodel K962", "t.scn:2: model given twice (first on line 1)"},
      {"address 2\naddress 3", "t.scn:2: address given twice (first on line 1)"},
      {"identity", "t.scn:1: identity needs the whole reply text"},
      {"identity A\nidentity B", "t.scn:2: identity given twice (first on line 1)"},
      {"serial", "t.scn:1: serial needs a text"},
      {"operator anna\noperator bo", "t.scn:2: operator given twice (first on line 1)"},
      {"reply", "t.scn:1: reply needs a query"},
      {"reply CURS 1", "t.scn:1: \"CURS\" is no query (it holds no \"?\")"},
      {"reply MAX?;MINI? 1", "t.scn:1: \"MAX?;MINI?\" is more than one unit (it holds \";\")"},
      {"silent", "t.scn:1: silent needs a query"},
      {"silent ID", "t.scn:1: \"ID\" is no query (it holds no \"?\")"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(ErrorOf(text), message) << text;
  }
}

TEST(Scenario, UnreadableFileIsAnError) {
  try {
    LoadScenario("/nonexistent/run.scn");
    FAIL();
  } catch (const ScenarioError& e) {
    // The end of the message is the system's own text for the error.
    EXPECT_STREQ(e.what(), "/nonexistent/run.scn: cannot be read: No such file or directory");
  }
}

TEST(Scenario, LimitsOfLinesSizeAndEntries) {
  // Exactly the limit: 2 + 65534 = 65536 bytes, the line end not counted. One more "x" is too
  // long.
  const std::string longest = "# " + std::string(kMaxScenarioLine - 2, 'x');
  EXPECT_EQ(ErrorOf("press 1\n" + longest + "x"), "t.scn:2: the line is longer than 65536 bytes");
  EXPECT_EQ(ErrorOf("press 1\n" + longest + "\npress 2"), "no error");

  // Comment lines of 64 KiB up to the file's limit, and one past it.
  const std::string comment = "#" + std::string(kMaxScenarioLine - 2, '-') + "\n";
  std::string big;
  for (std::size_t i = 0; i < kMaxScenarioBytes / comment.size(); ++i) big += comment;
  EXPECT_EQ(ErrorOf(big), "no error");
  EXPECT_EQ(ErrorOf(big + comment), "t.scn:1025: the file is longer than 64 MiB");

  // Each character typed is an action: a few long lines reach the limit of entries.
  const std::string typed = "type " + std::string(60000, 'a') + "\n";
  std::string many;
  // The count runs from 0 to 33: 33 lines give 1980000 actions, still allowed, and the 34th passes
  // 2000000.
  for (std::size_t i = 0; i * 60000 <= kMaxScenarioEntries; ++i) many += typed;
  EXPECT_EQ(ErrorOf(many), "t.scn:34: more than 2000000 actions, replies and faults");

  // A change at the bench holds more than an action: they have a limit of their own.
  std::string changes;
  // One change a line and one line more than allowed, so the last line is the one named.
  for (std::size_t i = 0; i <= kMaxScenarioBenchChanges; ++i) changes += "disconnect EXT1\n";
  EXPECT_EQ(ErrorOf(changes), "t.scn:200001: more than 200000 changes at the bench");
}

TEST(Scenario, LoadsRegularFilesAndPipesOnly) {
  // A million lines still load, read in pieces that split lines.
  char dir[] = "/tmp/k9scn-XXXXXX";
  // mkdtemp writes the name it chose over the X's, which is why dir is an array and not a pointer
  // to a literal.
  ASSERT_TRUE(mkdtemp(dir));
  const std::string million = std::string(dir) + "/million.scn";
  {
    // The block closes the stream, so everything is written out before the file is loaded.
    std::ofstream out(million);
    // Lines of 18 bytes make 18 MB, and a million actions, both below the limits. The last has i =
    // 999999, hence button 4 + 1 = 5.
    for (int i = 0; i < 1'000'000; ++i) out << "press " << i % 5 + 1 << " after 0.5\n";
  }
  Scenario loaded = LoadScenario(million);
  ASSERT_EQ(loaded.actions.size(), 1'000'000u);
  EXPECT_EQ(loaded.actions.back().code, 5);
  EXPECT_EQ(loaded.actions.back().line, 1'000'000);

  // A pipe whose writer never ends is read only up to the limit of a line.
  const std::string fifo = std::string(dir) + "/fifo.scn";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Once the reader closes the pipe, write must fail and end the writer's loop; the signal would
  // by default end the whole test program instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Opening a pipe for writing blocks until somebody opens it for reading, which LoadScenario does
  // further down, so the writer needs a thread of its own.
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    // Zeros hold no line end, so the first line never finishes.
    std::string zeros(1 << 16, '\0');
    while (write(fd, zeros.data(), zeros.size()) > 0) {
    }
    close(fd);
  });
  // The pipe has to be among these cases: reading it is what releases the writer thread. A device
  // is refused by its kind, before its contents matter, so even the empty /dev/null is an error.
  const std::pair<std::string, std::string> errors[] = {
      {fifo, fifo + ":1: the line is longer than 65536 bytes"},
      {dir, std::string(dir) + ": is a directory, not a scenario file"},
      {"/dev/zero", "/dev/zero: is a device, not a scenario file"},
      {"/dev/null", "/dev/null: is a device, not a scenario file"},
  };
  for (const auto& [path, message] : errors) {
    try {
      LoadScenario(path);
      ADD_FAILURE() << path;
    } catch (const ScenarioError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // Returns because the pipe was opened and closed again in the loop above.
  writer.join();
  std::remove(million.c_str());
  std::remove(fifo.c_str());
  // rmdir removes an empty directory only, so both files have to go first.
  rmdir(dir);
}

TEST(Scenario, ExampleScenariosOfTheDocumentation) {
  Scenario pass = LoadScenario(kExamples + "calibrator_pass.txt");
  EXPECT_EQ(pass.model, "K935B");
  EXPECT_TRUE(pass.faults.empty());
  ASSERT_EQ(pass.actions.size(), 9u);
  std::string buttons;
  for (const Action& a : pass.actions) {
    EXPECT_EQ(a.kind, ActionKind::Press);
    EXPECT_FALSE(a.after);
    // One digit a button, so the whole sequence is compared at once.
    buttons += std::to_string(a.code);
  }
  EXPECT_EQ(buttons, "443111555");

  Scenario fail = LoadScenario(kExamples + "calibrator_fail.txt");
  EXPECT_EQ(fail.model, "K933S");
  ASSERT_EQ(fail.replies.size(), 2u);
  EXPECT_EQ(fail.replies[1].text, "0.1979");
  ASSERT_EQ(fail.actions.size(), 9u);
  EXPECT_EQ(fail.actions[5].after, 8.0);
  EXPECT_EQ(fail.actions[5].line, 15);
}

TEST(Scenario, CommandLineOptionsGoOnTopOfTheFile) {
  Scenario s = ParseScenario("model K931\nidentity XYZ/1,2\nfault cmrr\n", "t.scn");
  // An empty model name leaves the file's model and identity alone; faults are added behind those
  // of the file.
  ApplySimOptions(s, "", {"vertical"});
  EXPECT_EQ(s.model, "K931");
  EXPECT_EQ(s.identity, "XYZ/1,2");
  EXPECT_EQ(s.faults, (std::vector<std::string>{"cmrr", "vertical"}));
  ApplySimOptions(s, "K962", {});
  EXPECT_EQ(s.model, "K962");
  // A model from the command line drops the file's identity, which would otherwise go on answering
  // for the old model.
  EXPECT_FALSE(s.identity);

  Scenario empty;
  try {
    // The first fault is a valid one, so the checks after the exception show that nothing is
    // applied unless the whole list is good.
    ApplySimOptions(empty, "K931", {"bandwidth", "smoke"});
    FAIL();
  } catch (const ScenarioError& e) {
    EXPECT_STREQ(e.what(),
                 "--sim-fault: unknown fault \"smoke\" (known: bandwidth, calibrator, position, linearity, cmrr, "
                 "vertical, compensation, timing)");
  }
  EXPECT_EQ(empty.model, "K935B");
  EXPECT_TRUE(empty.faults.empty());
}

// The furnished bench answers on the bus as the scenario says.
TEST(Scenario, FurnishesTheBench) {
  SimFixture f;
  Scenario s = ParseScenario(
      "model K931B\n"
      "address 7\n"
      "device 3 HP3478A\n"
      "fault linearity\n"
      "reply EVE? 451\n"
      "silent ID?\n"
      "press 4\n",
      "t.scn");
  // The bench holds the oscilloscope; the reference is good while the fixture lives.
  Oscilloscope& scope = Furnish(f.bench, s);
  EXPECT_EQ(f.bench.At(7), &scope);
  EXPECT_EQ(f.bench.OperatedAddress(), 7);
  EXPECT_EQ(scope.ActiveFaults(), (std::set<std::string>{"linearity"}));
  EXPECT_EQ(f.bench.ActionCount(), 1u);

  using namespace platform;
  int16_t ud = ibfind("ZEBDEV1");
  // Points the one handle at the address, sends the query and reads the reply, line end included.
  // ibsta and ibcnt tell about the latest call, so they are read straight after ibrd.
  auto ask = [&](int address, const std::string& query) {
    ibpad(ud, static_cast<int16_t>(address));
    ibwrt(ud, query);
    std::string buffer(80, '\0');
    ibrd(ud, buffer);
    if (ibsta & ERR) return std::string("(time-out)");
    return buffer.substr(0, static_cast<std::size_t>(ibcnt));
  };
  EXPECT_EQ(ask(3, "ID?"), "HP3478A\n");
  EXPECT_EQ(ask(7, "ID?"), "(time-out)");
  // The silence was used up by the first query; the second gets the model's own identity.
  EXPECT_EQ(ask(7, "ID?"), "DSO/K931B,CF:91.1CT,FV:v2.1\n");
  // The press goes to the oscilloscope at its own address; the scripted
  // EVE? reply leaves the event register as it is.
  ibwait(ud, RQS);
  EXPECT_TRUE(ibsta & RQS);
  EXPECT_EQ(ask(7, "EVE?"), "451\n");
  // The press of button 4 left 449 + 4 = 453 in the register; reading it clears it, hence the 0
  // after it.
  EXPECT_EQ(ask(7, "EVE?"), "453\n");
  EXPECT_EQ(ask(7, "EVE?"), "0\n");
}

TEST(Scenario, FurnishesTheModelsIdentityOrTheWholeReply) {
  // The first pair spells out its type, which the bare braces after it take over. An identity line
  // wins over the model's own text.
  for (const auto& [text, identity] : {std::pair<std::string, std::string>{"", "DSO/K935B,CF:91.1CT,FV:v2.1"},
                                       {"model K962", "DSO/K962,CF:91.1CT,FV:v2.1"},
                                       {"model K962\nidentity ACME/K962X,7", "ACME/K962X,7"}}) {
    // A fresh bench each time, since furnishing places an oscilloscope at its address.
    SimFixture f;
    Oscilloscope& scope = Furnish(f.bench, ParseScenario(text, "t.scn"));
    EXPECT_EQ(scope.Identity(), identity);
  }
}
