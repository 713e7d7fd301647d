#include "support/scripted_device.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "byte_mode/console.hpp"

namespace velk_update::testing {
namespace {

using velk_sim::Command;

// A header announcing more than this is line noise, not a request.
constexpr std::uint32_t kMaxRequestPayload = 1u << 16;
constexpr std::uint16_t kInvalidCommand = 7;
constexpr std::chrono::microseconds kConsoleLinePeriod{500};
constexpr std::string_view kConsoleLine = "console: still printing\r\n";

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

IoError device_gone() {
  return IoError::from_kind(IoErrorKind::BrokenPipe);
}

// The host's end: every operation goes to the device's timeline; read_exact
// is the link's own, made of reads.
class ScriptedLink final : public Link {
 public:
  explicit ScriptedLink(std::shared_ptr<ScriptedDevice> device) : device_(std::move(device)) {}
  ~ScriptedLink() override { device_->released_ = true; }
  ScriptedLink(const ScriptedLink&) = delete;
  ScriptedLink& operator=(const ScriptedLink&) = delete;

  Result<void, SerialError> set_timeout(std::chrono::nanoseconds timeout) override {
    return device_->set_timeout(timeout);
  }
  Result<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override {
    return device_->read(buffer);
  }
  Result<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    return device_->write_all(bytes);
  }
  Result<void, IoError> flush() override { return device_->flush(); }

 private:
  std::shared_ptr<ScriptedDevice> device_;
};

ScriptedDevice::ScriptedDevice(Console console) : console_(std::move(console)) {}

std::unique_ptr<Link> ScriptedDevice::link(const std::shared_ptr<ScriptedDevice>& device) {
  return std::make_unique<ScriptedLink>(device);
}

void ScriptedDevice::on_request(std::size_t n, velk_sim::Reaction reaction) {
  rules_.push_back({n, Command::Other, 0, std::move(reaction)});
}

void ScriptedDevice::on_command(Command command, velk_sim::Reaction reaction,
                                std::size_t occurrence) {
  rules_.push_back({0, command, occurrence, std::move(reaction)});
}

void ScriptedDevice::fail_set_timeout(std::size_t n, SerialError error) {
  timeout_failures_.emplace_back(n, std::move(error));
}

void ScriptedDevice::fail(Operation operation, std::size_t n, IoError error) {
  failures_.push_back({operation, n, std::move(error)});
}

std::vector<Command> ScriptedDevice::commands() const {
  std::vector<Command> out;
  for (const auto& frame : frames_) out.push_back(frame.command());
  return out;
}

Result<void, SerialError> ScriptedDevice::set_timeout(std::chrono::nanoseconds timeout) {
  const std::size_t call = ++set_timeout_calls_;
  for (const auto& [n, error] : timeout_failures_) {
    if (n == call) return unexpected(error);
  }
  timeout_ = timeout;
  timeouts_.push_back(timeout);
  return {};
}

std::optional<IoError> ScriptedDevice::injected(Operation operation) {
  const std::size_t call = ++calls_[static_cast<std::size_t>(operation)];
  for (const auto& failure : failures_) {
    if (failure.operation == operation && failure.call == call) return failure.error;
  }
  return std::nullopt;
}

void ScriptedDevice::wait_until(Time t) {
  if (t <= now_) return;
  std::this_thread::sleep_for(t - now_);
  now_ = t;
}

bool ScriptedDevice::gone(Time now) const {
  return hung_up_at_ && *hung_up_at_ <= now;
}

Result<std::size_t, IoError> ScriptedDevice::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return std::size_t{0};
  if (auto error = injected(Operation::Read)) return unexpected(std::move(*error));
  const auto start = now_;
  const bool bounded = timeout_ > std::chrono::nanoseconds::zero();
  const auto deadline = bounded ? start + timeout_ : Time::max();
  if (next_console_line_) print_console_until(deadline, buffer.size());

  // Everything that arrives before the window closes, until the buffer is full.
  std::size_t got = 0;
  Time last = start;
  while (got < buffer.size() && !input_.empty() && input_.front().at <= deadline) {
    Arrival& front = input_.front();
    if (front.bytes.empty()) {
      wait_until(front.at);
      return unexpected(device_gone());
    }
    const std::size_t n = std::min(front.bytes.size(), buffer.size() - got);
    std::copy_n(front.bytes.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(got));
    front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    last = std::max(last, front.at);
    got += n;
    if (front.bytes.empty()) input_.pop_front();
  }
  if (got == buffer.size()) {
    wait_until(last);
    return got;
  }
  if (!bounded) {
    ADD_FAILURE() << "a read without a time-out on a quiet line would wait forever";
    return unexpected(IoError::custom(IoErrorKind::Other, "read without a time-out"));
  }
  wait_until(deadline);
  expired_.push_back(timeout_);
  if (got == 0) return unexpected(IoError::timed_out());
  return got;
}

Result<void, IoError> ScriptedDevice::write_all(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  if (auto error = injected(Operation::Write)) return unexpected(std::move(*error));
  const auto now = now_;
  if (gone(now)) return unexpected(device_gone());
  written_.insert(written_.end(), bytes.begin(), bytes.end());
  receive(bytes, now);
  return {};
}

Result<void, IoError> ScriptedDevice::flush() {
  if (auto error = injected(Operation::Flush)) return unexpected(std::move(*error));
  if (gone(now_)) return unexpected(device_gone());
  return {};
}

