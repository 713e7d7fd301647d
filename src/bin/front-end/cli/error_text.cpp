/*
 * Joins a rejected command line's report into one string, skipping the parts that are absent.
 */
#include "bin/front-end/cli/error_text.hpp"

#include "bin/front-end/cli/help_screen.hpp"
#include "bin/front-end/cli/style.hpp"

namespace front_end {

std::string error_text(const CommandLineError& error, std::string_view name, bool colour) {
  std::string out = styled(Style::Error, "error:", colour);
  out += ' ';
  out += error.message;
  out += '\n';
  if (error.note) {
    // The message's line has already ended, so this line feed leaves a blank line before the
    // indented note.
    out += "\n  ";
    out += styled(Style::Valid, "note: ", colour);
    out += *error.note;
    out += '\n';
  }
  if (error.usage_arguments) {
    out += '\n';
    out += usage_line(name, *error.usage_arguments, colour);
    out += '\n';
  }
  out += "\nFor more information, try '";
  out += styled(Style::Literal, "--help", colour);
  out += "'.\n";
  return out;
}

}  // namespace front_end
