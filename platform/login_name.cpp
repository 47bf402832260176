#include "platform/login_name.h"

#include <pwd.h>
#include <unistd.h>

namespace platform {

std::string LoginName() {
  if (const passwd* user = getpwuid(geteuid())) return user->pw_name;
  return std::to_string(geteuid());
}

}  // namespace platform
