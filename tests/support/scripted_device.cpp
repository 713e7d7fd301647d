/*
 * Plays a serial device for tests, on a timeline that moves forward as reads wait. Bytes the host
 * writes go through the device model at the current time, and the replies are queued with the time
 * at which they arrive; a later read collects those that fall within its time-out. Queue, clock,
 * busy time and hang-up time are shared by these steps, and the queue must stay sorted by time.
 * Failures can also be scripted by call number, and calls, bytes and time-outs are recorded for
 * the test to look at.
 */
#include "support/scripted_device.hpp"

#include <algorithm>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace velk_update::testing {
namespace {

using velk_sim::Command;

// Spacing, on the device's timeline, of the lines an endless console prints.
constexpr std::chrono::microseconds kConsoleLinePeriod{500};
constexpr std::string_view kConsoleLine = "console: still printing\r\n";

}  // namespace

// The one error that reads, writes and flushes give once the device has hung up.
IoError device_gone() {
  return IoError::from_kind(IoErrorKind::BrokenPipe);
}

// The host's end: every operation goes to the device's timeline; read_exact
// is the link's own, made of reads.
class ScriptedLink final : public Link {
 public:
  // Shares ownership, so the device lives at least as long as the link, and a test holding its own
  // pointer can inspect it afterwards.
  explicit ScriptedLink(std::shared_ptr<ScriptedDevice> device) : device_(std::move(device)) {}
  // Lets a test see that the code under test has let go of its link.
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
  model_.on_request(n, std::move(reaction));
}

void ScriptedDevice::on_command(Command command, velk_sim::Reaction reaction,
                                std::size_t occurrence) {
  model_.on_command(command, std::move(reaction), occurrence);
}

// `n` counts calls from 1, as set_timeout raises its counter before comparing.
void ScriptedDevice::fail_set_timeout(std::size_t n, SerialError error) {
  timeout_failures_.emplace_back(n, std::move(error));
}

void ScriptedDevice::fail(Operation operation, std::size_t n, IoError error) {
  failures_.push_back({operation, n, std::move(error)});
}

std::vector<Command> ScriptedDevice::commands() const {
  std::vector<Command> out;
  for (const auto& frame : model_.frames()) out.push_back(frame.command());
  return out;
}

// A call that fails is counted too, but leaves the previous time-out in force and is not recorded.
Result<void, SerialError> ScriptedDevice::set_timeout(std::chrono::nanoseconds timeout) {
  const std::size_t call = ++set_timeout_calls_;
  for (const auto& [n, error] : timeout_failures_) {
    if (n == call) return unexpected(error);
  }
  timeout_ = timeout;
  timeouts_.push_back(timeout);
  return {};
}

// Counts the call, then looks for a failure scripted for it. Each operation has its own count from
// 1; empty reads and writes return before this and do not count.
std::optional<IoError> ScriptedDevice::injected(Operation operation) {
  const std::size_t call = ++calls_[static_cast<std::size_t>(operation)];
  for (const auto& failure : failures_) {
    if (failure.operation == operation && failure.call == call) return failure.error;
  }
  return std::nullopt;
}

// Really sleeps for the difference, so the host's own clock keeps pace with the timeline. A time
// already reached changes nothing, so the clock never runs backwards here.
void ScriptedDevice::wait_until(Time t) {
  if (t <= now_) return;
  std::this_thread::sleep_for(t - now_);
  now_ = t;
}

bool ScriptedDevice::gone(Time now) const {
  return hung_up_at_ && *hung_up_at_ <= now;
}

// Fills the buffer from the queued arrivals. It returns early only when the buffer is full or the
// line is gone; otherwise it waits out the whole time-out.
Result<std::size_t, IoError> ScriptedDevice::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return std::size_t{0};
  if (auto error = injected(Operation::Read)) return unexpected(std::move(*error));
  const auto start = now_;
  const bool bounded = timeout_ > std::chrono::nanoseconds::zero();
  // A time-out of zero means no limit.
  const auto deadline = bounded ? start + timeout_ : Time::max();
  // Endless output is made on demand, just far enough for this read.
  if (next_console_line_) print_console_until(deadline, buffer.size());

  // Everything that arrives before the window closes, until the buffer is full.
  std::size_t got = 0;
  Time last = start;
  while (got < buffer.size() && !input_.empty() && input_.front().at <= deadline) {
    Arrival& front = input_.front();
    // An arrival without bytes marks the hang-up. It stays in the queue, so later reads meet it as
    // well.
    if (front.bytes.empty()) {
      wait_until(front.at);
      return unexpected(device_gone());
    }
    const std::size_t n = std::min(front.bytes.size(), buffer.size() - got);
    std::copy_n(front.bytes.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(got));
    // What did not fit stays at the front for the next read.
    front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    last = std::max(last, front.at);
    got += n;
    if (front.bytes.empty()) input_.pop_front();
  }
  // The clock moves only to the arrival of the last byte used, or not at all if that was already
  // waiting.
  if (got == buffer.size()) {
    wait_until(last);
    return got;
  }
  // Nothing more is queued and no deadline will come, so the test fails here instead of hanging.
  if (!bounded) {
    ADD_FAILURE() << "a read without a time-out on a quiet line would wait forever";
    return unexpected(IoError::custom(IoErrorKind::Other, "read without a time-out"));
  }
  // With a 50 ms time-out, 3 of 8 bytes arriving after 10 ms are returned at 50 ms. Only a window
  // without a single byte is a time-out error.
  wait_until(deadline);
  expired_.push_back(timeout_);
  if (got == 0) return unexpected(IoError::timed_out());
  return got;
}

