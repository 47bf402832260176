/*
 * Picks the language anew at each Say call, any Swedish value but 1 giving English; Quoted
 * converts nothing.
 */
#include "gpiblib/texts.h"

#include "gpiblib/settings.h"
#include "platform/cp437.h"

namespace gpiblib {

std::string Say(const char* english, const char* swedish) {
  return platform::Utf8ToCp437(Swedish == 1 ? swedish : english);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace gpiblib
