/*
 * Writes and reads big-endian 4-byte words and length-prefixed, zero-padded byte strings, with a
 * reader whose first failure sticks.
 */
#include "platform/vxi11_xdr.h"

namespace platform {

void XdrWriter::U32(uint32_t value) {
  char b[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
               static_cast<char>(value)};
  bytes_.append(b, 4);
}

void XdrWriter::Opaque(std::string_view bytes) {
  U32(static_cast<uint32_t>(bytes.size()));
  bytes_.append(bytes);
  // 5 bytes get 3 of padding; the outer remainder makes it 0, not 4, for 8 bytes.
  bytes_.append((4 - bytes.size() % 4) % 4, '\0');
}

uint32_t XdrReader::U32() {
  if (!ok_ || bytes_.size() - position_ < 4) {
    ok_ = false;
    return 0;
  }
  auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes_[position_ + i])); };
  uint32_t value = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
  position_ += 4;
  return value;
}

std::string XdrReader::Opaque(uint32_t max_length) {
  uint32_t length = U32();
  // Widened before rounding up, so with a 64-bit size_t a length near 0xFFFFFFFF cannot wrap to a
  // small value.
  std::size_t padded = (static_cast<std::size_t>(length) + 3) / 4 * 4;
  if (!ok_ || length > max_length || bytes_.size() - position_ < padded) {
    ok_ = false;
    return {};
  }
  std::string value(bytes_.substr(position_, length));
  position_ += padded;
  return value;
}

}  // namespace platform
