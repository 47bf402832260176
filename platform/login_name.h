#pragma once
// Who runs the program, for the records that name a person by default.
#include <string>

namespace platform {

// The login name of the effective user, else its number.
std::string LoginName();

}  // namespace platform
