#pragma once

// The firmware file's bytes, read whole once and never changed. The front end
// owns the image until the process ends and lends it read-only to the update.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <utility>

#include "base/io_error.hpp"
#include "base/result.hpp"
#include "bin/front-end/firmware/image_bytes.hpp"

namespace front_end {

class FirmwareImage {
 public:
  explicit FirmwareImage(ImageBytes bytes) : bytes_(std::move(bytes)) {}

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  ImageBytes bytes_;
};

// Reads the file at `path` (used exactly as given) to its end. The file is
// opened read-only and shared: other programs may read, write or delete it
// meanwhile. A file over the image limit is refused with image_too_large, one
// that opens a terminal or serial port with firmware_is_a_port, any other
// device but the null device with firmware_is_a_device, all before it is
// read; a file that changed while it was read with firmware_changed. Any other
// failure is the platform's error, unchanged.
velk_update::Result<FirmwareImage, velk_update::IoError> read_firmware_image(
    const std::filesystem::path& path);

// Error { kind: InvalidInput, ... }: the firmware path opened a terminal or a
// serial port, most likely the port named where the file belongs.
velk_update::IoError firmware_is_a_port();

// Error { kind: InvalidInput, ... }: the firmware path opened a device (such
// as /dev/zero or a disk), which would be read to the image limit or beyond
// what the board's memory holds.
velk_update::IoError firmware_is_a_device();

// Error { kind: InvalidData, ... }: the file's size or modification time
// changed while it was read, as when it is still being written; what was read
// is no image anyone made.
velk_update::IoError firmware_changed();

// What one read of an open file does on this platform: fills at most the span
// and returns the count, zero at the end of the file.
using ReadSome =
    std::function<velk_update::Result<std::size_t, velk_update::IoError>(std::span<std::uint8_t>)>;

// The loop both platforms' readers share. A reported size over `limit` is
// refused before anything is read; otherwise it only sizes the buffer, and the
// file is read to its end, whatever it holds by then (it may grow or shrink
// meanwhile). Once more than `limit` bytes have arrived (a stream, a file that
// grew) reading stops and the file is refused, so the buffer never holds more
// than `limit` + 1 bytes. A buffer that cannot grow fails with `out_of_memory`.
velk_update::Result<FirmwareImage, velk_update::IoError> read_to_end(
    std::uint64_t reported_size, std::uint64_t limit, const velk_update::IoError& out_of_memory,
    const ReadSome& read_some);

}  // namespace front_end
