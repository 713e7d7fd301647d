#pragma once

// The form every rejected command line is reported in: the message, an
// optional note, an optional usage line and the pointer to --help.

#include <optional>
#include <string>
#include <string_view>

namespace front_end {

struct CommandLineError {
  std::string message;                         // styled already
  std::optional<std::string> note;             // styled already
  std::optional<std::string> usage_arguments;  // absent: no usage line
};

// The whole text for standard error, ending with a line feed.
std::string error_text(const CommandLineError& error, std::string_view name, bool colour);

}  // namespace front_end
