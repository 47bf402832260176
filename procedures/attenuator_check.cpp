#include "procedures/procedures.h"

namespace procedures {

void AttenuatorCheck() {}

}  // namespace procedures
