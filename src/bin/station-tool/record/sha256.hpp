#pragma once

// SHA-256 of the firmware image, for the record: which bytes went to each
// device, whatever the file holds by the time anyone reads the record.

#include <cstdint>
#include <span>
#include <string>

namespace station_tool {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace station_tool
