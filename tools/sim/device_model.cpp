/*
 * Turns the host's byte stream into requests and works out what a simulated device replies.
 * receive() takes one byte at a time: it matches the console command until enter_byte_mode() is
 * called, then assembles frames, leaving a finished one in request_ for take_request(). handle()
 * counts the frame, looks up a scripted reaction and has answer() compute the device's own reply
 * without changing anything; apply() alters the region or the mode only when the final status is
 * zero. State carries over between calls, so frames must be handled in the order they arrived.
 */
#include "sim/device_model.hpp"

#include <algorithm>
#include <utility>

namespace velk_sim {
namespace {

// Statuses the device gives on its own.
enum OwnStatus : std::uint16_t {
  kInvalidCommand = 7,
  kBadMessageKind = 8,
  kBadFlashPointer = 226,
  kBadData = 230,
  kBadKind = 231,
};

constexpr std::uint8_t kRequestMarker = 0x01;
constexpr std::uint8_t kLpmcuKind = 6;
constexpr std::size_t kHeaderSize = 8;
// A header announcing more than this is taken as line noise, not a request.
constexpr std::uint32_t kMaxRequestPayload = 1u << 16;

// reaction_for() returns a reference, so its no-rule result must outlive the call.
const Reaction kOwnAnswer{};

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool refused(const ReceivedFrame& frame) {
  return frame.marker != kRequestMarker || frame.payload_length > kMaxRequestPayload;
}

}  // namespace

DeviceModel::DeviceModel() : DeviceModel(Settings{}) {}

DeviceModel::DeviceModel(Settings settings) : settings_(std::move(settings)) {}

void DeviceModel::on_request(std::size_t n, Reaction reaction) {
  rules_.push_back({n, Command::Other, 0, std::move(reaction)});
}

void DeviceModel::on_command(Command command, Reaction reaction, std::size_t occurrence) {
  rules_.push_back({0, command, occurrence, std::move(reaction)});
}

DeviceModel::Input DeviceModel::receive(std::uint8_t b) {
  if (!byte_mode_) {
    // 0x03 opens the command and occurs nowhere else in it, so a mismatch
    // can only restart the match at this byte.
    if (b == kByteModeCommand[command_match_]) {
      ++command_match_;
    } else {
      // After 03 'b' a second 03 fails against 'y' but counts as a fresh first byte, leaving the
      // match at 1.
      command_match_ = b == kByteModeCommand[0] ? 1 : 0;
    }
    if (command_match_ < kByteModeCommand.size()) return Input::None;
    command_match_ = 0;
    return Input::ByteModeCommand;
  }

  if (hunting_) {
    // The marker itself is not skipped: it falls through and becomes the first byte of the next
    // header.
    if (b != kRequestMarker) return Input::None;
    hunting_ = false;
  }
  pending_.push_back(b);
  if (pending_.size() < kHeaderSize) return Input::None;
  ReceivedFrame frame;
  frame.marker = pending_[0];
  frame.kind = pending_[1];
  frame.status = static_cast<std::uint16_t>(pending_[2] | pending_[3] << 8);
  frame.payload_length = le32(&pending_[4]);
  const bool noise = refused(frame);
  // A header announcing 5 bytes completes at byte 13, one announcing none at byte 8; a refused
  // header completes at once with an empty payload.
  if (!noise && pending_.size() < kHeaderSize + std::size_t{frame.payload_length}) {
    return Input::None;
  }
  if (!noise) frame.payload.assign(pending_.begin() + kHeaderSize, pending_.end());
  pending_.clear();
  // What follows a refused header is no request either, up to the next
  // marker: the console command meeting a device still in byte mode is
  // refused after 8 of its 11 bytes, and over a real serial driver its tail
  // arrives in a read of its own, to be skipped, not taken for the start of
  // the next request.
  hunting_ = noise;
  request_ = std::move(frame);
  return Input::Request;
}

ReceivedFrame DeviceModel::take_request() {
  return std::exchange(request_, {});
}

// Drops bytes of an unfinished frame left from an earlier spell in byte mode, which would misalign
// the first new request.
void DeviceModel::enter_byte_mode() {
  byte_mode_ = true;
  pending_.clear();
  hunting_ = false;
}

// A rule with a request number ignores its command fields; one without counts occurrences per
// command, so occurrence 3 of WriteSwap may be request 9.
const Reaction& DeviceModel::reaction_for(Command command, std::size_t number,
                                          std::size_t occurrence) const {
  for (const auto& rule : rules_) {
    if (rule.request != 0
            ? rule.request == number
            : rule.command == command && (rule.occurrence == 0 || rule.occurrence == occurrence)) {
      return rule.reaction;
    }
  }
  return kOwnAnswer;
}

DeviceModel::Exchange DeviceModel::handle(const ReceivedFrame& frame) {
  const Command command = frame.command();
  if (settings_.keep_history) frames_.push_back(frame);
  const std::size_t number = ++request_count_;
  const std::size_t occurrence = ++command_counts_[static_cast<std::size_t>(command)];
  Exchange out{reaction_for(command, number, occurrence), std::nullopt};
  const Reaction& reaction = out.reaction;
  if (reaction.mute) muted_ = true;
  // Requests that get no answer are still counted, but return before apply(), so a silent
  // EraseSwap leaves the region as it was.
  if (muted_ || reaction.silent || reaction.hang_up) return out;

  Answer reply = answer(frame);
  if (reaction.status) reply.status = *reaction.status;
  if (reaction.payload) reply.payload = *reaction.payload;
  // Checked after the overrides: a scripted non-zero status suppresses the effect, and a scripted
  // zero lets it happen even where answer() gave an error.
  if (reply.status == 0) apply(frame);

  const std::uint32_t length =
      reaction.announced_length.value_or(static_cast<std::uint32_t>(reply.payload.size()));
  std::vector<std::uint8_t> bytes = {reaction.marker,
                                     reaction.kind.value_or(frame.kind),
                                     static_cast<std::uint8_t>(reply.status),
                                     static_cast<std::uint8_t>(reply.status >> 8),
                                     static_cast<std::uint8_t>(length),
                                     static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length >> 16),
                                     static_cast<std::uint8_t>(length >> 24)};
  bytes.insert(bytes.end(), reply.payload.begin(), reply.payload.end());
  out.answer = std::move(bytes);
  return out;
}

