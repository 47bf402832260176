#pragma once
// The terminal's keys as the PC's keyboard gives them: one character (code
// page 437), or character 0 and the scan code for an extended key.
#include <cstdint>
#include <string>

namespace platform {

// One key as ncurses' wget_wch delivers it: `function_key` when it returned
// KEY_CODE_YES (code is a KEY_ constant), else `code` is the typed character.
// "" for a key the PC has no code for.
std::string DecodeKey(bool function_key, uint32_t code);

}  // namespace platform
