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

constexpr std::int64_t kConsoleLinePeriod = 5'000'000;
constexpr std::size_t kPacedChunk = 16;
// The end of every wait is spun rather than slept (see sleep_until).
constexpr std::int64_t kSpinMargin = 100'000;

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
      wake_write_(wake_write),
      model_(DeviceModel::Settings{options_.region_capacity, options_.version,
                                   options_.keep_history}) {}

SimDevice::~SimDevice() {
  stop();
  ::close(wake_read_);
  ::close(wake_write_);
}

void SimDevice::on_request(std::size_t n, Reaction reaction) {
  std::lock_guard lock(mutex_);
  model_.on_request(n, std::move(reaction));
}

void SimDevice::on_command(Command command, Reaction reaction, std::size_t occurrence) {
  std::lock_guard lock(mutex_);
  model_.on_command(command, std::move(reaction), occurrence);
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
  return model_.frames();
}

std::vector<std::uint8_t> SimDevice::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::uint8_t> SimDevice::region() const {
  std::lock_guard lock(mutex_);
  return model_.region();
}

bool SimDevice::in_byte_mode() const {
  std::lock_guard lock(mutex_);
  return model_.in_byte_mode();
}

bool SimDevice::reset_scheduled() const {
  std::lock_guard lock(mutex_);
  return model_.reset_scheduled();
}

bool SimDevice::hung_up() const {
  std::lock_guard lock(mutex_);
  return hung_up_;
}

std::size_t SimDevice::request_count() const {
  std::lock_guard lock(mutex_);
  return model_.request_count();
}

bool SimDevice::wait_for_frames(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return model_.request_count() >= n; });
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
  // The lock is dropped only around the waits; the device thread is the
  // only one that changes the model.
  std::unique_lock lock(mutex_);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const DeviceModel::Input input = model_.receive(bytes[i]);
    if (input == DeviceModel::Input::None) continue;
    const std::int64_t done_at =
        options_.wire_speed ? chunk_start + static_cast<std::int64_t>(i + 1) * byte_time : arrival;
    if (input == DeviceModel::Input::Request) {
      ReceivedFrame frame = model_.take_request();
      lock.unlock();
      if (!handle_frame(std::move(frame), done_at)) return false;
      lock.lock();
      continue;
    }
    if (options_.hang_up_in_console) {
      console_hang_up_at_ =
          done_at + std::chrono::nanoseconds(*options_.hang_up_in_console).count();
    }
    if (options_.endless_console || options_.ignores_byte_mode) continue;
    model_.enter_byte_mode();
    if (!options_.console_reply.empty()) {
      lock.unlock();
      if (!sleep_until(done_at + std::chrono::nanoseconds(options_.latency).count())) return false;
      if (!send(as_bytes(options_.console_reply))) return false;
      lock.lock();
    }
  }
  return true;
}

bool SimDevice::handle_frame(ReceivedFrame frame, std::int64_t done_at) {
  DeviceModel::Exchange exchange;
  {
    std::lock_guard lock(mutex_);
    exchange = model_.handle(frame);
    changed_.notify_all();
  }
  const Reaction& reaction = exchange.reaction;
  if (options_.on_frame) options_.on_frame(frame);
  if (reaction.hang_up) {
    do_hang_up();
    return false;
  }
  if (!exchange.answer) return true;

  const auto wait = std::chrono::nanoseconds(options_.latency + reaction.delay).count();
  const std::span<const std::uint8_t> bytes(*exchange.answer);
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
