#include "procedures/procedures.h"

namespace procedures {

void VerticalAccuracyCheck() {}

}  // namespace procedures
