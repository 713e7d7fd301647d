#pragma once

// How the device's text console is switched into byte mode, and the read
// time-outs of the connection's two phases.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velk_update {

// Ctrl-C clears whatever the console had half-typed, then "byte_mode" Enter.
inline constexpr std::array<std::uint8_t, 11> kByteModeCommand = {0x03, 'b', 'y', 't', 'e', '_',
                                                                  'm',  'o', 'd', 'e', 0x0D};

// The console's reply to the command is drained until one read of up to
// kDrainChunk bytes has seen nothing for this long.
inline constexpr std::chrono::milliseconds kDrainReadTimeout{100};
inline constexpr std::size_t kDrainChunk = 32;
// A console that never pauses would keep the drain going forever; a real reply
// is a line or two, so after this long the device is taken to be misbehaving.
inline constexpr std::chrono::seconds kDrainBound{3};

// Every wait for a byte of an answer, from the end of open on.
inline constexpr std::chrono::seconds kAnswerTimeout{5};

}  // namespace velk_update
