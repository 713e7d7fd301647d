#include "sim/sim_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/monotonic_clock.hpp"

namespace velk_sim {
namespace {

using velk_update::monotonic_now_ns;
using velk_update::timespec_from_ns;

// Statuses the device gives on its own.
constexpr std::uint16_t kInvalidCommand = 7;
constexpr std::uint16_t kBadMessageKind = 8;
constexpr std::uint16_t kBadKind = 231;
constexpr std::uint16_t kBadData = 230;
constexpr std::uint16_t kBadFlashPointer = 226;

constexpr std::uint8_t kRequestMarker = 0x01;
// A header announcing more than this is taken as line noise, not a request.
constexpr std::uint32_t kMaxRequestPayload = 1u << 16;
constexpr std::int64_t kConsoleLinePeriod = 5'000'000;
constexpr std::size_t kPacedChunk = 16;
// The end of every wait is spun rather than slept (see sleep_until).
constexpr std::int64_t kSpinMargin = 100'000;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A wake-up pipe that is full holds a wake-up already: a failed write loses
// nothing.
void poke(int fd) {
  const std::uint8_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, 1);
}

void drain_pipe(int fd) {
  std::uint8_t sink[64];
  while (::read(fd, sink, sizeof sink) > 0) {
  }
}

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

struct SimDevice::Answer {
  std::uint16_t status = 0;
  std::vector<std::uint8_t> payload;
};

velk_update::Result<std::unique_ptr<SimDevice>, std::string> SimDevice::start(Options options) {
  auto pty = Pty::open();
  if (!pty) return velk_update::unexpected(std::move(pty).error());
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return velk_update::unexpected(std::string("pipe2: ") + std::strerror(errno));
  }
  std::unique_ptr<SimDevice> device(
      new SimDevice(std::move(options), std::move(pty).value(), wake[0], wake[1]));
  device->thread_ = std::thread([raw = device.get()] { raw->run(); });
  return device;
}

SimDevice::SimDevice(Options options, Pty pty, int wake_read, int wake_write)
    : options_(std::move(options)),
      pty_(std::move(pty)),
      port_(pty_.port()),
      wake_read_(wake_read),
      wake_write_(wake_write) {}

SimDevice::~SimDevice() {
  stop();
  ::close(wake_read_);
  ::close(wake_write_);
}

void SimDevice::on_request(std::size_t n, Reaction reaction) {
  std::lock_guard lock(mutex_);
  rules_.push_back({Rule{n, Command::Other, 0}, std::move(reaction)});
}

void SimDevice::on_command(Command command, Reaction reaction, std::size_t occurrence) {
  std::lock_guard lock(mutex_);
  rules_.push_back({Rule{0, command, occurrence}, std::move(reaction)});
}

void SimDevice::hang_up() {
  std::unique_lock lock(mutex_);
  if (hung_up_ || !thread_.joinable()) return;
  hang_up_requested_ = true;
  poke(wake_write_);
  changed_.wait(lock, [this] { return hung_up_ || stop_requested_; });
}

void SimDevice::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  poke(wake_write_);
  if (thread_.joinable()) thread_.join();
  changed_.notify_all();
}

std::vector<ReceivedFrame> SimDevice::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<std::uint8_t> SimDevice::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::uint8_t> SimDevice::region() const {
  std::lock_guard lock(mutex_);
  return region_;
}

bool SimDevice::in_byte_mode() const {
  std::lock_guard lock(mutex_);
  return byte_mode_;
}

bool SimDevice::reset_scheduled() const {
  std::lock_guard lock(mutex_);
  return reset_scheduled_;
}

bool SimDevice::hung_up() const {
  std::lock_guard lock(mutex_);
  return hung_up_;
}

std::size_t SimDevice::request_count() const {
  std::lock_guard lock(mutex_);
  return frame_count_;
}

bool SimDevice::wait_for_frames(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return frame_count_ >= n; });
}

bool SimDevice::stopping() const {
  std::lock_guard lock(mutex_);
  return stop_requested_;
}

void SimDevice::do_hang_up() {
  // Under the lock, so whoever sees the port die also sees hung_up().
  std::lock_guard lock(mutex_);
  pty_.close_master();
  hung_up_ = true;
  hang_up_requested_ = false;
  changed_.notify_all();
}

