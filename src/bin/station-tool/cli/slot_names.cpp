/*
 * Parses the operator's socket file into a map from location to name, and answers lookups from it.
 * Parsing stops at the first bad line, so a caller gets either the complete map or an error with a
 * line number, never a partial map.
 */
#include "bin/station-tool/cli/slot_names.hpp"

#include <fmt/format.h>

#include "base/text_form.hpp"
#include "base/utf8.hpp"

namespace station_tool {

using velk_update::Result;
using velk_update::unexpected;

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Shown on the screen and in the record as it is: nothing that would not
// show as itself.
bool all_printable(std::string_view text) {
  // The whole text is validated before the loop decodes it, so each step starts on a well-formed
  // character.
  if (!velk_update::is_valid_utf8(text)) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const velk_update::CodePoint c = velk_update::decode_at(text, pos);
    if (!velk_update::is_printable(c.value)) return false;
    // Advances by the bytes the character takes, not by one.
    pos += c.length;
  }
  return true;
}

}  // namespace

Result<SlotNames, std::string> SlotNames::parse(std::string_view text) {
  SlotNames names;
  std::size_t number = 0;
  while (!text.empty()) {
    // Counted before comments and blank lines are skipped, so the number matches what an editor
    // shows.
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Tested on the trimmed line, so an indented '#' also starts a comment. In "1-1.3 #5" the '#'
    // belongs to the name.
    if (line.empty() || line.front() == '#') continue;
    std::size_t blank = 0;
    while (blank < line.size() && !is_blank(line[blank])) ++blank;
    const std::string_view location = line.substr(0, blank);
    // Only the first run of blanks separates, so a name may contain blanks: "1-1.3  left hub 3"
    // gives "left hub 3".
    const std::string_view name = trimmed(line.substr(blank));
    if (name.empty()) {
      return unexpected(
          fmt::format("line {}: a socket's location and its name are wanted, "
                      "separated by blanks (1-1.3 A1)",
                      number));
    }
    if (!all_printable(location) || !all_printable(name)) {
      return unexpected(
          fmt::format("line {}: control or invisible characters, or no UTF-8", number));
    }
    // emplace does not replace an existing entry, and its false result is what reveals the
    // duplicate.
    if (!names.names_.emplace(std::string(location), std::string(name)).second) {
      return unexpected(fmt::format("line {}: the socket {} is named a second time", number,
                                    std::string(location)));
    }
  }
  return names;
}

std::optional<std::string> SlotNames::name_of(std::string_view location) const {
  // The map's std::less<> allows the lookup by string_view without building a string.
  const auto found = names_.find(location);
  if (found == names_.end()) return std::nullopt;
  return found->second;
}

std::string SlotNames::shown(const std::optional<std::string>& location,
                             std::string_view port) const {
  if (!location) return std::string(port);
  if (auto name = name_of(*location)) return *std::move(name);
  return *location;
}

}  // namespace station_tool
