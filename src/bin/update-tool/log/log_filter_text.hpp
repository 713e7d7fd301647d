#pragma once

// The text form of the log filter, as the operator writes it in the
// environment: "directive,directive,.../pattern". A directive is a level word
// (the global level), a target name (admitted up to trace), or
// "target=level". Level words are off, error, warn, info, debug and trace in
// any case; numbers are not levels.

#include <optional>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "bin/update-tool/log/log_filter.hpp"

namespace update_tool {

std::optional<velk_update::log::LevelFilter> parse_level_word(std::string_view word);

// Parses one specification into `filter`: its directives replace those of the
// same name, and its pattern (or none) replaces the filter's pattern. What is
// malformed is skipped; a warning line for each goes onto `warnings`.
void parse_log_spec(std::string_view spec, LogFilter& filter, std::string& warnings);

}  // namespace update_tool
