// Arbitrary device output as the answer to one request. The acceptance reads
// exactly what the header allows, never past a refused header, fills a
// ReadFlash buffer only from the payload, and ends in the result the header
// and status call for. Every record is formatted, as at trace level.
//
// Input: request byte (and, for ReadFlash, a buffer length byte), then the
// bytes the device sends. When they run out, the device has gone silent.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "byte_mode/error.hpp"
#include "byte_mode/response.hpp"

namespace {

using namespace velk_update;

void require(bool condition) {
  if (!condition) std::abort();
}

class FakeLink {
 public:
  explicit FakeLink(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Result<void, IoError> read_exact(std::span<std::uint8_t> buffer) {
    const std::size_t available = bytes_.size() - consumed_;
    const std::size_t n = std::min(available, buffer.size());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(consumed_), n, buffer.begin());
    consumed_ += n;
    if (n < buffer.size()) return unexpected(IoError::timed_out());
    return {};
  }
  std::size_t consumed() const { return consumed_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t consumed_ = 0;
};

// Formats every record, so the byte lists and forms run on every input.
class FormattingLogger final : public log::Logger {
 public:
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(log::Level, std::string_view, std::string_view message) override {
    require(!message.empty());
  }
};

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log::install(std::make_unique<FormattingLogger>(), log::LevelFilter::Trace);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::array<std::uint8_t, 32> chunk{};
  std::vector<std::uint8_t> flash(data[1]);
  Request request;
  switch (data[0] % 5) {
    case 0: request = Request::lpmcu(EraseSwap{}); break;
    case 1: request = Request::lpmcu(WriteSwap{0x40, chunk}); break;
    case 2: request = Request::lpmcu(RequestReset{}); break;
    case 3: request = Request::of(MessageKind::Disable); break;
    default: request = Request::lpmcu(ReadFlash{0x100, flash}); break;
  }
  const bool read_flash = data[0] % 5 == 4;
  const std::span<const std::uint8_t> device(data + 2, size - 2);
  FakeLink link(device);
  const auto result = read_response(link, request);

  if (device.size() < 8) {
    require(!result && result.error() == ByteModeError::io(IoError::timed_out()));
    return 0;
  }
  const std::uint8_t marker = device[0];
  const std::uint16_t status = static_cast<std::uint16_t>(device[2] | device[3] << 8);
  const std::uint32_t length = le32(&device[4]);
  const bool refused = marker != 0x01 || length > 256 || (read_flash && length < flash.size());
  if (refused) {
    require(!result);
    require(link.consumed() == 8);  // the payload stays where it is
    require(std::holds_alternative<DataError>(result.error().value()));
    return 0;
  }
  if (device.size() < 8 + std::size_t{length}) {
    require(!result && result.error() == ByteModeError::io(IoError::timed_out()));
    return 0;
  }
  require(link.consumed() == 8 + std::size_t{length});
  if (read_flash) require(std::equal(flash.begin(), flash.end(), device.begin() + 8));
  require(static_cast<bool>(result) == (status == 0));
  if (!result) require(std::holds_alternative<DataError>(result.error().value()));
  return 0;
}
