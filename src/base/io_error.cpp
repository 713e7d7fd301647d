/*
 * Reads an IoError in the ways callers need: its kind, a structured text, a plain message and
 * equality. The error is a variant of four forms, and each function picks its branch by the form
 * held. An Os error stores the bare code; its kind and message are looked up through the
 * platform's os_error_kind and os_error_message each time they are asked for, while the other
 * forms carry their own. kind_name supplies the spelling of a kind to both texts.
 */
#include "base/io_error.hpp"

#include <iterator>

#include <fmt/format.h>

#include "base/text_form.hpp"

namespace velk_update {

// The returned views point to string literals, so they stay valid for the whole run.
std::string_view kind_name(IoErrorKind kind) {
  // No default: a kind added without a name is a warning, and with -Werror a
  // build failure.
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::ConnectionRefused: return "ConnectionRefused";
    case IoErrorKind::ConnectionReset: return "ConnectionReset";
    case IoErrorKind::HostUnreachable: return "HostUnreachable";
    case IoErrorKind::NetworkUnreachable: return "NetworkUnreachable";
    case IoErrorKind::ConnectionAborted: return "ConnectionAborted";
    case IoErrorKind::NotConnected: return "NotConnected";
    case IoErrorKind::AddrInUse: return "AddrInUse";
    case IoErrorKind::AddrNotAvailable: return "AddrNotAvailable";
    case IoErrorKind::NetworkDown: return "NetworkDown";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::NotADirectory: return "NotADirectory";
    case IoErrorKind::IsADirectory: return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case IoErrorKind::FilesystemLoop: return "FilesystemLoop";
    case IoErrorKind::StaleNetworkFileHandle: return "StaleNetworkFileHandle";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::NotSeekable: return "NotSeekable";
    case IoErrorKind::FilesystemQuotaExceeded: return "FilesystemQuotaExceeded";
    case IoErrorKind::FileTooLarge: return "FileTooLarge";
    case IoErrorKind::ResourceBusy: return "ResourceBusy";
    case IoErrorKind::ExecutableFileBusy: return "ExecutableFileBusy";
    case IoErrorKind::Deadlock: return "Deadlock";
    case IoErrorKind::CrossesDevices: return "CrossesDevices";
    case IoErrorKind::TooManyLinks: return "TooManyLinks";
    case IoErrorKind::InvalidFilename: return "InvalidFilename";
    case IoErrorKind::ArgumentListTooLong: return "ArgumentListTooLong";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::InProgress: return "InProgress";
    case IoErrorKind::Other: return "Other";
    case IoErrorKind::Uncategorized: return "Uncategorized";
  }
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return "Uncategorized";
}

IoErrorKind IoError::kind() const {
  // One overload per form: std::visit does not compile if a form added to Repr has no match here.
  struct {
    IoErrorKind operator()(const Os& e) const { return os_error_kind(e.code); }
    IoErrorKind operator()(const Simple& e) const { return e.kind; }
    IoErrorKind operator()(const SimpleMessage& e) const { return e.kind; }
    IoErrorKind operator()(const Custom& e) const { return e.kind; }
  } visitor;
  return std::visit(visitor, repr_);
}

void IoError::append_to(std::string& out) const {
  auto it = std::back_inserter(out);
  if (const auto* os = std::get_if<Os>(&repr_)) {
    // Doubled braces are fmt's escape for a literal brace. The system's text goes through
    // append_quoted, so a quote or control character in it cannot break the form.
    fmt::format_to(it, "Os {{ code: {}, kind: {}, message: ", os->code,
                   kind_name(os_error_kind(os->code)));
    append_quoted(out, os_error_message(os->code));
    out += " }";
  } else if (const auto* simple = std::get_if<Simple>(&repr_)) {
    // from_kind(IoErrorKind::WriteZero) gives Kind(WriteZero).
    fmt::format_to(it, "Kind({})", kind_name(simple->kind));
  } else if (const auto* message = std::get_if<SimpleMessage>(&repr_)) {
    fmt::format_to(it, "Error {{ kind: {}, message: ", kind_name(message->kind));
    append_quoted(out, message->message);
    out += " }";
  } else {
    // The last form left, so std::get cannot meet another one and throw. timed_out() comes out as
    // Custom { kind: TimedOut, error: "Operation timed out" }.
    const auto& custom = std::get<Custom>(repr_);
    fmt::format_to(it, "Custom {{ kind: {}, error: ", kind_name(custom.kind));
    append_quoted(out, custom.text);
    out += " }";
  }
}

std::string IoError::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

// The text comes back unescaped, unlike in to_string, so a Custom text with a line break keeps it.
std::string IoError::message() const {
  struct {
    std::string operator()(const Os& e) const { return os_error_message(e.code); }
    std::string operator()(const Simple& e) const { return std::string(kind_name(e.kind)); }
    std::string operator()(const SimpleMessage& e) const { return e.message; }
    std::string operator()(const Custom& e) const { return e.text; }
  } visitor;
  return std::visit(visitor, repr_);
}

// Compares the form before the content: from_kind(IoErrorKind::TimedOut) and timed_out() are
// unequal although kind() is TimedOut for both. The index check also keeps the std::get calls
// below from throwing, as both sides then hold the same form.
bool operator==(const IoError& a, const IoError& b) {
  if (a.repr_.index() != b.repr_.index()) return false;
  struct {
    const IoError::Repr& other;
    bool operator()(const IoError::Os& e) const {
      // The code decides alone, as kind and message are derived from it.
      return e.code == std::get<IoError::Os>(other).code;
    }
    bool operator()(const IoError::Simple& e) const {
      return e.kind == std::get<IoError::Simple>(other).kind;
    }
    bool operator()(const IoError::SimpleMessage& e) const {
      const auto& o = std::get<IoError::SimpleMessage>(other);
      // Without the view two char pointers would be compared, and equal texts at different
      // addresses would count as different.
      return e.kind == o.kind && std::string_view(e.message) == o.message;
    }
    bool operator()(const IoError::Custom& e) const {
      const auto& o = std::get<IoError::Custom>(other);
      return e.kind == o.kind && e.text == o.text;
    }
  } same{b.repr_};
  return std::visit(same, a.repr_);
}

}  // namespace velk_update
