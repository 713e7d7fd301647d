/*
 * Turns the operator's filter text into directives and a message pattern. The text is cut at "/",
 * its first half at "," and each item at "=", and every directive found is set on the filter at
 * once. Malformed pieces add a warning line and the rest still counts, except that a second "/"
 * discards the whole text.
 */
#include "bin/update-tool/log/log_filter_text.hpp"

#include <array>
#include <utility>
#include <vector>

#include "base/ascii_text.hpp"
#include "base/trim.hpp"

namespace update_tool {

using velk_update::equal_ignoring_ascii_case;
using velk_update::trim_white_space;
using velk_update::log::LevelFilter;

namespace {

// Empty parts are kept, so the result always has at least one element: "a," gives "a" and "", and
// "" gives "".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void warn_invalid(std::string& warnings, std::string_view quoted) {
  warnings += "warning: invalid logging spec '";
  warnings += quoted;
  warnings += "', ignoring it\n";
}

void parse_directive(std::string_view item, LogFilter& filter, std::string& warnings) {
  const std::vector<std::string_view> parts = split(item, '=');
  if (parts.size() == 1) {
    if (auto level = parse_level_word(parts[0])) {
      filter.set_directive(std::nullopt, *level);
    } else {
      // A single word that is no level is a target name, so a misspelt level such as "info2" sets
      // a directive for that target.
      filter.set_directive(std::string(parts[0]), LevelFilter::Trace);
    }
    return;
  }
  if (parts.size() > 2) {
    warn_invalid(warnings, item);
    return;
  }
  // The name keeps its spaces; only the level word is trimmed.
  const std::string_view level_text = trim_white_space(parts[1]);
  // "app=" means the same as "app": everything up to trace.
  if (level_text.empty()) {
    filter.set_directive(std::string(parts[0]), LevelFilter::Trace);
  } else if (auto level = parse_level_word(level_text)) {
    filter.set_directive(std::string(parts[0]), *level);
  } else {
    // For "app=loud" only "loud" is quoted, and no directive is set for "app".
    warn_invalid(warnings, level_text);
  }
}

}  // namespace

std::optional<LevelFilter> parse_level_word(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kWords{{
      {"off", LevelFilter::Off},
      {"error", LevelFilter::Error},
      {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info},
      {"debug", LevelFilter::Debug},
      {"trace", LevelFilter::Trace},
  }};
  for (const auto& [text, level] : kWords) {
    if (equal_ignoring_ascii_case(word, text)) return level;
  }
  return std::nullopt;
}

void parse_log_spec(std::string_view spec, LogFilter& filter, std::string& warnings) {
  const std::vector<std::string_view> halves = split(spec, '/');
  if (halves.size() > 2) {
    warnings += "warning: invalid logging spec '";
    warnings += spec;
    warnings += "', ignoring it (too many '/'s)\n";
    // The directives stay as they were, but an earlier pattern is still cleared.
    filter.set_pattern(std::nullopt);
    return;
  }

  for (std::string_view item : split(halves[0], ',')) {
    item = trim_white_space(item);
    if (!item.empty()) parse_directive(item, filter, warnings);
  }

  std::optional<MessagePattern> pattern;
  if (halves.size() == 2) {
    auto compiled = MessagePattern::compile(halves[1]);
    if (compiled) {
      pattern = std::move(compiled).value();
    } else {
      warnings += "warning: invalid regex filter - ";
      warnings += compiled.error();
      warnings += '\n';
    }
  }
  // Replaces the pattern even when none was given or it failed to compile; the directives set
  // above stay in force.
  filter.set_pattern(std::move(pattern));
}

}  // namespace update_tool
