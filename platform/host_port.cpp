#include "platform/host_port.h"

namespace platform {

std::optional<HostPort> ParseHostPort(const std::string& text, const char* not_in_host, const std::string& bus,
                                      std::string& error) {
  std::string host = text;
  std::optional<std::string> port;
  if (!host.empty() && host[0] == '[') {
    std::size_t close = host.find(']');
    if (close == std::string::npos) return std::nullopt;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return std::nullopt;
      port = host.substr(close + 2);
    }
    host = host.substr(1, close - 1);
  } else if (std::size_t colon = host.find(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty() || host.find_first_of(not_in_host) != std::string::npos) return std::nullopt;
  HostPort parsed{host, std::nullopt};
  if (port) {
    if (port->empty() || port->size() > 5 || port->find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(*port) < 1 || std::stoi(*port) > 65535) {
      error = "the port in " + bus + " must be a number from 1 to 65535";
      return std::nullopt;
    }
    parsed.port = static_cast<uint16_t>(std::stoi(*port));
  }
  return parsed;
}

}  // namespace platform
