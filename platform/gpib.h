#pragma once
// The NI-488 call set that the library uses, with the driver's shared status
// words. Every call goes to the backend chosen once at start-up.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Status bits of ibsta. ERR is the sign bit, so `ibsta < 0` tests it.
inline constexpr int ERR = 0x8000;
inline constexpr int TIMO = 0x4000;
inline constexpr int END = 0x2000;
inline constexpr int SRQI = 0x1000;
inline constexpr int RQS = 0x0800;
inline constexpr int CMPL = 0x0100;

// Error codes of iberr.
inline constexpr int EDVR = 0;
inline constexpr int ECIC = 1;
inline constexpr int ENOL = 2;
inline constexpr int EADR = 3;
inline constexpr int EARG = 4;
inline constexpr int ESAC = 5;
inline constexpr int EABO = 6;
inline constexpr int ENEB = 7;
inline constexpr int ECAP = 11;
inline constexpr int EBUS = 14;

extern int16_t ibsta;
extern int16_t iberr;
extern int16_t ibcnt;

int16_t ibfind(const std::string& name);
int16_t ibsic(int16_t ud);
int16_t ibpad(int16_t ud, int16_t address);
int16_t ibtmo(int16_t ud, int16_t code);
int16_t ibwrt(int16_t ud, const std::string& text);
// Reads at most buffer.size() bytes into the front of buffer; ibcnt says how many.
int16_t ibrd(int16_t ud, std::string& buffer);
int16_t ibrsp(int16_t ud, uint8_t& status_byte);
int16_t ibwait(int16_t ud, int mask);

// The primary address that device descriptor `ud` talks to, as the driver
// keeps it; nothing for a board, an unknown descriptor or without a driver.
// It asks the driver's table, not the bus: ibsta, iberr and ibcnt stay.
std::optional<int> DevicePrimaryAddress(int16_t ud);

// The time limit of a time-out code 0 to 17 in seconds; 0 for code 0 (no limit).
double TimeoutSeconds(int code);

}  // namespace platform
