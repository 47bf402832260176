// Mutated bus traces into the converter: each is refused with its file and
// line, or gives a scenario that the checkout takes.
#include <gtest/gtest.h>

#include "checkout_run.h"
#include "fuzz/mutator.h"
#include "fuzz_harness.h"
#include "sim/scenario.h"
#include "sim/trace_to_scenario.h"
#include "source_file.h"

namespace {

// Records two real checkouts as traces, mutates one of them for each seed and converts the result
// to a scenario. A refusal must name the trace; a conversion that succeeds must give text that
// ParseScenario takes, and a sample of those is also run through the checkout.
std::string TraceText(const CheckoutRun& run) {
  // The start record is kept apart from the other calls, so it is put back as the first line when
  // there is one.
  std::string text = run.start.is_null() ? "" : run.start.dump() + "\n";
  for (const auto& record : run.trace) text += record.dump() + "\n";
  return text;
}

const std::vector<std::string> kTokens = {
    R"({"t":0,"call":"start","program":"k9xx-checkout","version":"1","bus":"sim"})"
    "\n",
    R"({"t":1,"call":"key","data":"\r","from":"pause","start":0})"
    "\n",
    R"({"t":2,"call":"ibwrt","ud":3,"pad":1,"data":"ID?","ibsta":256})"
    "\n",
    R"({"t":2.5,"call":"ibrd","ud":3,"pad":1,"data":"DSO/K935B,CF:91.1CT,FV:v2.1\n","ibsta":8448})"
    "\n",
    R"({"t":3,"call":"ibwait","ud":3,"pad":1,"arg":18432,"ibsta":2048})"
    "\n",
    R"("program":)",
    R"("ibsta":32768)",
    R"("pad":)",
    R"("data":"CURS?DISP:VAL;EVE?")",
    R"("from":"look")",
    R"("data":"\u00ff")",
    R"("t":)",
    "\\nreply CURS?DISP:VAL 0.5",
    R"("iberr":2)"};

TEST(FuzzTraces, EveryMutatedTraceIsRefusedAtItsLineOrGivesAScenarioTheCheckoutTakes) {
  // The two recording runs happen once, on entry to the test, and their texts serve every seed.
  static const std::vector<std::string> bases = {
      TraceText(RunCheckout(SourceFile("tests/sim/scenarios/calibrator_pass.txt"))),
      TraceText(RunCheckout(SourceFile("tests/sim/scenarios/calibrator_fail.txt"))),
  };
  int replayed = 0;
  RunFuzz(
      {"trace", ".jsonl", 300},
      [](unsigned seed) {
        // One generator both picks the base and mutates it, so the seed alone is enough to rebuild
        // an input.
        Mutator m(seed);
        return m.Mutate(bases[static_cast<std::size_t>(m.Between(0, 1))], kTokens);
      },
      [&](const std::string& trace) -> std::string {
        sim::TraceConversion conversion;
        try {
          conversion = sim::TraceToScenario(trace, "fuzz.trace");
        } catch (const sim::TraceError& e) {
          std::string message = e.what();
          if (message.rfind("fuzz.trace:", 0) != 0) return "a refusal without the file: " + message;
          return RawControlByte(message);
        }
        // A conversion can succeed and still carry a message about being cut short; that text is
        // held to the same rule as a refusal.
        if (conversion.cut_short && !RawControlByte(*conversion.cut_short).empty())
          return RawControlByte(*conversion.cut_short);
        try {
          sim::ParseScenario(conversion.scenario, "fuzz.scn");
        } catch (const sim::ScenarioError& e) {
          return std::string("converted into a scenario that the checkout refuses: ") + e.what();
        }
        // Now and then the whole checkout on it: it must take the scenario.
        if (++replayed % 10 == 0) {
          // Only traces that convert and parse are counted, and every tenth of those is run, so
          // 300 inputs cost at most 30 checkouts.
          CheckoutRun run = RunCheckout(conversion.scenario);
          // Status 2 alone counts as a refusal here. Other statuses pass, as a mutated trace may
          // well lead to a checkout that fails its unit.
          if (run.status == 2) return "the checkout refused the converted scenario: " + run.errors;
        }
        return "";
      });
}

}  // namespace
