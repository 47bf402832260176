#include "procedures/procedures.h"

namespace procedures {

void TriggerCheck(int16_t) {}

}  // namespace procedures
