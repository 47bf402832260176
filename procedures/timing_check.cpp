#include "procedures/procedures.h"

namespace procedures {

void TimingCheck() {}

}  // namespace procedures
