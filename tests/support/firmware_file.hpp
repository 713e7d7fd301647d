#pragma once

// A firmware file for a test to update a device with. Its bytes differ from
// one 32-byte chunk to the next, so a chunk written at the wrong offset shows.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace velk_update::testing {

// Writes `size` bytes to `path` and returns them.
inline std::vector<std::uint8_t> write_firmware_file(const std::filesystem::path& path,
                                                     std::size_t size) {
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<std::uint8_t>((i * 13 + i / 251) & 0xFF);
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
  return image;
}

}  // namespace velk_update::testing
