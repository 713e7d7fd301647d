#include "lib/update.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "byte_mode/byte_mode.hpp"
#include "byte_mode/request.hpp"
#include "lib/device.hpp"
#include "lib/image_limit.hpp"

namespace velk_update {
namespace {

constexpr std::string_view kTarget = log::kTargetUpdate;

// Everything between opening and closing the connection; stops at the first
// failure. After a failed erase or write the device is never asked to install
// what is in its update region.
Result<void, ByteModeError> erase_write_request(ByteMode& connection,
                                                std::span<const std::uint8_t> image,
                                                ProgressObserver* observer) {
  log::info(kTarget, "Erasing update region");
  if (observer) observer->progress({UpdateStage::Erasing, 0, image.size()});
  if (auto erased = connection.send(Request::lpmcu(EraseSwap{})); !erased) return erased;

  log::info(kTarget, "Writing update");
  for (std::size_t offset = 0; offset < image.size(); offset += kChunkSize) {
    const auto chunk = image.subspan(offset, std::min(kChunkSize, image.size() - offset));
    // check_image_size keeps every offset within 32 bits.
    const WriteSwap write{static_cast<std::uint32_t>(offset), chunk};
    if (auto written = connection.send(Request::lpmcu(write)); !written) return written;
    if (observer) observer->progress({UpdateStage::Writing, offset + chunk.size(), image.size()});
  }

  log::info(kTarget, "Requesting firmware update at next shutdown");
  return connection.send(Request::lpmcu(RequestReset{}));
}

template <class Open>
Result<void, ByteModeError> open_and_update(Open open, std::span<const std::uint8_t> image,
                                            ProgressObserver* observer) {
  if (auto fits = check_image_size(image.size()); !fits) return fits;

  // The connection is the lambda's own: it leaves byte mode and releases the
  // port when the lambda ends, before the outcome is returned.
  return open().and_then(
      [&](ByteMode connection) { return erase_write_request(connection, image, observer); });
}

}  // namespace

Result<void, ByteModeError> run_update(std::string_view port_name,
                                       std::span<const std::uint8_t> image,
                                       ProgressObserver* observer) {
  return open_and_update(
      [&] {
        PortCheck check;
        auto opened = ByteMode::open(port_name, kDeviceBaudRate, {}, &check);
        if (check.users_cut_short && observer) observer->not_every_process_seen();
        return opened;
      },
      image, observer);
}

Result<void, ByteModeError> run_update(std::unique_ptr<Link> link,
                                       std::span<const std::uint8_t> image,
                                       const Timeouts& timeouts, ProgressObserver* observer) {
  return open_and_update([&] { return ByteMode::over(std::move(link), timeouts); }, image,
                         observer);
}

}  // namespace velk_update
