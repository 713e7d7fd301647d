#include "byte_mode/error.hpp"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text_form.hpp"
#include "byte_mode/status.hpp"

namespace velk_update {
namespace {

// errno codes and their texts; Windows codes are tested in os_error_windows_test.
#ifndef _WIN32
TEST(ErrorFormTest, MissingFileReadsAsOsForm) {
  EXPECT_EQ(ByteModeError::io(IoError::from_os(ENOENT)).to_string(),
            "TransportError(IoError(Os { code: 2, kind: NotFound, message: \"No such file or "
            "directory\" }))");
}
#endif

TEST(ErrorFormTest, CompleteForms) {
  const std::vector<std::pair<ByteModeError, std::string>> cases = {
      {ByteModeError::data(McuErrorCode::InvalidCommand), "DataError(McuError(InvalidCommand))"},
      {ByteModeError::data(LpmcuErrorCode::CrcFailed), "DataError(LpmcuError(CrcFailed))"},
      {ByteModeError::data(InvalidErrorCode{300}), "DataError(InvalidErrorCode(300))"},
      {ByteModeError::data(InvalidResponseLength{257}), "DataError(InvalidResponseLength(257))"},
      {ByteModeError::data(InvalidResponseData{}), "DataError(InvalidResponseData)"},
      {ByteModeError::application(ApplicationErrorKind::NoMicroPresent),
       "ApplicationError(NoMicroPresent)"},
      {ByteModeError::application(ApplicationErrorKind::InvalidRequest),
       "ApplicationError(InvalidRequest)"},
      {ByteModeError::application(ApplicationErrorKind::UnsupportedMicro),
       "ApplicationError(UnsupportedMicro)"},
      {ByteModeError::io(IoError::timed_out()),
       "TransportError(IoError(Custom { kind: TimedOut, error: \"Operation timed out\" }))"},
      {ByteModeError::io(
           IoError::with_message(IoErrorKind::WriteZero, "failed to write whole buffer")),
       "TransportError(IoError(Error { kind: WriteZero, message: \"failed to write whole "
       "buffer\" }))"},
      {ByteModeError::io(IoError::from_kind(IoErrorKind::UnexpectedEof)),
       "TransportError(IoError(Kind(UnexpectedEof)))"},
      {ByteModeError::io(IoError::from_kind(IoErrorKind::Uncategorized)),
       "TransportError(IoError(Kind(Uncategorized)))"},
      {ByteModeError::serial(
           {SerialErrorKind::unknown(), "Unable to determine number of Ports GUIDs"}),
       "TransportError(SerialPortError(Error { kind: Unknown, description: \"Unable to "
       "determine number of Ports GUIDs\" }))"},
      {ByteModeError::serial({SerialErrorKind::no_device(), "Not a typewriter"}),
       "TransportError(SerialPortError(Error { kind: NoDevice, description: \"Not a "
       "typewriter\" }))"},
      {ByteModeError::serial({SerialErrorKind::invalid_input(), ""}),
       "TransportError(SerialPortError(Error { kind: InvalidInput, description: \"\" }))"},
      {ByteModeError::serial({SerialErrorKind::io_kind(IoErrorKind::Other), "Input/output error"}),
       "TransportError(SerialPortError(Error { kind: Io(Other), description: \"Input/output "
       "error\" }))"},
      {ByteModeError::text(Utf8Error{3, 1}),
       "TransportError(InvalidText(Utf8Error { valid_up_to: 3, error_len: Some(1) }))"},
      {ByteModeError::text(Utf8Error{0, std::nullopt}),
       "TransportError(InvalidText(Utf8Error { valid_up_to: 0, error_len: None }))"},
  };
  for (const auto& [error, form] : cases) {
    EXPECT_EQ(error.to_string(), form);
    EXPECT_EQ(fmt::format("Error exiting byte mode: {}", error),
              "Error exiting byte mode: " + form);
  }
}

TEST(QuotedTextTest, EscapesAndNonPrintables) {
  using namespace std::string_view_literals;
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(back\slash)", R"("back\\slash")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"cr\rtab\t", R"("cr\rtab\t")"},
      {"nul\0end"sv, R"("nul\0end")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"next\xC2\x85line", R"("next\u{85}line")"},          // U+0085, a C1 control
      {"zero\xE2\x80\x8Bwidth", R"("zero\u{200b}width")"},  // U+200B
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\""},
      {"\xF0\x9F\x94\x8C", "\"\xF0\x9F\x94\x8C\""},  // U+1F50C stays as is
      {"'single'", R"("'single'")"},
      {"cut\xE2\x82!", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD!\""},  // a U+FFFD for each bad byte
  };
  for (const auto& [text, form] : cases) {
    std::string out;
    append_quoted(out, text);
    EXPECT_EQ(out, form);
  }
}

