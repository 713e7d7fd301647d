#pragma once

// How the device's text console is switched into byte mode.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velk_update {

// Ctrl-C clears whatever the console had half-typed, then "byte_mode" Enter.
inline constexpr std::array<std::uint8_t, 11> kByteModeCommand = {0x03, 'b', 'y', 't', 'e', '_',
                                                                  'm',  'o', 'd', 'e', 0x0D};

// The console's reply to the command is drained in reads of up to this many
// bytes.
inline constexpr std::size_t kDrainChunk = 32;

}  // namespace velk_update
