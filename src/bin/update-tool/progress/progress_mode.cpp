/*
 * Maps the text of VELK_PROGRESS to a mode. Parsing only builds the warning; the function that
 * reads the environment writes it.
 */
#include "bin/update-tool/progress/progress_mode.hpp"

#include <utility>

#include "bin/front-end/platform/os_strings.hpp"
#include "bin/front-end/platform/terminal.hpp"

namespace update_tool {

ProgressChoice parse_progress_mode(std::optional<std::string_view> value) {
  if (!value || value->empty() || *value == "never") return {};
  if (*value == "auto") return {ProgressMode::Auto, {}};
  if (*value == "lines") return {ProgressMode::Lines, {}};
  std::string warning = "warning: invalid VELK_PROGRESS value '";
  // The value goes in unchanged: "Auto", with its capital, is refused and quoted as 'Auto'.
  warning += *value;
  warning += "', ignoring it\n";
  return {ProgressMode::Never, std::move(warning)};
}

ProgressMode progress_mode_from_environment() {
  const std::optional<std::string> value = front_end::environment_variable(kProgressVariable);
  // The parser gets a view into value, while the warning it returns owns its text.
  ProgressChoice choice = parse_progress_mode(value);
  if (!choice.warning.empty()) (void)front_end::write_whole(front_end::Stream::Err, choice.warning);
  return choice.mode;
}

}  // namespace update_tool
