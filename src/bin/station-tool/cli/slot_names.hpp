#pragma once

// The names a bench gives its sockets, from a small file the operator writes
// (--slots): one socket a line, its USB port path (the location the listing
// tells, "1-1.3" on Linux, a location path on Windows), blanks, then the name
// on its label:
//
//   # the left hub
//   1-1.1  A1
//   1-1.2  A2
//
// '#' starts a comment line; blank lines are skipped. A socket is named at
// most once.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace station_tool {

class SlotNames {
 public:
  // The names of the file's text, or why not: the first malformed line, by
  // its number ("line 3: ...").
  static velk_update::Result<SlotNames, std::string> parse(std::string_view text);

  // The socket's name, none when it has none.
  std::optional<std::string> name_of(std::string_view location) const;

  // The slot shown for a device: its socket's name, else the location, else
  // the port.
  std::string shown(const std::optional<std::string>& location, std::string_view port) const;

 private:
  std::map<std::string, std::string, std::less<>> names_;
};

}  // namespace station_tool
