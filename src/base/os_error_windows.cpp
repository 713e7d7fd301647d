// Windows error codes (GetLastError): their I/O kinds and the system's messages.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/io_error.hpp"
#include "base/system_message.hpp"

namespace velk_update {
namespace {

// The message buffer holds this many UTF-16 units; longer texts are refused by
// the system and described by the fallback.
constexpr DWORD kMessageUnits = 2048;

}  // namespace

// System codes and Winsock codes go through one switch, as their numbers do not overlap. Codes
// that differ only in detail share a kind: a missing file and a missing directory on the path are
// both NotFound.
IoErrorKind os_error_kind(int code) {
  // Codes the headers of some toolchains lack.
  constexpr int kDirectoryNotSupported = 336;
  // These names serve as case labels, which must be constant expressions, hence constexpr.
  constexpr int kDriverCancelTimeout = 594;
  constexpr int kDiskQuotaExceeded = 1295;
  constexpr int kResourceCallTimedOut = 5910;
  constexpr int kRunlevelSwitchTimeout = 15402;
  constexpr int kRunlevelSwitchAgentTimeout = 15403;

  switch (code) {
    case ERROR_ACCESS_DENIED: return IoErrorKind::PermissionDenied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return IoErrorKind::AlreadyExists;
    case ERROR_BROKEN_PIPE:
    // Reported when the other end of a pipe is closing, so it joins the broken pipe.
    case ERROR_NO_DATA: return IoErrorKind::BrokenPipe;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return IoErrorKind::NotFound;
    case ERROR_INVALID_PARAMETER: return IoErrorKind::InvalidInput;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return IoErrorKind::OutOfMemory;
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_NOT_SUPPORTED: return IoErrorKind::Unsupported;
    case ERROR_HOST_UNREACHABLE: return IoErrorKind::HostUnreachable;
    case ERROR_NETWORK_UNREACHABLE: return IoErrorKind::NetworkUnreachable;
    case ERROR_DIRECTORY: return IoErrorKind::NotADirectory;
    case kDirectoryNotSupported: return IoErrorKind::IsADirectory;
    case ERROR_DIR_NOT_EMPTY: return IoErrorKind::DirectoryNotEmpty;
    case ERROR_WRITE_PROTECT: return IoErrorKind::ReadOnlyFilesystem;
    case ERROR_CANT_RESOLVE_FILENAME: return IoErrorKind::FilesystemLoop;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return IoErrorKind::StorageFull;
    case ERROR_SEEK_ON_DEVICE: return IoErrorKind::NotSeekable;
    case kDiskQuotaExceeded: return IoErrorKind::FilesystemQuotaExceeded;
    case ERROR_FILE_TOO_LARGE: return IoErrorKind::FileTooLarge;
    case ERROR_BUSY: return IoErrorKind::ResourceBusy;
    case ERROR_POSSIBLE_DEADLOCK: return IoErrorKind::Deadlock;
    case ERROR_NOT_SAME_DEVICE: return IoErrorKind::CrossesDevices;
    case ERROR_TOO_MANY_LINKS: return IoErrorKind::TooManyLinks;
    case ERROR_FILENAME_EXCED_RANGE: return IoErrorKind::InvalidFilename;
    // The system's answer when an overlapped operation has started and not yet finished, rather
    // than a failure of it.
    case ERROR_IO_PENDING: return IoErrorKind::InProgress;
    // A serial port's ReadFile/WriteFile time-out and the other ways the
    // system says that something took too long.
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
    case kDriverCancelTimeout:
    // Cancelled I/O reports this code, so kind() alone does not tell a cancellation from a
    // time-out; the code and the message still do.
    case ERROR_OPERATION_ABORTED:
    case ERROR_SERVICE_REQUEST_TIMEOUT:
    case ERROR_COUNTER_TIMEOUT:
    case ERROR_TIMEOUT:
    case kResourceCallTimedOut:
    case ERROR_CTX_MODEM_RESPONSE_TIMEOUT:
    case ERROR_CTX_CLIENT_QUERY_TIMEOUT:
    case FRS_ERR_SYSVOL_POPULATE_TIMEOUT:
    case ERROR_DS_TIMELIMIT_EXCEEDED:
    case DNS_ERROR_RECORD_TIMED_OUT:
    case ERROR_IPSEC_IKE_TIMED_OUT:
    case kRunlevelSwitchTimeout:
    case kRunlevelSwitchAgentTimeout:
    case WSAETIMEDOUT: return IoErrorKind::TimedOut;
    // Socket calls report their own numbers: a refused connection is 10061 (WSAECONNREFUSED).
    // WSAEACCES and WSAEINVAL join the kinds of their system counterparts.
    case WSAEACCES: return IoErrorKind::PermissionDenied;
    case WSAEADDRINUSE: return IoErrorKind::AddrInUse;
    case WSAEADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case WSAECONNABORTED: return IoErrorKind::ConnectionAborted;
    case WSAECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case WSAECONNRESET: return IoErrorKind::ConnectionReset;
    case WSAEINVAL: return IoErrorKind::InvalidInput;
    case WSAENOTCONN: return IoErrorKind::NotConnected;
    case WSAEWOULDBLOCK: return IoErrorKind::WouldBlock;
    case WSAEHOSTUNREACH: return IoErrorKind::HostUnreachable;
    case WSAENETDOWN: return IoErrorKind::NetworkDown;
    case WSAENETUNREACH: return IoErrorKind::NetworkUnreachable;
    case WSAEINTR: return IoErrorKind::Interrupted;
    // Unlisted codes, such as ERROR_SHARING_VIOLATION, come out as Uncategorized, though the
    // IoError keeps the number. No case gives StaleNetworkFileHandle, ExecutableFileBusy or
    // ArgumentListTooLong, so a test for those kinds does not match an OS error here.
    default: return IoErrorKind::Uncategorized;
  }
}

std::string os_error_message(int code) {
  // Undoes the cast in last_os_error_code: 0x80070005 is kept as the int -2147024891 and becomes
  // 0x80070005 again.
  const auto id = static_cast<DWORD>(code);
  wchar_t buffer[kMessageUnits] = {};
  // IGNORE_INSERTS leaves placeholders such as %1 in the text as they are; the call passes no
  // arguments to fill them with.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id,
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT), buffer, kMessageUnits, nullptr);
  // Zero means failure. GetLastError must be read here, before another system call replaces the
  // reason.
  if (length == 0) return describe_failed_lookup(id, GetLastError());
  // wchar_t is 16 bits wide on Windows, so copying unit by unit keeps surrogate pairs whole;
  // length does not count the closing null.
  const std::u16string text(buffer, buffer + length);
  return describe_system_message(id, text);
}

// Later system calls may replace the value, so this must be called straight after the failure.
int last_os_error_code() {
  return static_cast<int>(GetLastError());
}

}  // namespace velk_update
