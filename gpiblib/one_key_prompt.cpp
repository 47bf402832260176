/*
 * Lets the library's reports share one way of waiting for the operator, with the key returned to
 * the caller.
 */
#include "gpiblib/one_key_prompt.h"

#include "console/line_input.h"
#include "platform/console.h"

namespace gpiblib {

std::string OneKeyPrompt(const std::string& prompt) {
  platform::PrintText(prompt, false);
  platform::PrintText(" ... ", false);
  std::string key;
  console::LineInput("-", key);
  return key;
}

}  // namespace gpiblib
