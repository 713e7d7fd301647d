#pragma once

// The pieces of a rejected command line that the package's programs word
// alike: the styled word the user got wrong or should have typed, the
// "unexpected argument" message, the pointer to the option a mistyped name
// was most likely meant to be, and the whole rejection in the package's form
// with the program's usage line.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bin/front-end/cli/command_arguments.hpp"
#include "bin/front-end/cli/exit_output.hpp"

namespace front_end {

class RejectionWriter {
 public:
  // `name` as the program was invoked; `flags` the options it takes, which
  // must outlive the writer; `colour` whether standard error is styled.
  RejectionWriter(std::string name, std::string_view usage_arguments, std::span<const Flag> flags,
                  bool colour);

  // The word the user got wrong, and what should have been typed instead.
  std::string invalid(std::string_view text) const;
  std::string valid(std::string_view text) const;

  // "unexpected argument 'WORD' found", the word made valid UTF-8.
  std::string unexpected(std::string_view word) const;

  // "argument '--NAME' exists" for a near miss of a long option's name
  // (without its dashes); nothing otherwise.
  std::optional<std::string> closest_note(std::string_view option_name) const;

  // The rejection for standard error, ending the process with status 2.
  ExitOutput reject(std::string message, std::optional<std::string> note) const;
  // The same with another usage line, or none.
  ExitOutput reject(std::string message, std::optional<std::string> note,
                    std::optional<std::string> usage_arguments) const;

 private:
  std::string name_;
  std::string usage_arguments_;
  std::span<const Flag> flags_;
  bool colour_;
};

}  // namespace front_end