Result<void, IoError> ScriptedDevice::write_all(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  if (auto error = injected(Operation::Write)) return unexpected(std::move(*error));
  // Writing takes no time on the timeline: the whole buffer is received at this moment.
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

// Feeds the model byte by byte, since one write may hold part of a request or several. Input that
// is neither nothing nor a request is handled as a console command.
void ScriptedDevice::receive(std::span<const std::uint8_t> bytes, Time at) {
  for (const std::uint8_t b : bytes) {
    const velk_sim::DeviceModel::Input input = model_.receive(b);
    if (input == velk_sim::DeviceModel::Input::None) continue;
    if (input == velk_sim::DeviceModel::Input::Request) {
      handle(model_.take_request(), at);
      continue;
    }
    if (console_.hang_up_after) hang_up(at + *console_.hang_up_after);
    if (console_.endless) {
      // A repeated command does not restart printing that is already under way.
      if (!next_console_line_) next_console_line_ = at;
      continue;
    }
    if (console_.ignores_command) continue;
    model_.enter_byte_mode();
    // Requests are answered only after the reply has been printed.
    busy_until_ = at + console_.reply_after;
    // An empty reply must not be queued, because read would take it for a hang-up.
    if (!console_.reply.empty()) arrive(busy_until_, console_.reply);
  }
}

void ScriptedDevice::handle(const velk_sim::ReceivedFrame& frame, Time at) {
  velk_sim::DeviceModel::Exchange exchange = model_.handle(frame);
  const velk_sim::Reaction& reaction = exchange.reaction;
  if (reaction.hang_up) {
    hang_up(at);
    // The answer the model may have prepared is dropped with the line.
    return;
  }
  if (!exchange.answer) return;
  Bytes& out = *exchange.answer;

  // One answer at a time: a device still sending the last one starts this
  // one after it.
  const auto start = std::max(at, busy_until_) + reaction.delay;
  // The delay counts from when the device is free: a request at 10 ms, with the device busy until
  // 12 ms and a delay of 5 ms, is answered at 17 ms.
  busy_until_ = start;
  // Only 1 to 7 splits the answer; any other value sends it whole.
  if (reaction.split_at > 0 && reaction.split_at < 8) {
    const auto split = out.begin() + static_cast<std::ptrdiff_t>(reaction.split_at);
    arrive(start, Bytes(out.begin(), split));
    busy_until_ = start + reaction.split_pause;
    arrive(busy_until_, Bytes(split, out.end()));
  } else {
    arrive(start, std::move(out));
  }
}

// Bytes due at or after the hang-up are lost. Others go behind those with the same time, so equal
// times keep the order of sending.
void ScriptedDevice::arrive(Time at, Bytes bytes) {
  if (hung_up_at_ && at >= *hung_up_at_) return;
  const auto later =
      std::upper_bound(input_.begin(), input_.end(), at,
                       [](Time t, const Arrival& arrival) { return t < arrival.at; });
  input_.insert(later, Arrival{at, std::move(bytes)});
}

// The earliest hang-up wins. Moving it forward removes all later arrivals, the old marker
// included, while bytes due at that very moment can still be read.
void ScriptedDevice::hang_up(Time at) {
  if (hung_up_at_ && *hung_up_at_ <= at) return;
  while (!input_.empty() && input_.back().at > at) input_.pop_back();
  input_.push_back(Arrival{at, {}});
  hung_up_at_ = at;
  next_console_line_.reset();
}

// Queues the console lines due up to and including `limit`. The next due time is kept between
// calls, so the spacing holds across reads: a 2 ms window opening on a line gets five, at 0, 0.5,
// 1, 1.5 and 2 ms.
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
