#pragma once

// The one way velk-ports and velk-station write JSON: an object or array
// built value by value, its members in the order they are written (readers
// rely on that order within a schema version, docs/json.md), every string
// escaped as json_string.hpp says. Each program keeps the separators its
// output has always had.
//
//   JsonWriter json(JsonSpacing::Compact);
//   json.begin_object();
//   json.key("port").string(port);
//   json.key("pid").number_or_null(pid);
//   json.key("how").begin_array().string("flock").end();
//   json.end();
//   std::string line = std::move(json).text() + "\n";
//
// A member is key() then its value; an element of an array is its value
// alone. Nothing is checked: the calls' order is the document's.

#include <chrono>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace front_end {

enum class JsonSpacing {
  Compact,  // {"a":1,"b":[1,2]}: one line of an event stream
  Spaced,   // {"a": 1, "b": [1, 2]}: a document people read too
};

class JsonWriter {
 public:
  explicit JsonWriter(JsonSpacing spacing) : spacing_(spacing) {}

  JsonWriter& begin_object();
  JsonWriter& begin_array();
  // Closes the innermost object or array.
  JsonWriter& end();

  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& string_or_null(const std::optional<std::string>& text);
  JsonWriter& strings(std::span<const std::string> texts);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& number(T value) {
    return raw(std::to_string(value));
  }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& number_or_null(const std::optional<T>& value) {
    return value ? number(*value) : null();
  }

  // A duration in seconds with its milliseconds as three decimals: 4.748,
  // 0.012, 3.000.
  JsonWriter& seconds(std::chrono::milliseconds took);

  const std::string& text() const& { return out_; }
  std::string text() && { return std::move(out_); }

 private:
  // What comes before a value: the separator from the one before it, unless
  // it is the first of its object or array or follows its key.
  void start_value();
  JsonWriter& raw(std::string_view json);

  struct Open {
    char close;
    bool empty;
  };
  std::string out_;
  JsonSpacing spacing_;
  std::vector<Open> open_;
  bool after_key_ = false;
};

}  // namespace front_end
