/*
 * Parses JSON text into a tree of values by recursive descent, and gives tests typed access to
 * that tree. One cursor moves forward through the text; a reading step returns what it consumed or
 * nothing, and a failure anywhere is passed up through the callers, so no partial tree gets out.
 * The reader only views the text, which must stay alive during the parse, while the finished tree
 * owns its strings. Asking a value for a kind it does not hold aborts the program instead of
 * returning a default.
 */
#pragma once

// A strict JSON reader for tests of machine-readable output: a document that
// is not valid JSON (a raw control character in a string, a bad escape, a
// missing comma, trailing text) gives nothing, so a test reads exactly what a
// program's JSON parser would.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velk_update::testing {

// Holds one JSON value as a variant, whose active alternative is its kind. An object is a vector
// of members rather than a map, so document order and repeated keys are both kept.
class JsonValue {
 public:
  // Only declared here because a member contains a JsonValue, which is not complete yet; a vector
  // may be named with such an element type.
  struct Member;
  using Array = std::vector<JsonValue>;
  using Object = std::vector<Member>;

  JsonValue() = default;
  // Meant for the variant's own alternatives. Being explicit, it keeps a plain bool or string from
  // turning into a JsonValue unnoticed.
  template <class T>
  explicit JsonValue(T value) : value_(std::move(value)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value_); }
  bool is_string() const { return std::holds_alternative<std::string>(value_); }
  bool is_bool() const { return std::holds_alternative<bool>(value_); }
  bool is_number() const { return std::holds_alternative<double>(value_); }
  bool is_array() const { return std::holds_alternative<Array>(value_); }
  bool is_object() const { return std::holds_alternative<Object>(value_); }

  // These read a value of the kind they name; any other kind ends the test
  // program, which a test sees as a failure.
  const std::string& string() const { return get<std::string>(); }
  bool boolean() const { return get<bool>(); }
  double number() const { return get<double>(); }
  const Array& array() const { return get<Array>(); }
  const Object& object() const { return get<Object>(); }
  // An index past the end throws std::out_of_range from at(), unlike a wrong kind, which aborts.
  const JsonValue& operator[](std::size_t index) const { return array().at(index); }
  // The member's value; a missing key ends the test program.
  const JsonValue& operator[](std::string_view key) const;
  // The object's keys in document order.
  std::vector<std::string> keys() const;

 private:
  template <class T>
  const T& get() const {
    if (const T* value = std::get_if<T>(&value_)) return *value;
    std::abort();
  }

  // Starts as nullptr, so a default-constructed value is JSON null.
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_ = nullptr;
};

struct JsonValue::Member {
  std::string key;
  JsonValue value;
};

// Searches in document order, so the first of several equal keys wins.
inline const JsonValue& JsonValue::operator[](std::string_view key) const {
  for (const Member& member : object()) {
    if (member.key == key) return member.value;
  }
  std::abort();
}

inline std::vector<std::string> JsonValue::keys() const {
  std::vector<std::string> out;
  for (const Member& member : object()) out.push_back(member.key);
  return out;
}

namespace json_detail {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // White space may follow the value, but the cursor must then stand at the end of the text: "1 2"
  // gives nothing.
  std::optional<JsonValue> document() {
    std::optional<JsonValue> value = read_value(0);
    skip_space();
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Consumes `c` after optional white space. The white space stays consumed even when `c` is not
  // there.
  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Skips no white space, which matters inside strings, where the second half of a surrogate pair
  // must follow at once.
  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<JsonValue> read_value(int depth) {
    // Bounds the recursion, and with it the stack. The outermost value has depth 0, so 65 nested
    // arrays are read and a 66th is refused.
    if (depth > 64) return std::nullopt;
    skip_space();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '{') return read_object(depth);
    if (c == '[') return read_array(depth);
    if (c == '"') {
      std::optional<std::string> text = read_string();
      if (!text) return std::nullopt;
      return JsonValue(std::move(*text));
    }
    // What follows the word is left to the caller: in "truex" the x is neither a comma, a bracket
    // nor the end, so the document fails.
    if (take_word("true")) return JsonValue(true);
    if (take_word("false")) return JsonValue(false);
    if (take_word("null")) return JsonValue();
    // Whatever is left must be a number; any other character fails there for want of a digit.
    return read_number();
  }

  std::optional<JsonValue> read_object(int depth) {
    // Steps over the brace that read_value has seen.
    ++at_;
    JsonValue::Object members;
    // Only here may the closing brace come without a member. After a comma a key is required, so
    // {"a":1,} fails.
    if (take('}')) return JsonValue(std::move(members));
    do {
      skip_space();
      std::optional<std::string> key = read_string();
      if (!key || !take(':')) return std::nullopt;
      std::optional<JsonValue> value = read_value(depth + 1);
      if (!value) return std::nullopt;
      members.push_back({std::move(*key), std::move(*value)});
    } while (take(','));
    if (!take('}')) return std::nullopt;
    return JsonValue(std::move(members));
  }

  std::optional<JsonValue> read_array(int depth) {
    ++at_;
    JsonValue::Array items;
    // As with objects, an empty array is recognised only here; in [1,] the bracket after the comma
    // is read as a value and fails.
    if (take(']')) return JsonValue(std::move(items));
    do {
      std::optional<JsonValue> value = read_value(depth + 1);
      if (!value) return std::nullopt;
      items.push_back(std::move(*value));
    } while (take(','));
    if (!take(']')) return std::nullopt;
    return JsonValue(std::move(items));
  }

  // Walks the JSON number grammar by hand, because strtod alone would also take forms such as
  // "+1", ".5" or "0x10".
  std::optional<JsonValue> read_number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const std::size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    // At least one digit, and no leading zero: "0" and "-0" pass, while "01" has two digits
    // starting with 0 and fails.
    if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) return std::nullopt;
    if (at_ < text_.size() && text_[at_] == '.') {
      const std::size_t fraction = ++at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == fraction) return std::nullopt;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      const std::size_t exponent = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == exponent) return std::nullopt;
    }
    // strtod needs a terminated string, which a view into the text is not, hence the copy.
    return JsonValue(std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr));
  }

  std::optional<unsigned> read_hex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  // Encodes one code point in one to four bytes, six bits to each continuation byte. U+00E9
  // becomes 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // The cursor must stand on the opening quote. This also makes read_object refuse a key that is
  // not a string.
  std::optional<std::string> read_string() {
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    ++at_;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes of UTF-8 sequences would be negative there
      // and be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char escape = text_[at_++];
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::optional<unsigned> unit = read_hex4();
          if (!unit) return std::nullopt;
          char32_t code = *unit;
          // A high surrogate is only half a character, so a second escape holding a low surrogate
          // must follow directly.
          if (code >= 0xD800 && code < 0xDC00) {
            if (!take_word("\\u")) return std::nullopt;
            const std::optional<unsigned> low = read_hex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            // A low surrogate with no high one before it.
            return std::nullopt;
          }
          append_utf8(out, code);
          break;
        }
        default: return std::nullopt;
      }
    }
    // The text ended before the closing quote.
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace json_detail

// The document's value, or nothing when `text` is not one valid JSON text.
inline std::optional<JsonValue> parse_json(std::string_view text) {
  return json_detail::Reader(text).document();
}

}  // namespace velk_update::testing
