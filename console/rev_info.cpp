/*
 * Prints the help page keyed "revinfo" when help mode is on.
 */
#include "console/rev_info.h"

#include "console/help.h"
#include "console/settings.h"

namespace console {

void RevInfo() {
  if (console::HelpMode != 0) PrintHelp("revinfo");
}

}  // namespace console
