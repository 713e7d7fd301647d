/*
 * Words refusals and packs them into an ExitOutput for standard error. The helpers return message
 * pieces already styled with the writer's one colour setting; callers build their message from
 * these and hand it to reject, which has error_text lay out the whole report.
 */
#include "bin/front-end/cli/rejection_writer.hpp"

#include <utility>

#include "base/utf8.hpp"
#include "bin/front-end/cli/closest_flag.hpp"
#include "bin/front-end/cli/error_text.hpp"
#include "bin/front-end/cli/style.hpp"

namespace front_end {

RejectionWriter::RejectionWriter(std::string name, std::string_view usage_arguments,
                                 std::span<const Flag> flags, bool colour)
    : name_(std::move(name)), usage_arguments_(usage_arguments), flags_(flags), colour_(colour) {}

std::string RejectionWriter::invalid(std::string_view text) const {
  return styled(Style::Invalid, text, colour_);
}

std::string RejectionWriter::valid(std::string_view text) const {
  return styled(Style::Valid, text, colour_);
}

std::string RejectionWriter::unexpected(std::string_view word) const {
  return "unexpected argument '" + invalid(velk_update::to_valid_utf8(word)) + "' found";
}

std::optional<std::string> RejectionWriter::closest_note(std::string_view option_name) const {
  const Flag* closest = closest_flag(option_name, flags_);
  // No flag is close enough, and without a note error_text leaves that part out.
  if (closest == nullptr) return std::nullopt;
  return "argument '" + valid("--" + std::string(closest->long_name)) + "' exists";
}

ExitOutput RejectionWriter::reject(std::string message, std::optional<std::string> note) const {
  // usage_arguments_ turns into a present optional even when it is empty, so this overload always
  // shows a usage line; passing nullopt to the other one leaves it out.
  return reject(std::move(message), std::move(note), usage_arguments_);
}

ExitOutput RejectionWriter::reject(std::string message, std::optional<std::string> note,
                                   std::optional<std::string> usage_arguments) const {
  const CommandLineError error{std::move(message), std::move(note), std::move(usage_arguments)};
  return {Stream::Err, error_text(error, name_, colour_), kStatusRejected};
}

}  // namespace front_end