void ScriptedDevice::receive(std::span<const std::uint8_t> bytes, Time at) {
  for (const std::uint8_t b : bytes) {
    if (!byte_mode_) {
      // 0x03 opens the command and occurs nowhere else in it.
      if (b == kByteModeCommand[command_match_]) {
        ++command_match_;
      } else {
        command_match_ = b == kByteModeCommand[0] ? 1 : 0;
      }
      if (command_match_ < kByteModeCommand.size()) continue;
      command_match_ = 0;
      if (console_.hang_up_after) hang_up(at + *console_.hang_up_after);
      if (console_.endless) {
        if (!next_console_line_) next_console_line_ = at;
        continue;
      }
      if (console_.ignores_command) continue;
      byte_mode_ = true;
      pending_.clear();
      // Requests are answered only after the reply has been printed.
      busy_until_ = at + console_.reply_after;
      if (!console_.reply.empty()) arrive(busy_until_, console_.reply);
      continue;
    }

    pending_.push_back(b);
    if (pending_.size() < 8) continue;
    velk_sim::ReceivedFrame frame;
    frame.marker = pending_[0];
    frame.kind = pending_[1];
    frame.status = static_cast<std::uint16_t>(pending_[2] | pending_[3] << 8);
    frame.payload_length = le32(&pending_[4]);
    const bool refused = frame.marker != 0x01 || frame.payload_length > kMaxRequestPayload;
    if (!refused && pending_.size() < 8 + std::size_t{frame.payload_length}) continue;
    if (!refused) frame.payload.assign(pending_.begin() + 8, pending_.end());
    pending_.clear();
    handle(std::move(frame), at);
    // Nothing after a refused header can be trusted to start a frame.
    if (refused) return;
  }
}

velk_sim::Reaction ScriptedDevice::reaction_for(Command command, std::size_t number,
                                                std::size_t occurrence) const {
  for (const auto& rule : rules_) {
    if (rule.request != 0
            ? rule.request == number
            : rule.command == command && (rule.occurrence == 0 || rule.occurrence == occurrence)) {
      return rule.reaction;
    }
  }
  return {};
}

void ScriptedDevice::handle(velk_sim::ReceivedFrame frame, Time at) {
  const Command command = frame.command();
  frames_.push_back(frame);
  const std::size_t occurrence = ++occurrences_[static_cast<std::size_t>(command)];
  const velk_sim::Reaction reaction = reaction_for(command, frames_.size(), occurrence);
  if (reaction.mute) muted_ = true;
  if (reaction.hang_up) {
    hang_up(at);
    return;
  }
  if (muted_ || reaction.silent) return;

  std::uint16_t status = command == Command::Other ? kInvalidCommand : 0;
  Bytes payload;
  if (command == Command::ReadFlash) {
    for (std::size_t i = 0; i < frame.read_length(); ++i) {
      const std::size_t address = frame.address() + i;
      payload.push_back(address < region_.size() ? region_[address] : 0xFF);
    }
  }
  if (reaction.status) status = *reaction.status;
  if (reaction.payload) payload = *reaction.payload;
  if (status == 0) {
    switch (command) {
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

  const std::uint32_t length =
      reaction.announced_length.value_or(static_cast<std::uint32_t>(payload.size()));
  Bytes out = {reaction.marker,
               reaction.kind.value_or(frame.kind),
               static_cast<std::uint8_t>(status),
               static_cast<std::uint8_t>(status >> 8),
               static_cast<std::uint8_t>(length),
               static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length >> 16),
               static_cast<std::uint8_t>(length >> 24)};
  out.insert(out.end(), payload.begin(), payload.end());

  // One answer at a time: a device still sending the last one starts this
  // one after it.
  const auto start = std::max(at, busy_until_) + reaction.delay;
  busy_until_ = start;
  if (reaction.split_at > 0 && reaction.split_at < 8) {
    const auto split = out.begin() + static_cast<std::ptrdiff_t>(reaction.split_at);
    arrive(start, Bytes(out.begin(), split));
    busy_until_ = start + reaction.split_pause;
    arrive(busy_until_, Bytes(split, out.end()));
  } else {
    arrive(start, std::move(out));
  }
}

void ScriptedDevice::arrive(Time at, Bytes bytes) {
  if (hung_up_at_ && at >= *hung_up_at_) return;
  const auto later =
      std::upper_bound(input_.begin(), input_.end(), at,
                       [](Time t, const Arrival& arrival) { return t < arrival.at; });
  input_.insert(later, Arrival{at, std::move(bytes)});
}

void ScriptedDevice::hang_up(Time at) {
  if (hung_up_at_ && *hung_up_at_ <= at) return;
  while (!input_.empty() && input_.back().at > at) input_.pop_back();
  input_.push_back(Arrival{at, {}});
  hung_up_at_ = at;
  next_console_line_.reset();
}

void ScriptedDevice::print_console_until(Time limit, std::size_t wanted) {
  const auto waiting = [&] {
    std::size_t n = 0;
    for (const auto& arrival : input_) n += arrival.bytes.size();
    return n;
  };
  // Unbounded reads take lines until they are full.
  const bool until_full = limit == Time::max();
  while (next_console_line_ && *next_console_line_ <= limit) {
    if (until_full && waiting() >= wanted) break;
    arrive(*next_console_line_, Bytes(kConsoleLine.begin(), kConsoleLine.end()));
    *next_console_line_ += kConsoleLinePeriod;
  }
}

}  // namespace velk_update::testing
