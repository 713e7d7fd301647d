#pragma once

// Reads a file the station is given (the record, to know the boards already
// updated; the slot names) whole. The station runs as root and such a file
// may sit in a shared directory: it is not opened through a symbolic link,
// nor without a non-blocking open (a FIFO planted at its name does not hold
// the station up), and only a regular file is read. A file that does not
// exist is IoErrorKind::NotFound. One implementation per OS.

#include <string>

#include "base/io_error.hpp"
#include "base/result.hpp"

namespace station_tool {

velk_update::Result<std::string, velk_update::IoError> read_station_file(const std::string& path);

}  // namespace station_tool