DeviceModel::Answer DeviceModel::answer(const ReceivedFrame& frame) const {
  switch (frame.command()) {
    case Command::Version: return {0, {settings_.version.begin(), settings_.version.end()}};
    case Command::Disable:
    case Command::RequestReset:
    case Command::EraseSwap: return {};
    case Command::WriteSwap: {
      if (frame.payload.size() < 5) return {kBadData, {}};
      // Summed in 64 bits, since an offset near 0xFFFFFFFF plus the data size could wrap in 32 and
      // pass the check. Ending exactly at the capacity is allowed.
      const std::uint64_t end = std::uint64_t{frame.address()} + frame.data().size();
      if (end > settings_.region_capacity) return {kBadFlashPointer, {}};
      return {};
    }
    case Command::ReadFlash: {
      if (frame.payload.size() != 6) return {kBadData, {}};
      Answer out;
      const std::uint64_t address = frame.address();
      for (std::uint64_t i = 0; i < frame.read_length(); ++i) {
        // Addresses beyond what was written read as 0xFF: with 10 bytes stored, 4 bytes from 8
        // give two stored ones and two 0xFF.
        out.payload.push_back(address + i < region_.size() ? region_[address + i] : 0xFF);
      }
      return out;
    }
    case Command::Other: break;
  }
  if (refused(frame)) return {kInvalidCommand, {}};
  if (frame.kind == kLpmcuKind) return {frame.payload.empty() ? kBadData : kBadKind, {}};
  return {kBadMessageKind, {}};
}

void DeviceModel::apply(const ReceivedFrame& frame) {
  switch (frame.command()) {
    case Command::EraseSwap: region_.clear(); break;
    case Command::WriteSwap: {
      const auto data = frame.data();
      const std::size_t offset = frame.address();
      // Grows to fit and fills any gap with 0xFF: 4 bytes written at 8 into an empty region make
      // it 12 long.
      if (region_.size() < offset + data.size()) region_.resize(offset + data.size(), 0xFF);
      std::copy(data.begin(), data.end(), region_.begin() + static_cast<std::ptrdiff_t>(offset));
      break;
    }
    case Command::RequestReset: reset_scheduled_ = true; break;
    case Command::Disable: byte_mode_ = false; break;
    default: break;
  }
}

}  // namespace velk_sim
