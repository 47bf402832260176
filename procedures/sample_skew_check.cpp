#include "procedures/procedures.h"

namespace procedures {

void SampleSkewCheck() {}

}  // namespace procedures
