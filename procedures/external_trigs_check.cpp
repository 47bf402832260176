#include "procedures/procedures.h"

namespace procedures {

void ExternalTrigsCheck() {}

}  // namespace procedures
