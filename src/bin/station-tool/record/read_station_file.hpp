#pragma once

// Reads a file the station is given (the record, to know the boards already
// updated; the slot names) from its start, piece by piece, so a record of a
// million lines is never held whole. The station runs as root and such a file
// may sit in a shared directory: it is not opened through a symbolic link,
// nor without a non-blocking open (a FIFO planted at its name does not hold
// the station up), and only a regular file is read. A file that does not
// exist is IoErrorKind::NotFound. One implementation per OS.

#include <functional>
#include <string>
#include <string_view>

#include "base/io_error.hpp"
#include "base/result.hpp"

namespace station_tool {

// Hands `piece` what was read, in order, until the end of the file or until
// it returns false.
velk_update::Result<void, velk_update::IoError> read_station_file(
    const std::string& path, const std::function<bool(std::string_view)>& piece);

// The whole file, for a small one.
velk_update::Result<std::string, velk_update::IoError> read_small_station_file(
    const std::string& path);

}  // namespace station_tool
