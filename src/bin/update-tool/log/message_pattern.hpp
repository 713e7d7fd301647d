#pragma once

// The optional message pattern of the log filter: a regular expression in
// RE2's syntax, on every system, that has to match somewhere in a record's
// message. The engine stays out of this header.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace update_tool {

class MessagePattern {
 public:
  // The compiled pattern, or the engine's reason why `text` is not a valid
  // regular expression.
  static velk_update::Result<MessagePattern, std::string> compile(std::string_view text);

  MessagePattern(MessagePattern&&) noexcept;
  MessagePattern& operator=(MessagePattern&&) noexcept;
  ~MessagePattern();

  // Whether the pattern matches anywhere in `message` (not anchored).
  bool matches(std::string_view message) const;

 private:
  struct Engine;
  explicit MessagePattern(std::unique_ptr<const Engine> engine);
  std::unique_ptr<const Engine> engine_;
};

}  // namespace update_tool
