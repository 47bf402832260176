#pragma once
// XDR encoding (RFC 4506) of the few types VXI-11 uses: every item is a
// multiple of 4 bytes, big-endian; opaque data and strings are a length, the
// bytes and zero padding to 4.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class XdrWriter {
 public:
  void U32(uint32_t value);
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void Bool(bool value) { U32(value ? 1 : 0); }
  void Opaque(std::string_view bytes);
  const std::string& Bytes() const { return bytes_; }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads from a buffer that an untrusted peer sent: a read past the end, or
// an opaque longer than allowed, marks the reader failed and gives zero or
// empty values from then on; the caller checks Ok() once at the end.
class XdrReader {
 public:
  explicit XdrReader(std::string_view bytes) : bytes_(bytes) {}
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  bool Bool() { return U32() != 0; }
  std::string Opaque(uint32_t max_length);
  bool Ok() const { return ok_; }
  std::string_view Rest() const { return bytes_.substr(position_); }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace platform
