/*
 * Gathers a whole file into one string by running the piecewise reader with a callback that
 * appends each piece and never stops it.
 */
#include "bin/station-tool/record/read_station_file.hpp"

namespace station_tool {

velk_update::Result<std::string, velk_update::IoError> read_small_station_file(
    const std::string& path) {
  std::string text;
  auto read = read_station_file(path, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  if (!read) return velk_update::unexpected(read.error());
  return text;
}

}  // namespace station_tool
