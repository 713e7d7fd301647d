#pragma once

// SHA-256 of the firmware image, for the record: which bytes went to each
// device, whatever the file holds by the time anyone reads the record.
//
// Written here rather than taken from a crypto library: the image is hashed
// once a session (a 64 MiB image in under half a second, against hours on the
// wire), and one short function, checked against the published digests, is
// the same on Linux, in the static download and on Windows, where a library
// would mean libcrypto linked into every static build and CNG beside it.

#include <cstdint>
#include <span>
#include <string>

namespace station_tool {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace station_tool
