/*
 * Parses the command line, then answers it at once or hands the checkout to app::Run, all inside
 * GuardedMain. The lambda returns 2 for a usage error, 0 for --help or --version, and otherwise
 * what the run returns.
 */
#include <iostream>
#include <string>

#include "app/checkout.h"
#include "app/options.h"
#include "app/run.h"
#include "checkout/checkout_state.h"
#include "platform/guarded_main.h"

int main(int argc, char** argv) {
  const std::string program = "k9xx-checkout";
  return platform::GuardedMain(
      program,
      [&] {
        app::ParsedOptions parsed = app::ParseOptions(argc, argv);
        // Tested first, so a faulty line is reported even when it also has --help.
        if (parsed.error) {
          std::cerr << program << ": " << *parsed.error << "\n"
                    << "Try '" << program << " --help' for more information.\n";
          return 2;
        }
        if (parsed.options.help) {
          std::cout << app::Usage(program);
          return 0;
        }
        if (parsed.options.version) {
          // The procedures' own version, as the oscilloscope's title screen shows it.
          std::cout << platform::VersionLine(program) << "\nprocedures " << checkout::VersionText() << "\n";
          return 0;
        }
        return app::Run(parsed.options, program, app::Checkout);
      },
      std::cerr);
}
