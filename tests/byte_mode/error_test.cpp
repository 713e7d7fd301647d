/*
 * Builds ByteModeError values through their factory functions and compares the resulting text
 * character by character. The category of an error becomes the outermost name and its cause is
 * nested inside, so the expected strings spell out the whole chain. The same text must come out of
 * to_string() and of fmt formatting. Descriptions with line breaks have a test of their own,
 * because the form has to stay on one line.
 */
#include "byte_mode/error.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "byte_mode/status.hpp"

namespace velk_update {
namespace {

// errno codes and their texts; Windows codes are tested in os_error_windows_test.
#ifndef _WIN32
TEST(ErrorFormTest, MissingFileReadsAsOsForm) {
  // The errno value alone supplies all three fields: its number 2, the kind NotFound derived from
  // it, and the system's message for it.
  EXPECT_EQ(ByteModeError::io(IoError::from_os(ENOENT)).to_string(),
            "TransportError(IoError(Os { code: 2, kind: NotFound, message: \"No such file or "
            "directory\" }))");
}
#endif

TEST(ErrorFormTest, CompleteForms) {
  // The io() cases show three shapes, decided by how the IoError was made: timed_out() reads as
  // Custom, with_message() as Error and from_kind() as a bare Kind(...). An empty serial
  // description is still printed, as a pair of quotes, and an absent error_len reads None where a
  // present one reads Some(1).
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
    // Goes through the fmt formatter, so that it cannot drift from to_string(); the prefix is the
    // one the fault matrix expects in front of a close error.
    EXPECT_EQ(fmt::format("Error exiting byte mode: {}", error),
              "Error exiting byte mode: " + form);
  }
}

TEST(ErrorFormTest, LineBreakInsideATextKeepsTheFormOnOneLine) {
  const auto form =
      ByteModeError::serial({SerialErrorKind::no_device(), "first line\r\nsecond line\n"})
          .to_string();
  EXPECT_EQ(form.find('\n'), std::string::npos);
  EXPECT_EQ(form.find('\r'), std::string::npos);
  // In this raw literal \r and \n are a backslash and a letter, two characters each; an ordinary
  // literal would hold real line breaks and contradict the two checks above.
  EXPECT_EQ(
      form,
      R"(TransportError(SerialPortError(Error { kind: NoDevice, description: "first line\r\nsecond line\n" })))");
}

}  // namespace
}  // namespace velk_update
