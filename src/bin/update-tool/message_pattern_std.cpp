// The message pattern with the standard library's ECMAScript regular
// expressions, for builds without RE2 (the Windows cross build: Debian has no
// mingw RE2). Plain patterns — words, classes, alternatives, anchors,
// repetition — mean the same in both engines; the invalid-pattern reasons are
// worded differently.
#include <regex>
#include <utility>

#include "bin/update-tool/message_pattern.hpp"

namespace update_tool {

struct MessagePattern::Engine {
  std::regex re;
};

velk_update::Result<MessagePattern, std::string> MessagePattern::compile(std::string_view text) {
  try {
    auto engine = std::make_unique<const Engine>(
        Engine{std::regex(text.begin(), text.end(), std::regex::ECMAScript)});
    return MessagePattern(std::move(engine));
  } catch (const std::regex_error& e) {
    return velk_update::unexpected(std::string(e.what()));
  } catch (const std::exception& e) {
    return velk_update::unexpected(std::string(e.what()));
  }
}

MessagePattern::MessagePattern(std::unique_ptr<const Engine> engine) : engine_(std::move(engine)) {}
MessagePattern::MessagePattern(MessagePattern&&) noexcept = default;
MessagePattern& MessagePattern::operator=(MessagePattern&&) noexcept = default;
MessagePattern::~MessagePattern() = default;

bool MessagePattern::matches(std::string_view message) const {
  try {
    return std::regex_search(message.begin(), message.end(), engine_->re);
  } catch (const std::exception&) {
    // Too complex to decide (the engine's stack or step limit): no match.
    return false;
  }
}

}  // namespace update_tool
