#pragma once

// The platform I/O error: what a failed read, write, flush or file access
// reports. It carries a kind and one of: an operating-system error code, nothing
// more, a fixed message, or an attached text error.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace velk_update {

enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  FilesystemQuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  InProgress,
  Other,
  Uncategorized,
};

std::string_view kind_name(IoErrorKind kind);

// Implemented once per platform: the kind an OS error code belongs to, and the
// system's message for it with trailing white space removed.
IoErrorKind os_error_kind(int code);
std::string os_error_message(int code);
// The calling thread's last OS error code (errno, or GetLastError on Windows).
int last_os_error_code();

class IoError {
 public:
  static IoError from_os(int code) { return IoError(Os{code}); }
  static IoError last_os_error() { return from_os(last_os_error_code()); }
  static IoError from_kind(IoErrorKind kind) { return IoError(Simple{kind}); }
  // `message` must outlive the error; it is meant for string literals.
  static IoError with_message(IoErrorKind kind, const char* message) {
    return IoError(SimpleMessage{kind, message});
  }
  static IoError custom(IoErrorKind kind, std::string text) {
    return IoError(Custom{kind, std::move(text)});
  }
  // The link's read time-out.
  static IoError timed_out() { return custom(IoErrorKind::TimedOut, "Operation timed out"); }

  IoErrorKind kind() const;

  // Textual form, e.g. Os { code: 2, kind: NotFound, message: "No such file or directory" }.
  void append_to(std::string& out) const;
  std::string to_string() const;
  // The message alone, for people: the system's message for an OS error
  // ("No space left on device"), the text given for the others, or the
  // kind's name.
  std::string message() const;

  friend bool operator==(const IoError& a, const IoError& b);

 private:
  struct Os {
    int code;
  };
  struct Simple {
    IoErrorKind kind;
  };
  struct SimpleMessage {
    IoErrorKind kind;
    const char* message;
  };
  struct Custom {
    IoErrorKind kind;
    std::string text;
  };
  using Repr = std::variant<Os, Simple, SimpleMessage, Custom>;

  explicit IoError(Repr repr) : repr_(std::move(repr)) {}

  Repr repr_;
};

}  // namespace velk_update
