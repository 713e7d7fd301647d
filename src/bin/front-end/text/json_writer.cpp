/*
 * Builds JSON by appending to one string, while a stack of open brackets records what closes each
 * level and whether a comma is due. Each value passes through start_value(), directly or by way of
 * raw(), so separators are settled in one place. A key is itself written as a string, after which
 * a flag keeps the comma from its value.
 */
#include "bin/front-end/text/json_writer.hpp"

#include "bin/front-end/text/json_string.hpp"

namespace front_end {

void JsonWriter::start_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  if (!open_.back().empty) out_ += spacing_ == JsonSpacing::Spaced ? ", " : ",";
  open_.back().empty = false;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  start_value();
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::begin_object() {
  raw("{");
  // Pushed only after raw(), which must judge the separator by the enclosing level, not the new
  // one.
  open_.push_back({'}', true});
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  raw("[");
  open_.push_back({']', true});
  return *this;
}

JsonWriter& JsonWriter::end() {
  // Needs an open object or array: back() is undefined on an empty vector.
  out_ += open_.back().close;
  open_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  string(name);
  out_ += spacing_ == JsonSpacing::Spaced ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  start_value();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::string_or_null(const std::optional<std::string>& text) {
  return text ? string(*text) : null();
}

JsonWriter& JsonWriter::strings(std::span<const std::string> texts) {
  begin_array();
  for (const std::string& text : texts) string(text);
  return end();
}

JsonWriter& JsonWriter::boolean(bool value) {
  return raw(value ? "true" : "false");
}

JsonWriter& JsonWriter::null() {
  return raw("null");
}

JsonWriter& JsonWriter::seconds(std::chrono::milliseconds took) {
  // Division truncates towards zero: -4748 ms gives -4 and -748, printed as -4.748. For -12 ms the
  // whole part is 0 and has lost its sign, hence the separate one: -0.012.
  const auto count = took.count();
  const auto whole = count / 1000;
  const auto part = static_cast<int>(count % 1000);
  // A negative duration is no update's, but stays a JSON number.
  const char* sign = count < 0 && whole == 0 ? "-" : "";
  const int thousandths = part < 0 ? -part : part;
  const char digits[] = {static_cast<char>('0' + thousandths / 100),
                         static_cast<char>('0' + thousandths / 10 % 10),
                         static_cast<char>('0' + thousandths % 10), '\0'};
  return raw(sign + std::to_string(whole) + "." + digits);
}

}  // namespace front_end
