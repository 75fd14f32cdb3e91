/*
 * Turns an operating system error number into engine terms. EngineCodeForSystemError picks the
 * engine code through a fixed switch. RaiseSystemError records the number as this thread's last
 * system error and raises that code. SystemErrorCause gives a short phrase or the C library's text
 * for the number. Apart from that last-error record, nothing here keeps state.
 */
#include "storage/errors/system_error.h"

#include <cerrno>
#include <cstring>

#include "platform/last_error.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"

namespace telvora::storage {

std::uint16_t EngineCodeForSystemError(std::uint32_t windows_error) {
  switch (windows_error) {
    case platform::kErrorFileNotFound:
    case platform::kErrorPathNotFound: return VORA_OSENOENT;
    case platform::kErrorTooManyOpenFiles: return VORA_OSEMFILE;
    case platform::kErrorAccessDenied:
    case platform::kErrorSharingViolation:
    case platform::kErrorNetworkAccessDenied: return VORA_OSEACCES;
    case platform::kErrorInvalidHandle: return VORA_OSEBADF;
    case platform::kErrorNotEnoughMemory: return VORA_OSENOMEM;
    case platform::kErrorInvalidDrive: return VORA_OSENODEV;
    case platform::kErrorNotSameDevice: return VORA_OSENOTSAM;
    default: return VORA_OSUNKNOWN;
  }
}

void RaiseSystemError(std::uint32_t windows_error, const std::string& table) {
  // The number is recorded before the raise because the raise does not return, and the exception
  // takes its SystemErrorNumber from this thread's last error.
  platform::SetLastSystemError(windows_error);
  RaiseEngineError(EngineCodeForSystemError(windows_error), ErrorContextTexts{.table = table});
}

std::string SystemErrorCause(std::uint32_t windows_error) {
  constexpr std::uint32_t kCustomerBit = 0x20000000;
  switch (windows_error) {
    case platform::kErrorSuccess:
      return {};
    case platform::kErrorDiskFull:
      return "the disk is full";
    case platform::kErrorAccessDenied:
      return "access denied";
    case kCustomerBit | EIO:
      return "an input/output error";
    default:
      break;
  }
  // A number with the customer bit set carries a C errno in its other bits, so clearing the bit
  // gives the value strerror expects: kCustomerBit | ENOENT yields the C library's text for
  // ENOENT.
  if ((windows_error & kCustomerBit) != 0) {
    const int err = static_cast<int>(windows_error & ~kCustomerBit);
    return std::strerror(err);
  }
  return {};
}

}  // namespace telvora::storage
