#pragma once

// The Velk device's fixed facts: the USB id its serial port is found by, the
// speed of its console, and the size of the pieces an image is written in.

#include <cstddef>
#include <cstdint>

namespace velk_update {

inline constexpr std::uint16_t kDeviceUsbVid = 0x353F;
inline constexpr std::uint16_t kDeviceUsbPid = 0xA101;

// 8N1, no flow control.
inline constexpr std::uint32_t kDeviceBaudRate = 115200;

// Image bytes carried by one WriteSwap.
inline constexpr std::size_t kChunkSize = 32;

}  // namespace velk_update
