/*
 * Turns whatever escapes a program's body into one message line and a fixed status.
 */
#include "platform/guarded_main.h"

#include <exception>
#include <new>

namespace platform {

int GuardedMain(const std::string& program, const std::function<int()>& main, std::ostream& err) {
  try {
    return main();
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it.
    err << program << ": out of memory\n";
  } catch (const std::exception& e) {
    err << program << ": unexpected error: " << e.what() << "\n";
  } catch (...) {
    err << program << ": unexpected error\n";
  }
  return kUnexpectedError;
}

}  // namespace platform
