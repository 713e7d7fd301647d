#pragma once

// Which log records pass: directives by target prefix, plus an optional
// message pattern. Built once at installation, then only read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "bin/update-tool/log/message_pattern.hpp"

namespace update_tool {

struct LogDirective {
  std::optional<std::string> name;  // absent: the global directive
  velk_update::log::LevelFilter level;
};

class LogFilter {
 public:
  // Sets the directive for `name` (absent: the global one), replacing an
  // earlier directive of the same name.
  void set_directive(std::optional<std::string> name, velk_update::log::LevelFilter level);
  void set_pattern(std::optional<MessagePattern> pattern) { pattern_ = std::move(pattern); }

  // Closes the building: a filter left without any directive admits errors
  // of every target.
  void finish();

  // The highest level any directive admits; records above it never pass.
  velk_update::log::LevelFilter max_level() const;

  // The decision without the message: the directive with the longest name
  // that is a byte prefix of `target` (the global one covers every target)
  // must admit `level`. No such directive: nothing passes.
  bool enabled(velk_update::log::Level level, std::string_view target) const;

  // The whole decision: `enabled`, and the message pattern, if any, matches
  // somewhere in `message`.
  bool admits(velk_update::log::Level level, std::string_view target,
              std::string_view message) const;

  // Ordered by name length, shortest first; among names of equal length in
  // the order they were first set.
  const std::vector<LogDirective>& directives() const { return directives_; }
  bool has_pattern() const { return pattern_.has_value(); }

 private:
  std::vector<LogDirective> directives_;
  std::optional<MessagePattern> pattern_;
};

}  // namespace update_tool
