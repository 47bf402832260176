#pragma once
// VXI-11 errors and procedures by name, for the user's reason lines.
#include <cstdint>
#include <string>

namespace platform::vxi11 {

// "VXI-11 error 4 (invalid link identifier)".
std::string ErrorText(int32_t error);
// "device_write"; "procedure N" for one we do not call.
std::string ProcedureName(uint32_t procedure);
// "RPC accept status 4 (garbage arguments)".
std::string AcceptStatText(uint32_t stat);

}  // namespace platform::vxi11
