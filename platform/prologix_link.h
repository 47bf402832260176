#pragma once
// The byte stream to a Prologix-style adapter: a serial port (the GPIB-USB
// controller, AR488 on an Arduino) or a TCP connection (the GPIB-ETHERNET
// controller, AR488 on an ESP32). Raw bytes both ways; what they mean is the
// bus's (prologix_bus.h).
#include <optional>
#include <string>

namespace platform {

struct PrologixAddress {
  // A serial device ("/dev/ttyUSB0"), or else a TCP host and port.
  std::string device;
  std::string host;
  uint16_t port = 1234;
  // The serial line's rate; a USB CDC device (ttyACM) ignores it.
  int baud = 115200;
};

// "prologix:///dev/ttyUSB0[?baud=N]" or "prologix://HOST[:PORT]" (an IPv6
// HOST in brackets); nothing, with `error` set, when the text is no such address.
std::optional<PrologixAddress> ParsePrologixAddress(const std::string& bus, std::string& error);

class PrologixLink {
 public:
  PrologixLink() = default;
  ~PrologixLink() { Close(); }
  PrologixLink(const PrologixLink&) = delete;
  PrologixLink& operator=(const PrologixLink&) = delete;

  // Opens the serial port (8N1 raw, exclusive) or connects, within `timeout`
  // seconds; false with `why` set when it cannot.
  bool Open(const PrologixAddress& address, double timeout, std::string& why);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Sends all of `bytes`; false (the link closed, `why` set) when the adapter is gone.
  bool Send(const std::string& bytes, std::string& why);
  enum class Got { Bytes, Silence, Gone };
  // Appends to `into` what arrives within `timeout` seconds (< 0: no
  // limit): Bytes as soon as some came, Silence when none did, Gone (the
  // link closed, `why` set) when the adapter went away (unplugged, a closed
  // connection).
  Got Receive(std::string& into, double timeout, std::string& why);
  // Throws away what the adapter sends until it has been quiet for `quiet`
  // seconds (0: only what has already come).
  void Drain(double quiet);

 private:
  bool OpenSerial(const PrologixAddress& address, std::string& why);
  bool Connect(const PrologixAddress& address, double timeout, std::string& why);

  // Closes the link that failed; later calls tell why.
  void Lose(const std::string& why);

  int fd_ = -1;
  bool serial_ = false;
  std::string lost_;
};

}  // namespace platform
