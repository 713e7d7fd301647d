/*
 * Prepares text for two outputs by separate rules: printable replaces control bytes, while
 * csv_field keeps them and quotes where needed.
 */
#include "bin/station-tool/shown_text.hpp"

#include "base/utf8.hpp"

namespace station_tool {

std::string printable(std::string_view text) {
  std::string out = velk_update::to_valid_utf8(text);
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up would compare as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

std::string csv_field(std::string_view text) {
  const std::string valid = velk_update::to_valid_utf8(text);
  if (valid.find_first_of(",\"\r\n") == std::string::npos) return valid;
  std::string out = "\"";
  for (const char c : valid) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace station_tool
