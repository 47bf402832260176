#include "procedures/procedures.h"

namespace procedures {

void BandwidthCheck() {}

}  // namespace procedures
