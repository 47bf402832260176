#include "procedures/procedures.h"

namespace procedures {

void CommonModeCheck() {}

}  // namespace procedures
