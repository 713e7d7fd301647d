#include "base/io_error.hpp"

#include <array>
#include <iterator>

#include <fmt/format.h>

#include "base/text_form.hpp"

namespace velk_update {

std::string_view kind_name(IoErrorKind kind) {
  static constexpr std::array<std::string_view, 42> kNames = {
      "NotFound",
      "PermissionDenied",
      "ConnectionRefused",
      "ConnectionReset",
      "HostUnreachable",
      "NetworkUnreachable",
      "ConnectionAborted",
      "NotConnected",
      "AddrInUse",
      "AddrNotAvailable",
      "NetworkDown",
      "BrokenPipe",
      "AlreadyExists",
      "WouldBlock",
      "NotADirectory",
      "IsADirectory",
      "DirectoryNotEmpty",
      "ReadOnlyFilesystem",
      "FilesystemLoop",
      "StaleNetworkFileHandle",
      "InvalidInput",
      "InvalidData",
      "TimedOut",
      "WriteZero",
      "StorageFull",
      "NotSeekable",
      "FilesystemQuotaExceeded",
      "FileTooLarge",
      "ResourceBusy",
      "ExecutableFileBusy",
      "Deadlock",
      "CrossesDevices",
      "TooManyLinks",
      "InvalidFilename",
      "ArgumentListTooLong",
      "Interrupted",
      "Unsupported",
      "UnexpectedEof",
      "OutOfMemory",
      "InProgress",
      "Other",
      "Uncategorized",
  };
  const auto index = static_cast<std::size_t>(kind);
  return index < kNames.size() ? kNames[index] : "Uncategorized";
}

IoErrorKind IoError::kind() const {
  struct {
    IoErrorKind operator()(const Os& e) const { return os_error_kind(e.code); }
    IoErrorKind operator()(const Simple& e) const { return e.kind; }
    IoErrorKind operator()(const SimpleMessage& e) const { return e.kind; }
    IoErrorKind operator()(const Custom& e) const { return e.kind; }
  } visitor;
  return std::visit(visitor, repr_);
}

std::optional<int> IoError::os_code() const {
  if (const auto* os = std::get_if<Os>(&repr_)) return os->code;
  return std::nullopt;
}

void IoError::append_to(std::string& out) const {
  auto it = std::back_inserter(out);
  if (const auto* os = std::get_if<Os>(&repr_)) {
    fmt::format_to(it, "Os {{ code: {}, kind: {}, message: ", os->code,
                   kind_name(os_error_kind(os->code)));
    append_quoted(out, os_error_message(os->code));
    out += " }";
  } else if (const auto* simple = std::get_if<Simple>(&repr_)) {
    fmt::format_to(it, "Kind({})", kind_name(simple->kind));
  } else if (const auto* message = std::get_if<SimpleMessage>(&repr_)) {
    fmt::format_to(it, "Error {{ kind: {}, message: ", kind_name(message->kind));
    append_quoted(out, message->message);
    out += " }";
  } else {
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

bool operator==(const IoError& a, const IoError& b) {
  if (a.repr_.index() != b.repr_.index()) return false;
  struct {
    const IoError::Repr& other;
    bool operator()(const IoError::Os& e) const {
      return e.code == std::get<IoError::Os>(other).code;
    }
    bool operator()(const IoError::Simple& e) const {
      return e.kind == std::get<IoError::Simple>(other).kind;
    }
    bool operator()(const IoError::SimpleMessage& e) const {
      const auto& o = std::get<IoError::SimpleMessage>(other);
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
