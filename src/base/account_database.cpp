/*
 * Answers lookups on passwd and group text that the caller passes in. One line walker splits the
 * text into colon-separated fields and hands each usable line to the lookup's visitor, whose true
 * ends the walk and whose false moves on. The fields are views into the caller's text, so
 * name_with_id copies the name it returns.
 */
#include "base/account_database.hpp"

#include <charconv>
#include <vector>

namespace velk_update {
namespace {

// The fields of each line that names an account, to `visit`, which returns
// true to stop.
template <typename Visit>
void for_each_entry(std::string_view database, std::size_t fields, Visit visit) {
  std::vector<std::string_view> parts;
  while (!database.empty()) {
    const std::size_t end = database.find('\n');
    std::string_view line = database.substr(0, end);
    // At npos, end + 1 would wrap to 0 and a last line without a newline would be read forever.
    database.remove_prefix(end == std::string_view::npos ? database.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') continue;
    parts.clear();
    for (std::size_t at = 0;;) {
      const std::size_t colon = line.find(':', at);
      // With no colon left the count is oversized and substr stops at the end of the line; empty
      // fields are kept, so "a::3" gives three parts.
      parts.push_back(line.substr(at, colon - at));
      if (colon == std::string_view::npos) break;
      at = colon + 1;
    }
    // Lets the visitors index parts up to fields - 1 unchecked.
    if (parts.size() < fields || parts[0].empty()) continue;
    if (visit(parts)) return;
  }
}

std::optional<unsigned long> number(std::string_view text) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "12x" fails the end check; a value too large sets
  // the error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

constexpr std::size_t kPasswdFields = 7;
constexpr std::size_t kGroupFields = 4;

}  // namespace

std::optional<std::string> name_with_id(std::string_view database, unsigned long id) {
  std::optional<std::string> name;
  // Both formats carry the name first and the id third; four fields is the
  // shorter of the two.
  for_each_entry(database, kGroupFields, [&](const std::vector<std::string_view>& parts) {
    // An id that does not parse is nullopt, which is unequal to any number.
    if (number(parts[2]) != id) return false;
    name = std::string(parts[0]);
    return true;
  });
  return name;
}

std::optional<unsigned long> primary_group_of(std::string_view passwd, std::string_view user) {
  std::optional<unsigned long> gid;
  for_each_entry(passwd, kPasswdFields, [&](const std::vector<std::string_view>& parts) {
    if (parts[0] != user || !number(parts[2])) return false;
    gid = number(parts[3]);
    return gid.has_value();
  });
  return gid;
}

bool group_lists_member(std::string_view group, unsigned long gid, std::string_view user) {
  bool listed = false;
  for_each_entry(group, kGroupFields, [&](const std::vector<std::string_view>& parts) {
    if (number(parts[2]) != gid) return false;
    std::string_view members = parts[3];
    while (!listed && !members.empty()) {
      const std::size_t comma = members.find(',');
      listed = members.substr(0, comma) == user;
      members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
    }
    // Several lines may share a gid, so the walk ends only once the user is found.
    return listed;
  });
  return listed;
}

}  // namespace velk_update
