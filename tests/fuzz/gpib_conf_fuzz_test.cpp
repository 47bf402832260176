// Mutated gpib.conf files: each is read or refused with its file and line,
// in a message that shows no raw control byte and no token whole.
#include <gtest/gtest.h>

#include "fuzz/mutator.h"
#include "fuzz_harness.h"
#include "platform/gpib_conf.h"
#include "platform/visible_text.h"

namespace {

// Mutates one valid configuration with an interface and a device section and parses the text in
// memory. Parsing may succeed or throw GpibConfError, whose message is then checked for its
// prefix, length and control bytes; another exception type passes through to RunFuzz, which counts
// it as a failure.
const char kBase[] =
    "/* the station's bench */\n"
    "interface {\n"
    "  minor = 0\n"
    "  board_type = \"ni_pci\"\n"
    "  name = \"GPIB0\"\n"
    "  pad = 0\n"
    "  master = yes\n"
    "}\n"
    "device {\n"
    "  minor = 0\n"
    "  name = \"ZEBDEV1\"\n"
    "  pad = 1\n"
    "  sad = 0x60\n"
    "  timeout = T3s\n"
    "  eos = 0x0a\n"
    "  set-reos = yes\n"
    "}\n"
    "// the end\n";

// The first token has a second use: Mutator may put it in place of a value, giving a line such as
// "pad =interface {".
const std::vector<std::string> kTokens = {"interface {", "device {",         "}",    "name = ",    "pad = 31",
                                          "sad = 0x7f",  "timeout = T1000s", "= \"", "minor = -1", "0x",
                                          "T10us",       "\"GPIB0\""};

TEST(FuzzGpibConf, EveryMutatedConfigurationIsReadOrRefusedVisibly) {
  RunFuzz(
      {"gpib-conf", ".conf", 2000}, [](unsigned seed) { return Mutator(seed).Mutate(kBase, kTokens); },
      [](const std::string& text) -> std::string {
        try {
          platform::ParseGpibConf(text, "fuzz.conf");
        } catch (const platform::GpibConfError& e) {
          std::string message = e.what();
          if (message.rfind("fuzz.conf:", 0) != 0) return "a refusal without the file and line: " + message;
          // The bound catches a message that echoes a huge token, which Mutator makes up to 80000
          // bytes long.
          if (message.size() > platform::kMessageLength + 100) return "a message of " + std::to_string(message.size());
          return RawControlByte(message);
        }
        return "";
      });
}

}  // namespace
