/*
 * Holds the directives sorted by name length, so a search from the back can stop at the first
 * prefix match, which is the longest. Setting a directive keeps that order, finishing adds the
 * fallback for an empty list, and the level and message checks only read the result.
 */
#include "bin/update-tool/log/log_filter.hpp"

#include <algorithm>

namespace update_tool {

using velk_update::log::Level;
using velk_update::log::LevelFilter;

namespace {

// The global directive counts as length 0, so it sorts before every non-empty name and is tried
// after them.
std::size_t name_length(const LogDirective& directive) {
  return directive.name ? directive.name->size() : 0;
}

}  // namespace

void LogFilter::set_directive(std::optional<std::string> name, LevelFilter level) {
  for (LogDirective& directive : directives_) {
    if (directive.name == name) {
      directive.level = level;
      return;
    }
  }
  LogDirective directive{std::move(name), level};
  // Kept sorted all along, new names after the ones of the same length, so
  // the search from the back finds the longest matching name first.
  auto position = std::upper_bound(
      directives_.begin(), directives_.end(), name_length(directive),
      [](std::size_t length, const LogDirective& d) { return length < name_length(d); });
  directives_.insert(position, std::move(directive));
}

void LogFilter::finish() {
  if (directives_.empty()) directives_.push_back({std::nullopt, LevelFilter::Error});
}

LevelFilter LogFilter::max_level() const {
  LevelFilter max = LevelFilter::Off;
  for (const LogDirective& directive : directives_) max = std::max(max, directive.level);
  return max;
}

bool LogFilter::enabled(Level level, std::string_view target) const {
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    if (it->name && !target.starts_with(*it->name)) continue;
    // The longest match is final: with "info,app=error", an info record of "app::io" is dropped
    // although the global directive would admit it.
    return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(it->level);
  }
  return false;
}

bool LogFilter::admits(Level level, std::string_view target, std::string_view message) const {
  if (!enabled(level, target)) return false;
  return !pattern_ || pattern_->matches(message);
}

}  // namespace update_tool