void SimDevice::run() {
  // Wire pacing sleeps for tens of microseconds; the default 50 us slack
  // would double them.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  if (!options_.banner.empty()) send(as_bytes(options_.banner));
  next_console_line_ = monotonic_now_ns();
  for (;;) {
    bool gone = false;
    {
      std::lock_guard lock(mutex_);
      if (stop_requested_) return;
      gone = hung_up_;
      if (hang_up_requested_ && !hung_up_) gone = true;
    }
    if (gone) {
      if (pty_.master() >= 0) do_hang_up();
      pollfd wake{wake_read_, POLLIN, 0};
      ppoll(&wake, 1, nullptr, nullptr);
      drain_pipe(wake_read_);
      continue;
    }

    std::optional<std::int64_t> wake_at = console_hang_up_at_;
    if (options_.endless_console) {
      wake_at = wake_at ? std::min(*wake_at, next_console_line_) : next_console_line_;
    }
    pollfd fds[2] = {{pty_.master(), POLLIN, 0}, {wake_read_, POLLIN, 0}};
    int ready = 0;
    if (wake_at) {
      const timespec wait =
          timespec_from_ns(std::max<std::int64_t>(0, *wake_at - monotonic_now_ns()));
      ready = ppoll(fds, 2, &wait, nullptr);
    } else {
      ready = ppoll(fds, 2, nullptr, nullptr);
    }
    if (ready < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) {
      drain_pipe(wake_read_);
      continue;
    }
    const std::int64_t now = monotonic_now_ns();
    if (console_hang_up_at_ && now >= *console_hang_up_at_) {
      do_hang_up();
      continue;
    }
    if (options_.endless_console && now >= next_console_line_) {
      const std::string line = fmt::format("[{:8}] console: still printing\r\n", console_lines_++);
      // dropped when the line is full
      [[maybe_unused]] const ssize_t written = ::write(pty_.master(), line.data(), line.size());
      next_console_line_ += kConsoleLinePeriod;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint8_t chunk[4096];
      const ssize_t n = ::read(pty_.master(), chunk, sizeof chunk);
      if (n > 0) {
        const std::span<const std::uint8_t> bytes(chunk, static_cast<std::size_t>(n));
        if (options_.keep_history) {
          std::lock_guard lock(mutex_);
          received_.insert(received_.end(), bytes.begin(), bytes.end());
        }
        feed(bytes, now);
      }
    } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      // Only while nothing holds the port open; the pty keeps its own slave
      // open, so this is a transient state. Do not spin on it.
      const timespec pause = timespec_from_ns(1'000'000);
      nanosleep(&pause, nullptr);
    }
  }
}

bool SimDevice::feed(std::span<const std::uint8_t> bytes, std::int64_t arrival) {
  const std::int64_t byte_time = kByteTime.count();
  std::int64_t chunk_start = arrival;
  if (options_.wire_speed) {
    chunk_start = std::max(rx_clock_, arrival);
    rx_clock_ = chunk_start + static_cast<std::int64_t>(bytes.size()) * byte_time;
  }
  bool byte_mode = in_byte_mode();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    const std::int64_t done_at =
        options_.wire_speed ? chunk_start + static_cast<std::int64_t>(i + 1) * byte_time : arrival;
    if (!byte_mode) {
      // 0x03 opens the command and occurs nowhere else in it, so a mismatch
      // can only restart the match at this byte.
      if (b == kByteModeCommand[command_match_]) {
        ++command_match_;
      } else {
        command_match_ = b == kByteModeCommand[0] ? 1 : 0;
      }
      if (command_match_ < kByteModeCommand.size()) continue;
      command_match_ = 0;
      if (options_.hang_up_in_console) {
        console_hang_up_at_ =
            done_at + std::chrono::nanoseconds(*options_.hang_up_in_console).count();
      }
      if (options_.endless_console || options_.ignores_byte_mode) continue;
      {
        std::lock_guard lock(mutex_);
        byte_mode_ = true;
      }
      byte_mode = true;
      pending_.clear();
      hunting_ = false;
      if (!options_.console_reply.empty()) {
        if (!sleep_until(done_at + std::chrono::nanoseconds(options_.latency).count()))
          return false;
        if (!send(as_bytes(options_.console_reply))) return false;
      }
      continue;
    }

    if (hunting_) {
      if (b != kRequestMarker) continue;
      hunting_ = false;
    }
    pending_.push_back(b);
    if (pending_.size() < 8) continue;
    ReceivedFrame frame;
    frame.marker = pending_[0];
    frame.kind = pending_[1];
    frame.status = static_cast<std::uint16_t>(pending_[2] | pending_[3] << 8);
    frame.payload_length = le32(&pending_[4]);
    const bool refused =
        frame.marker != kRequestMarker || frame.payload_length > kMaxRequestPayload;
    if (!refused && pending_.size() < 8 + static_cast<std::size_t>(frame.payload_length)) continue;
    if (!refused) frame.payload.assign(pending_.begin() + 8, pending_.end());
    pending_.clear();
    if (!handle_frame(std::move(frame), done_at)) return false;
    // What follows a refused header is no request either, up to the next
    // marker: the console command meeting a device still in byte mode is
    // refused after 8 of its 11 bytes, and over a real serial driver its
    // tail arrives in a read of its own, to be skipped, not taken for the
    // start of the next request.
    hunting_ = refused;
    byte_mode = in_byte_mode();
  }
  return true;
}

