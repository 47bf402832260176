#pragma once
// The HOST[:PORT] part of a bus address, as the gateways and the adapters on
// the LAN are named: an IPv6 host in brackets ("[::1]:1024").
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct HostPort {
  std::string host;
  // Nothing where the address gives none.
  std::optional<uint16_t> port;
};

// Nothing when `text` is no HOST[:PORT] or its host holds one of
// `not_in_host`; a port that is no number from 1 to 65535 sets `error`
// to say so of `bus`, else `error` is left as it is.
std::optional<HostPort> ParseHostPort(const std::string& text, const char* not_in_host, const std::string& bus,
                                      std::string& error);

}  // namespace platform
