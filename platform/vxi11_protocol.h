#pragma once
// VXI-11 numbers shared by the gateway client and the simulated gateway:
// programs and procedures of the core, abort and interrupt channels, the
// portmapper's GETPORT, flags, read reasons and error codes.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/vxi11_xdr.h"

namespace platform::vxi11 {

inline constexpr uint32_t kCoreProgram = 0x0607AF;
inline constexpr uint32_t kAbortProgram = 0x0607B0;
inline constexpr uint32_t kInterruptProgram = 0x0607B1;
inline constexpr uint32_t kVersion = 1;

enum Procedure : uint32_t {
  kDeviceAbort = 1,
  kCreateLink = 10,
  kDeviceWrite = 11,
  kDeviceRead = 12,
  kDeviceReadStb = 13,
  kDeviceTrigger = 14,
  kDeviceClear = 15,
  kDeviceRemote = 16,
  kDeviceLocal = 17,
  kDeviceLock = 18,
  kDeviceUnlock = 19,
  kDeviceEnableSrq = 20,
  kDeviceDocmd = 22,
  kDestroyLink = 23,
  kCreateIntrChan = 25,
  kDestroyIntrChan = 26,
  kDeviceIntrSrq = 30,
};

inline constexpr uint32_t kPortmapperProgram = 100000;
inline constexpr uint32_t kPortmapperVersion = 2;
inline constexpr uint32_t kPortmapperSet = 1;
inline constexpr uint32_t kPortmapperUnset = 2;
inline constexpr uint32_t kPortmapperGetPort = 3;
inline constexpr uint32_t kPortmapperDump = 4;
inline constexpr uint32_t kProtocolTcp = 6;
inline constexpr uint32_t kProtocolUdp = 17;
inline constexpr uint16_t kPortmapperPort = 111;

// Flags of write, read and the generic calls.
inline constexpr int32_t kFlagWaitLock = 0x01;
inline constexpr int32_t kFlagEnd = 0x08;
inline constexpr int32_t kFlagTermCharSet = 0x80;

// Why a read ended.
inline constexpr int32_t kReasonRequestCount = 1;
inline constexpr int32_t kReasonChar = 2;
inline constexpr int32_t kReasonEnd = 4;

enum Error : int32_t {
  kNoError = 0,
  kSyntaxError = 1,
  kDeviceNotAccessible = 3,
  kInvalidLink = 4,
  kParameterError = 5,
  kChannelNotEstablished = 6,
  kOperationNotSupported = 8,
  kOutOfResources = 9,
  kDeviceLocked = 11,
  kNoLockHeld = 12,
  kIoTimeout = 15,
  kIoError = 17,
  kInvalidAddress = 21,
  kAbort = 23,
  kChannelAlreadyEstablished = 29,
};

// device_docmd commands of a GPIB interface link.
inline constexpr int32_t kDocmdSendIfc = 0x020010;
inline constexpr int32_t kDocmdBusStatus = 0x020001;
inline constexpr int32_t kDocmdRenControl = 0x020003;
inline constexpr int32_t kDocmdBusAddress = 0x02000A;
// Outside the GPIB command range: "are you a simulated bench?". A real
// gateway answers it as every command it does not know, with error 8
// (operation not supported); only k9xx-sim answers with kSimulatedBenchReply.
inline constexpr int32_t kDocmdSimulatedBench = 0x4B395349;
inline constexpr const char* kSimulatedBenchReply = "k9xx-sim simulated bench";

// An io_timeout that means "no limit".
inline constexpr uint32_t kNoTimeLimit = 0xFFFFFFFF;

// The service-request handle of our client: a tag, the link id and the
// wait's time limit in milliseconds. A gateway gives the handle back unread,
// while the simulated gateway learns from it how long the program waits.
inline constexpr char kWaitHandleTag[] = "K9W1";

inline std::string WaitHandle(int32_t lid, uint32_t limit_ms) {
  XdrWriter w;
  w.I32(lid);
  w.U32(limit_ms);
  return std::string(kWaitHandleTag, 4) + w.Bytes();
}

// The time limit in such a handle; nothing for any other client's handle.
inline std::optional<uint32_t> WaitHandleLimit(const std::string& handle) {
  if (handle.size() != 12 || handle.compare(0, 4, kWaitHandleTag) != 0) return std::nullopt;
  XdrReader limit(std::string_view(handle).substr(8));
  return limit.U32();
}

}  // namespace platform::vxi11
