#include "procedures/procedures.h"

namespace procedures {

void PositionEffectCheck() {}

}  // namespace procedures