Reaction SimDevice::reaction_for(const ReceivedFrame& frame, std::size_t number,
                                 std::size_t occurrence) const {
  const Command command = frame.command();
  for (const auto& [rule, reaction] : rules_) {
    if (rule.request != 0) {
      if (rule.request == number) return reaction;
    } else if (rule.command == command && (rule.occurrence == 0 || rule.occurrence == occurrence)) {
      return reaction;
    }
  }
  return Reaction{};
}

SimDevice::Answer SimDevice::answer(const ReceivedFrame& frame) const {
  switch (frame.command()) {
    case Command::Version: return {0, {options_.version.begin(), options_.version.end()}};
    case Command::Disable:
    case Command::RequestReset:
    case Command::EraseSwap: return {};
    case Command::WriteSwap: {
      if (frame.payload.size() < 5) return {kBadData, {}};
      const std::uint64_t end = std::uint64_t{frame.address()} + frame.data().size();
      if (end > options_.region_capacity) return {kBadFlashPointer, {}};
      return {};
    }
    case Command::ReadFlash: {
      if (frame.payload.size() != 6) return {kBadData, {}};
      Answer out;
      const std::uint64_t address = frame.address();
      std::lock_guard lock(mutex_);
      for (std::uint64_t i = 0; i < frame.read_length(); ++i) {
        out.payload.push_back(address + i < region_.size() ? region_[address + i] : 0xFF);
      }
      return out;
    }
    case Command::Other: break;
  }
  if (frame.marker != 0x01 || frame.payload_length > kMaxRequestPayload)
    return {kInvalidCommand, {}};
  if (frame.kind == 6) return {frame.payload.empty() ? kBadData : kBadKind, {}};
  return {kBadMessageKind, {}};
}

void SimDevice::apply(const ReceivedFrame& frame) {
  std::lock_guard lock(mutex_);
  switch (frame.command()) {
    case Command::EraseSwap: region_.clear(); break;
    case Command::WriteSwap: {
      const auto data = frame.data();
      const std::size_t offset = frame.address();
      if (region_.size() < offset + data.size()) region_.resize(offset + data.size(), 0xFF);
      std::copy(data.begin(), data.end(), region_.begin() + static_cast<std::ptrdiff_t>(offset));
      break;
    }
    case Command::RequestReset: reset_scheduled_ = true; break;
    case Command::Disable: byte_mode_ = false; break;
    default: break;
  }
}

