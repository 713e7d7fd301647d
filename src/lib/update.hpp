#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "byte_mode/error.hpp"
#include "byte_mode/timeouts.hpp"
#include "lib/update_progress.hpp"
#include "serial/link.hpp"

namespace velk_update {

// Installs `image` on the device at `port_name`: EraseSwap, one WriteSwap per
// 32-byte chunk, RequestReset. Stops at the first failure and returns it
// unchanged; the connection is closed before returning on every path.
// `observer`, if given, hears when erasing starts and of every acknowledged
// chunk, and whether every process could be looked at for other users of the
// port.
Result<void, ByteModeError> run_update(std::string_view port_name,
                                       std::span<const std::uint8_t> image,
                                       ProgressObserver* observer = nullptr);
// The same over a link that is already open, with the given time-outs.
Result<void, ByteModeError> run_update(std::unique_ptr<Link> link,
                                       std::span<const std::uint8_t> image,
                                       const Timeouts& timeouts = {},
                                       ProgressObserver* observer = nullptr);

}  // namespace velk_update
