#pragma once

// A minimal host for talking to the simulated device in tests: enters byte
// mode the way the update command does and performs raw frame exchanges.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "lib/device.hpp"
#include "serial/serial_link.hpp"
#include "sim/sim_device.hpp"

namespace velk_sim::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes request_frame(std::uint8_t kind, const Bytes& payload = {}) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  // Room for the payload first: at -O3 GCC 12 takes the insert below for a
  // copy past the header's eight bytes (-Warray-bounds, a known false alarm
  // of its range insert into a vector that has to grow).
  Bytes out;
  out.reserve(8 + payload.size());
  out = {0x01,
         kind,
         0,
         0,
         static_cast<std::uint8_t>(n),
         static_cast<std::uint8_t>(n >> 8),
         static_cast<std::uint8_t>(n >> 16),
         static_cast<std::uint8_t>(n >> 24)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Bytes write_swap(std::uint32_t offset, const Bytes& data) {
  Bytes payload = {0x02, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                   static_cast<std::uint8_t>(offset >> 16),
                   static_cast<std::uint8_t>(offset >> 24)};
  payload.insert(payload.end(), data.begin(), data.end());
  return request_frame(6, payload);
}

inline Bytes read_flash(std::uint32_t address, std::uint8_t length) {
  return request_frame(
      6,
      {0x01, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
       static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24), length});
}

inline const Bytes kEraseSwap = request_frame(6, {0x03});
inline const Bytes kRequestReset = request_frame(6, {0x00});
inline const Bytes kDisable = request_frame(5);
inline const Bytes kVersion = request_frame(3);

struct Answer {
  std::uint8_t marker = 0;
  std::uint8_t kind = 0;
  std::uint16_t status = 0;
  std::uint32_t length = 0;
  Bytes payload;
};

class Host {
 public:
  explicit Host(velk_update::SerialLink link) : link_(std::move(link)) {}

  // Opens the port, sends the console command and collects the console's
  // reply until it pauses for 100 ms; then answers get `timeout`.
  static velk_update::Result<Host, std::string> enter(const std::string& port,
                                                      std::chrono::milliseconds timeout) {
    auto link = velk_update::SerialLink::open(port, velk_update::kDeviceBaudRate);
    if (!link) return velk_update::unexpected(link.error().to_string());
    Host host(std::move(link).value());
    if (!host.link_.set_timeout(std::chrono::milliseconds(100))) {
      return velk_update::unexpected(std::string("set_timeout"));
    }
    if (auto w = host.link_.write_all(kByteModeCommand); !w) {
      return velk_update::unexpected(w.error().to_string());
    }
    for (;;) {
      std::uint8_t chunk[32];
      auto got = host.link_.read(chunk);
      if (!got) {
        if (got.error().kind() == velk_update::IoErrorKind::TimedOut) break;
        return velk_update::unexpected(got.error().to_string());
      }
      host.console_.append(chunk, chunk + *got);
    }
    if (!host.link_.set_timeout(timeout))
      return velk_update::unexpected(std::string("set_timeout"));
    return host;
  }

  // Writes a frame and reads the answer header and the payload it announces.
  velk_update::Result<Answer, velk_update::IoError> exchange(const Bytes& frame) {
    if (auto w = link_.write_all(frame); !w) return velk_update::unexpected(w.error());
    if (auto f = link_.flush(); !f) return velk_update::unexpected(f.error());
    std::uint8_t header[8];
    if (auto r = link_.read_exact(header); !r) return velk_update::unexpected(r.error());
    Answer answer;
    answer.marker = header[0];
    answer.kind = header[1];
    answer.status = static_cast<std::uint16_t>(header[2] | header[3] << 8);
    answer.length =
        static_cast<std::uint32_t>(header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24);
    answer.payload.resize(answer.length);
    if (auto r = link_.read_exact(answer.payload); !r) return velk_update::unexpected(r.error());
    return answer;
  }

  velk_update::SerialLink& link() { return link_; }
  const std::string& console() const { return console_; }

 private:
  velk_update::SerialLink link_;
  std::string console_;
};

}  // namespace velk_sim::testing
