// Mutated station files: each is read or refused with its file and line, in
// a message that shows no raw control byte and no token whole.
#include <gtest/gtest.h>

#include <fstream>

#include "fuzz/mutator.h"
#include "fuzz_harness.h"
#include "platform/visible_text.h"
#include "results/station_file.h"
#include "results_fixture.h"
#include "source_file.h"

namespace {

// Mutates the example station file from the source tree, writes it to one path in a temporary
// folder and reads it back from there. A StationFileError is an accepted answer if its message
// opens with that path, stays short and holds no raw control byte.
const std::vector<std::string> kTokens = {
    "[centre]\n", "[station]\n", "[[standard]]\n", "type = \"LV 215\"\n", "due = 2027-13-45\n", "name = ",
    "paper = \"Letter\"\n", "logo = \"/dev/zero\"\n", "calibrated = ", "\"\"\"", "'''", "\\u001b", "= [[[[[[[[[[", "{a={b={"};

TEST(FuzzStationFiles, EveryMutatedStationFileIsReadOrRefusedVisibly) {
  static const std::string base = SourceFile("examples/station.toml");
  TempDir dir;
  const std::string path = dir / "station.toml";
  RunFuzz(
      {"station", ".toml", 300}, [](unsigned seed) { return Mutator(seed).Mutate(base, kTokens); },
      [&](const std::string& text) -> std::string {
        // The stream closes with this statement, so the reader sees the whole text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        try {
          results::ReadStationFile(path);
        } catch (const results::StationFileError& e) {
          std::string message = e.what();
          if (message.rfind(path + ":", 0) != 0) return "a refusal without the file: " + message;
          // The path's own length is added to the bound, since the message begins with it and the
          // temporary folder's name may be long.
          if (message.size() > path.size() + platform::kMessageLength + 100)
            return "a message of " + std::to_string(message.size()) + " bytes";
          return RawControlByte(message);
        }
        return "";
      });
}

}  // namespace
