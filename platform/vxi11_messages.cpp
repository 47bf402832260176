/*
 * Puts the numbers of the protocol into words for messages: error codes, procedure numbers and RPC
 * accept statuses. Each public function depends on its argument alone and has a fallback, so a
 * number from a misbehaving peer still gives readable text with the number in it. RpcConnection
 * takes its text for a rejected call from here.
 */
#include "platform/vxi11_messages.h"

#include "platform/vxi11_protocol.h"

namespace platform::vxi11 {

namespace {

// The results are string literals, so the pointer stays valid for good. The codes have gaps: 2, 7
// and 10 reach the default.
const char* ErrorMeaning(int32_t error) {
  switch (error) {
    case kNoError:
      return "no error";
    case kSyntaxError:
      return "syntax error";
    case kDeviceNotAccessible:
      return "device not accessible";
    case kInvalidLink:
      return "invalid link identifier";
    case kParameterError:
      return "parameter error";
    case kChannelNotEstablished:
      return "channel not established";
    case kOperationNotSupported:
      return "operation not supported";
    case kOutOfResources:
      return "out of resources";
    case kDeviceLocked:
      return "device locked by another link";
    case kNoLockHeld:
      return "no lock held by this link";
    case kIoTimeout:
      return "I/O timeout";
    case kIoError:
      return "I/O error";
    case kInvalidAddress:
      return "invalid address";
    case kAbort:
      return "abort";
    case kChannelAlreadyEstablished:
      return "channel already established";
    default:
      return "not a VXI-11 error";
  }
}

}  // namespace

// The number comes before its meaning, so a code without a name can still be told: 2 gives "VXI-11
// error 2 (not a VXI-11 error)".
std::string ErrorText(int32_t error) {
  return "VXI-11 error " + std::to_string(error) + " (" + ErrorMeaning(error) + ")";
}

std::string ProcedureName(uint32_t procedure) {
  switch (procedure) {
    case kDeviceAbort:
      return "device_abort";
    case kCreateLink:
      return "create_link";
    case kDeviceWrite:
      return "device_write";
    case kDeviceRead:
      return "device_read";
    case kDeviceReadStb:
      return "device_readstb";
    case kDeviceTrigger:
      return "device_trigger";
    case kDeviceClear:
      return "device_clear";
    case kDeviceRemote:
      return "device_remote";
    case kDeviceLocal:
      return "device_local";
    case kDeviceLock:
      return "device_lock";
    case kDeviceUnlock:
      return "device_unlock";
    case kDeviceEnableSrq:
      return "device_enable_srq";
    case kDeviceDocmd:
      return "device_docmd";
    case kDestroyLink:
      return "destroy_link";
    case kCreateIntrChan:
      return "create_intr_chan";
    case kDestroyIntrChan:
      return "destroy_intr_chan";
    // kDeviceIntrSrq has no case above, so it comes out as "procedure 30".
    default:
      return "procedure " + std::to_string(procedure);
  }
}

std::string AcceptStatText(uint32_t stat) {
  // Indexed by the status itself, so the order must follow AcceptStat from kRpcSuccess (0) to
  // kSystemErr (5).
  const char* meanings[] = {
      "success",           "program unavailable", "program version mismatch", "procedure unavailable",
      "garbage arguments", "system error"};
  // The status comes off the wire and is compared with the table's size before it is used as an
  // index: 6 gives "RPC accept status 6 (unknown)".
  return "RPC accept status " + std::to_string(stat) + " (" +
         (stat < std::size(meanings) ? meanings[stat] : "unknown") + ")";
}

}  // namespace platform::vxi11
