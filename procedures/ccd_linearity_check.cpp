#include "procedures/procedures.h"

namespace procedures {

void CcdLinearityCheck() {}

}  // namespace procedures
