#include <utility>

#include <re2/re2.h>

#include "bin/update-tool/log/message_pattern.hpp"

namespace update_tool {

namespace {

// RE2 takes its own string type: before 2023 a class of RE2's, since then
// Abseil's string_view, which Debian builds as a type of its own rather than
// as std::string_view. Both are made from a pointer and a length.
re2::StringPiece piece(std::string_view text) {
  return re2::StringPiece(text.data(), text.size());
}

RE2::Options pattern_options() {
  RE2::Options options;
  // The reason goes into the filter's own warning; RE2 must not print it too.
  options.set_log_errors(false);
  return options;
}

}  // namespace

struct MessagePattern::Engine {
  explicit Engine(std::string_view text, const RE2::Options& options) : re(piece(text), options) {}
  RE2 re;
};

velk_update::Result<MessagePattern, std::string> MessagePattern::compile(std::string_view text) {
  auto engine = std::make_unique<const Engine>(text, pattern_options());
  if (!engine->re.ok()) return velk_update::unexpected(engine->re.error());
  return MessagePattern(std::move(engine));
}

MessagePattern::MessagePattern(std::unique_ptr<const Engine> engine) : engine_(std::move(engine)) {}
MessagePattern::MessagePattern(MessagePattern&&) noexcept = default;
MessagePattern& MessagePattern::operator=(MessagePattern&&) noexcept = default;
MessagePattern::~MessagePattern() = default;

bool MessagePattern::matches(std::string_view message) const {
  return RE2::PartialMatch(piece(message), engine_->re);
}

}  // namespace update_tool
