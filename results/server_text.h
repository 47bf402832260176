#pragma once
// Texts as a PostgreSQL server in UTF-8 keeps them.
#include <string>

namespace results {

// The text as valid UTF-8 without NUL, which the server refuses. Bytes that
// are not UTF-8 (an identity reply from an odd instrument, a name typed in
// Latin-1) are read as Latin-1 and a NUL as U+FFFD, so that nothing is
// refused and the rest stays as typed.
std::string ServerText(const std::string& text);

}  // namespace results
