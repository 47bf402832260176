/*
 * Checks how command-line words become the settings of the simulated adapter and which words are
 * refused with what message, passing argc and argv as main would get them.
 */
#include "simserver/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// `words` is a copy, so argv can point into strings that may be written to. The program name goes
// in before any pointer is taken, since an insertion can move the strings. argc leaves out the
// closing null: no words at all still give 1.
simserver::ParsedOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "k9xx-sim");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return simserver::ParseOptions(static_cast<int>(words.size()), argv.data());
}

TEST(SimServerOptions, TheSimulatedAdapter) {
  simserver::ParsedOptions tcp = Parse({"--prologix", "tcp:1234", "--listen", "0.0.0.0"});
  ASSERT_FALSE(tcp.error) << *tcp.error;
  ASSERT_TRUE(tcp.options.prologix);
  EXPECT_EQ(tcp.options.prologix->line, sim::PrologixServer::Line::Tcp);
  EXPECT_EQ(tcp.options.prologix->port, 1234);
  EXPECT_EQ(tcp.options.prologix->listen, "0.0.0.0");
  EXPECT_EQ(tcp.options.prologix->adapter.dialect.name, "prologix");
  EXPECT_FALSE(tcp.options.prologix->adapter.device_mode);

  // The dialect comes before --prologix here: the order of the words does not matter.
  simserver::ParsedOptions pty = Parse({"--prologix-dialect", "ar488", "--prologix", "pty", "--prologix-device-mode"});
  ASSERT_FALSE(pty.error) << *pty.error;
  EXPECT_EQ(pty.options.prologix->line, sim::PrologixServer::Line::Pty);
  EXPECT_EQ(pty.options.prologix->adapter.dialect.name, "ar488");
  EXPECT_EQ(pty.options.prologix->adapter.dialect.max_read_ms, 32000);
  EXPECT_TRUE(pty.options.prologix->adapter.device_mode);

  EXPECT_FALSE(Parse({}).options.prologix);

  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"--prologix", "usb"}, "--prologix needs tcp:PORT (0 to 65535; 0: any free one) or pty"},
      {{"--prologix", "tcp:70000"}, "--prologix needs tcp:PORT"},
      {{"--prologix", "pty", "--prologix-dialect", "gpib232"}, "--prologix-dialect needs prologix or ar488"},
      {{"--prologix-dialect", "ar488"}, "--prologix-dialect and --prologix-device-mode go with --prologix"},
      {{"--prologix-device-mode"}, "go with --prologix"},
  };
  // Each expected text need only be part of the message, so a case may give just its telling
  // words; 70000 is refused as above 65535.
  for (const Case& c : cases) {
    simserver::ParsedOptions parsed = Parse(c.words);
    ASSERT_TRUE(parsed.error) << c.words[0];
    EXPECT_THAT(*parsed.error, ::testing::HasSubstr(c.error));
  }
}

}  // namespace
