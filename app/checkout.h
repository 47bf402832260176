#pragma once

namespace app {

// The checkout as the operator meets it, from the start banner on. Ends the
// program through platform::EndProgram.
void Checkout();

}  // namespace app
