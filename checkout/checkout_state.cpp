#include "checkout/checkout_state.h"

#include <stdexcept>

#include "checkout/dialogue.h"

namespace checkout {

int16_t ScopeDev = 0;
std::string ModelName;
int16_t ModelIndex = 0;
ResultTable Result;

std::string BlankLineText() { return Quote + SmallLetters(std::string(40, ' ')) + Quote; }

float& ResultTable::operator()(int item, int channel) {
  // The procedures name their cells by constants; anything else is a slip.
  if (item < 1 || item > 12 || channel < 1 || channel > 2) throw std::out_of_range("Result cell");
  return cells[static_cast<std::size_t>((item - 1) * 2 + channel - 1)];
}

}  // namespace checkout
