// Arbitrary filter specifications, targets and messages: parsing never fails,
// every warning starts "warning: " and ends a line, the filter keeps one directive per
// name, and its decision agrees with a plain longest-prefix search.
//
// Input: level byte, then spec NUL spec2 NUL target NUL message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bin/update-tool/log/log_filter.hpp"
#include "bin/update-tool/log/log_filter_text.hpp"

namespace {

using velk_update::log::Level;
using velk_update::log::LevelFilter;

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string_view> split_nul(std::string_view text, std::size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    auto nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  out.push_back(text);
  while (out.size() < parts) out.emplace_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto level = static_cast<Level>(1 + data[0] % 5);
  const auto parts =
      split_nul(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 4);

  update_tool::LogFilter filter;
  std::string warnings;
  update_tool::parse_log_spec(parts[0], filter, warnings);
  update_tool::parse_log_spec(parts[1], filter, warnings);
  filter.finish();

  // Warnings quote the operator's text as it stands, line breaks included.
  if (!warnings.empty()) {
    require(warnings.rfind("warning: ", 0) == 0);
    require(warnings.back() == '\n');
  }

  const auto& directives = filter.directives();
  require(!directives.empty());
  std::set<std::string> names;
  int globals = 0;
  LevelFilter max = LevelFilter::Off;
  std::size_t previous_length = 0;
  const update_tool::LogDirective* best = nullptr;
  for (const auto& directive : directives) {
    const std::size_t length = directive.name ? directive.name->size() : 0;
    require(length >= previous_length);
    previous_length = length;
    if (directive.name) {
      require(names.insert(*directive.name).second);
    } else {
      ++globals;
    }
    if (directive.level > max) max = directive.level;
    const bool covers =
        !directive.name || parts[2].substr(0, directive.name->size()) == *directive.name;
    if (covers) best = &directive;  // later entries have names at least as long
  }
  require(globals <= 1);
  require(filter.max_level() == max);

  const bool expected =
      best != nullptr && static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(best->level);
  const bool enabled = filter.enabled(level, parts[2]);
  require(enabled == expected);
  if (enabled) require(static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(max));
  if (filter.admits(level, parts[2], parts[3])) require(enabled);
  if (!filter.has_pattern()) require(filter.admits(level, parts[2], parts[3]) == enabled);
  return 0;
}
