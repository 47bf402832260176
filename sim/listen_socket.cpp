/*
 * Opens a non-blocking IPv4 socket on a given address and port, listening if it is a stream
 * socket. Callers meet two kinds of failure: an address that cannot be resolved throws, before a
 * descriptor exists, while a failed socket call returns -1 with errno set.
 */
#include "sim/listen_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace sim {

namespace {

sockaddr_in Address(const std::string& address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // A numeric address needs no lookup; only other text goes to the resolver, whose first result is
  // used.
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1) return a;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(address.c_str(), nullptr, &hints, &found);
  if (error != 0 || !found) {
    throw std::runtime_error("cannot listen on " + address + ": " + (error ? gai_strerror(error) : "no IPv4 address"));
  }
  a.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return a;
}

}  // namespace

int Bind(const std::string& address, uint16_t port, int type, uint16_t& bound) {
  sockaddr_in a = Address(address, port);
  int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t length = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(fd, 64) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    // The caller reports the failed call's errno, not the close's.
    const int failed = errno;
    close(fd);
    errno = failed;
    return -1;
  }
  // Read back from the socket, so that a request for port 0 reports the port the system chose.
  bound = ntohs(a.sin_port);
  return fd;
}

}  // namespace sim
