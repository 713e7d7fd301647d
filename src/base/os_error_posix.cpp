// errno codes: their I/O kinds and the system's messages.

#include <cerrno>
#include <cstring>
#include <string>

#include "base/io_error.hpp"
#include "base/trim.hpp"

namespace velk_update {
namespace {

// strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills
// the buffer); these overloads accept either.
[[maybe_unused]] const char* message_of(const char* gnu_result, const char*) {
  // The GNU call may return a fixed string and leave the buffer untouched, so its result is what
  // counts.
  return gnu_result;
}
// Chosen when strerror_r returns int: zero means the text is in the buffer, and any other value
// gives null, which sends os_error_message to its fallback. One of the two overloads goes unused
// on each system, hence maybe_unused.
[[maybe_unused]] const char* message_of(int xsi_result, const char* buffer) {
  return xsi_result == 0 ? buffer : nullptr;
}

}  // namespace

// No errno maps to InvalidData, WriteZero, UnexpectedEof or Other; an error of one of these kinds
// was built from a kind, not from a code.
IoErrorKind os_error_kind(int code) {
  switch (code) {
    case E2BIG: return IoErrorKind::ArgumentListTooLong;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case EBUSY: return IoErrorKind::ResourceBusy;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case EDEADLK: return IoErrorKind::Deadlock;
    case EDQUOT: return IoErrorKind::FilesystemQuotaExceeded;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EFBIG: return IoErrorKind::FileTooLarge;
    case EHOSTUNREACH: return IoErrorKind::HostUnreachable;
    case EINTR: return IoErrorKind::Interrupted;
    case EINVAL: return IoErrorKind::InvalidInput;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ELOOP: return IoErrorKind::FilesystemLoop;
    case ENOENT: return IoErrorKind::NotFound;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case ENOSPC: return IoErrorKind::StorageFull;
    case ENOSYS: return IoErrorKind::Unsupported;
    case EMLINK: return IoErrorKind::TooManyLinks;
    case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
    case ENETDOWN: return IoErrorKind::NetworkDown;
    case ENETUNREACH: return IoErrorKind::NetworkUnreachable;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ESPIPE: return IoErrorKind::NotSeekable;
    case ESTALE: return IoErrorKind::StaleNetworkFileHandle;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case ETXTBSY: return IoErrorKind::ExecutableFileBusy;
    case EXDEV: return IoErrorKind::CrossesDevices;
    case EINPROGRESS: return IoErrorKind::InProgress;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
#if EAGAIN != EWOULDBLOCK
    // Where both names have one value, as on Linux, a second label would be a duplicate case and
    // not compile.
    case EWOULDBLOCK:
#endif
    case EAGAIN: return IoErrorKind::WouldBlock;
    // Codes without a case, 0 included, end here; the IoError still holds the number.
    default: return IoErrorKind::Uncategorized;
  }
}

std::string os_error_message(int code) {
  char buffer[256] = {};
  // The return type of strerror_r picks the overload at compile time.
  const char* text = message_of(strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr) return "Unknown error " + std::to_string(code);
  // The text may lie in the local buffer, so it is copied before returning.
  return std::string(trim_trailing_white_space(text));
}

// Later library calls may overwrite errno, so this must be called straight after the failure.
int last_os_error_code() {
  return errno;
}

}  // namespace velk_update