bool SimDevice::handle_frame(ReceivedFrame frame, std::int64_t done_at) {
  Reaction reaction;
  {
    std::lock_guard lock(mutex_);
    if (options_.keep_history) frames_.push_back(frame);
    const std::size_t number = ++frame_count_;
    const std::size_t occurrence = ++command_counts_[static_cast<std::size_t>(frame.command())];
    reaction = reaction_for(frame, number, occurrence);
    changed_.notify_all();
  }
  if (reaction.mute) muted_ = true;
  const bool answers = !muted_ && !reaction.silent && !reaction.hang_up;
  Answer reply;
  if (answers) {
    reply = answer(frame);
    if (reaction.status) reply.status = *reaction.status;
    if (reaction.payload) reply.payload = *reaction.payload;
    if (reply.status == 0) apply(frame);
  }
  if (options_.on_frame) options_.on_frame(frame);
  if (reaction.hang_up) {
    do_hang_up();
    return false;
  }
  if (!answers) return true;

  const std::uint32_t length =
      reaction.announced_length.value_or(static_cast<std::uint32_t>(reply.payload.size()));
  std::vector<std::uint8_t> out = {reaction.marker,
                                   reaction.kind.value_or(frame.kind),
                                   static_cast<std::uint8_t>(reply.status),
                                   static_cast<std::uint8_t>(reply.status >> 8),
                                   static_cast<std::uint8_t>(length),
                                   static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length >> 16),
                                   static_cast<std::uint8_t>(length >> 24)};
  out.insert(out.end(), reply.payload.begin(), reply.payload.end());

  const auto wait = std::chrono::nanoseconds(options_.latency + reaction.delay).count();
  const std::span<const std::uint8_t> bytes(out);
  const bool split = reaction.split_at > 0 && reaction.split_at < 8;
  // On a paced line the answer's first byte starts at done_at + wait by the
  // line's clock; sleeping until then first would add that wake-up's lateness.
  if (options_.wire_speed && !split) return send(bytes, done_at + wait);
  if (!sleep_until(done_at + wait)) return false;
  if (split) {
    if (!send(bytes.first(reaction.split_at))) return false;
    if (!sleep_until(monotonic_now_ns() + std::chrono::nanoseconds(reaction.split_pause).count())) {
      return false;
    }
    return send(bytes.subspan(reaction.split_at));
  }
  return send(bytes);
}

bool SimDevice::send(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> start) {
  if (!options_.wire_speed) return write_out(bytes);
  tx_clock_ = std::max(tx_clock_, start.value_or(monotonic_now_ns()));
  while (!bytes.empty()) {
    const auto piece = bytes.first(std::min(bytes.size(), kPacedChunk));
    tx_clock_ += static_cast<std::int64_t>(piece.size()) * kByteTime.count();
    // A piece leaves when its last byte would have crossed the wire.
    if (!sleep_until(tx_clock_) || !write_out(piece)) return false;
    bytes = bytes.subspan(piece.size());
  }
  return true;
}

bool SimDevice::write_out(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(pty_.master(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    // The port's input queue is full: wait for room, or for stop/hang-up.
    pollfd fds[2] = {{pty_.master(), POLLOUT, 0}, {wake_read_, POLLIN, 0}};
    if (ppoll(fds, 2, nullptr, nullptr) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) {
      drain_pipe(wake_read_);
      return false;  // the main loop looks at what was asked
    }
  }
  return true;
}

bool SimDevice::sleep_until(std::int64_t deadline) {
  // Waking from a sleep comes tens of microseconds late; a paced line cannot
  // afford that on every answer, so the last stretch is spun unless the
  // device was told to spare the CPU.
  const std::int64_t spun = options_.spin_waits ? kSpinMargin : 0;
  for (;;) {
    const std::int64_t left = deadline - monotonic_now_ns();
    if (left <= 0) return !stopping();
    if (left <= spun) {
      while (monotonic_now_ns() < deadline) {
      }
      continue;
    }
    if (left > 2'000'000 || !options_.spin_waits) {
      // Waits stay interruptible by stop and hang-up requests. One that is
      // not spun sleeps to its end here: one wake-up instead of two.
      pollfd wake{wake_read_, POLLIN, 0};
      const timespec wait = timespec_from_ns(options_.spin_waits ? left - 1'000'000 : left);
      if (ppoll(&wake, 1, &wait, nullptr) > 0) {
        drain_pipe(wake_read_);
        return false;
      }
      continue;
    }
    const timespec until = timespec_from_ns(deadline - spun);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }
}

}  // namespace velk_sim
