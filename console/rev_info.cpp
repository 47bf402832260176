/*
 * Has no work of its own, so HelpMode alone decides whether anything happens.
 */
#include "console/rev_info.h"

#include "console/help.h"
#include "gpiblib/settings.h"

namespace console {

void RevInfo() {
  if (gpiblib::HelpMode != 0) PrintHelp("revinfo");
}

}  // namespace console