TEST(QuotedTextTest, LineBreakInsideATextKeepsTheFormOnOneLine) {
  const auto form =
      ByteModeError::serial({SerialErrorKind::no_device(), "first line\r\nsecond line\n"})
          .to_string();
  EXPECT_EQ(form.find('\n'), std::string::npos);
  EXPECT_EQ(form.find('\r'), std::string::npos);
  EXPECT_EQ(
      form,
      R"(TransportError(SerialPortError(Error { kind: NoDevice, description: "first line\r\nsecond line\n" })))");
}

#ifndef _WIN32
TEST(OsErrorTest, KindsOfErrnoCodes) {
  const std::vector<std::pair<int, IoErrorKind>> cases = {
      {ENOENT, IoErrorKind::NotFound},        {EACCES, IoErrorKind::PermissionDenied},
      {EPERM, IoErrorKind::PermissionDenied}, {EAGAIN, IoErrorKind::WouldBlock},
      {EWOULDBLOCK, IoErrorKind::WouldBlock}, {EBUSY, IoErrorKind::ResourceBusy},
      {ETIMEDOUT, IoErrorKind::TimedOut},     {EINVAL, IoErrorKind::InvalidInput},
      {EINTR, IoErrorKind::Interrupted},      {ENAMETOOLONG, IoErrorKind::InvalidFilename},
      {EXDEV, IoErrorKind::CrossesDevices},   {EIO, IoErrorKind::Uncategorized},
      {ENXIO, IoErrorKind::Uncategorized},    {9999, IoErrorKind::Uncategorized},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(kind_name(IoError::from_os(code).kind()), kind_name(kind)) << "errno " << code;
  }
}

TEST(OsErrorTest, OsFormCarriesCodeKindAndTrimmedMessage) {
  const auto error = IoError::from_os(EACCES);
  EXPECT_EQ(error.to_string(),
            R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })");
  EXPECT_EQ(IoError::from_os(9999).to_string(),
            R"(Os { code: 9999, kind: Uncategorized, message: "Unknown error 9999" })");
  errno = ETIMEDOUT;
  EXPECT_EQ(IoError::last_os_error().to_string(),
            R"(Os { code: 110, kind: TimedOut, message: "Connection timed out" })");
}
#endif

TEST(OsErrorTest, KindNamesLineUpWithKinds) {
  EXPECT_EQ(kind_name(IoErrorKind::NotFound), "NotFound");
  EXPECT_EQ(kind_name(IoErrorKind::StaleNetworkFileHandle), "StaleNetworkFileHandle");
  EXPECT_EQ(kind_name(IoErrorKind::FilesystemQuotaExceeded), "FilesystemQuotaExceeded");
  EXPECT_EQ(kind_name(IoErrorKind::InProgress), "InProgress");
  EXPECT_EQ(kind_name(IoErrorKind::Other), "Other");
  EXPECT_EQ(kind_name(IoErrorKind::Uncategorized), "Uncategorized");
}

}  // namespace
}  // namespace velk_update
