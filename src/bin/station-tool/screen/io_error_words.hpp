#pragma once

// Why a file could not be written, in the words an operator at the station
// reads at a glance: "no space left on the device", "read-only file system",
// "permission denied", "input/output error".

#include <string>

#include "base/io_error.hpp"

namespace station_tool {

std::string io_error_words(const velk_update::IoError& error);

}  // namespace station_tool
