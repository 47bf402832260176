#include "procedures/procedures.h"

namespace procedures {

void CalibratorCheck() {}

}  // namespace procedures
