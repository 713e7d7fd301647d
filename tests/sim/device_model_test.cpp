#include "sim/device_model.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "sim/host.hpp"

namespace velk_sim {
namespace {

using testing::Bytes;
using Input = DeviceModel::Input;

struct Answer {
  std::uint8_t marker = 0;
  std::uint8_t kind = 0;
  std::uint16_t status = 0;
  std::uint32_t length = 0;  // as announced
  Bytes payload;
};

Answer parse(const Bytes& bytes) {
  EXPECT_GE(bytes.size(), 8u);
  if (bytes.size() < 8) return {};
  return {bytes[0], bytes[1], static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8),
          static_cast<std::uint32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24),
          Bytes(bytes.begin() + 8, bytes.end())};
}

// Feeds bytes to the model as its drivers do, the console accepting the
// byte-mode command; returns the answers in order.
std::vector<Answer> feed(DeviceModel& model, std::span<const std::uint8_t> bytes) {
  std::vector<Answer> answers;
  for (const std::uint8_t b : bytes) {
    switch (model.receive(b)) {
      case Input::None: break;
      case Input::ByteModeCommand: model.enter_byte_mode(); break;
      case Input::Request: {
        const DeviceModel::Exchange exchange = model.handle(model.take_request());
        if (exchange.answer) answers.push_back(parse(*exchange.answer));
        break;
      }
    }
  }
  return answers;
}

// What the device does about one whole request.
DeviceModel::Exchange exchange(DeviceModel& model, const Bytes& frame) {
  for (std::size_t i = 0; i + 1 < frame.size(); ++i)
    EXPECT_EQ(model.receive(frame[i]), Input::None);
  EXPECT_EQ(model.receive(frame.back()), Input::Request);
  return model.handle(model.take_request());
}

// The answer to one request; none when the device keeps silent.
std::optional<Answer> ask(DeviceModel& model, const Bytes& frame) {
  const DeviceModel::Exchange done = exchange(model, frame);
  if (!done.answer) return std::nullopt;
  return parse(*done.answer);
}

DeviceModel in_byte_mode(DeviceModel::Settings settings = DeviceModel::Settings{}) {
  DeviceModel model(std::move(settings));
  feed(model, kByteModeCommand);
  EXPECT_TRUE(model.in_byte_mode());
  return model;
}

TEST(DeviceModel, AnswersMalformedRequestsWithErrorStatuses) {
  DeviceModel::Settings settings;
  settings.region_capacity = 64;
  DeviceModel model = in_byte_mode(settings);
  struct Case {
    Bytes frame;
    std::uint16_t status;
  };
  const Case cases[] = {
      {testing::request_frame(9), 8},                        // BadMessageKind
      {testing::request_frame(0), 8},                        // DIO has no code on the wire
      {testing::request_frame(6, {0x07}), 231},              // LPMCU BadKind
      {testing::request_frame(6), 230},                      // LPMCU without sub-code: BadData
      {testing::request_frame(6, {0x02, 0, 0}), 230},        // WriteSwap without its offset
      {testing::request_frame(6, {0x01, 0, 0, 0, 0}), 230},  // ReadFlash without its length
      {testing::write_swap(60, {1, 2, 3, 4, 5}), 226},       // beyond the region: BadFlashPointer
      {Bytes{0x02, 6, 0, 0, 1, 0, 0, 0}, 7},                 // wrong marker: InvalidCommand
  };
  for (const auto& c : cases) {
    const auto answer = ask(model, c.frame);
    ASSERT_TRUE(answer) << ::testing::PrintToString(c.frame);
    EXPECT_EQ(answer->status, c.status) << ::testing::PrintToString(c.frame);
  }
  EXPECT_TRUE(model.region().empty());
  // Still answering properly afterwards.
  EXPECT_EQ(ask(model, testing::write_swap(0, {9}))->status, 0);
  EXPECT_EQ(model.region(), Bytes{9});
}

TEST(DeviceModel, SkipsToTheNextMarkerAfterARefusedHeader) {
  // The console command meeting a device still in byte mode: its first 8
  // bytes are refused and its tail skipped, whether it comes with the next
  // request or on its own, and the next request is answered as one.
  const Bytes command(kByteModeCommand.begin(), kByteModeCommand.end());
  for (const bool together : {false, true}) {
    SCOPED_TRACE(together ? "tail and request together" : "tail on its own");
    DeviceModel model = in_byte_mode();
    const Bytes tail(command.begin() + 8, command.end());
    const Bytes write = testing::write_swap(0, {9});
    std::vector<Answer> answers = feed(model, Bytes(command.begin(), command.begin() + 8));
    if (together) {
      Bytes both = tail;
      both.insert(both.end(), write.begin(), write.end());
      const auto more = feed(model, both);
      answers.insert(answers.end(), more.begin(), more.end());
    } else {
      EXPECT_TRUE(feed(model, tail).empty());
      const auto more = feed(model, write);
      answers.insert(answers.end(), more.begin(), more.end());
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 7);
    EXPECT_EQ(answers[1].status, 0);
    EXPECT_EQ(model.region(), Bytes{9});
    EXPECT_TRUE(model.in_byte_mode());
  }
}

TEST(DeviceModel, ScriptedAnswers) {
  DeviceModel model = in_byte_mode();
  Reaction crc_failed;
  crc_failed.status = 229;
  crc_failed.payload = Bytes{1, 2, 3};
  model.on_request(2, crc_failed);
  Reaction bad_data;
  bad_data.status = 230;
  model.on_command(Command::WriteSwap, bad_data, 2);
  Reaction bad_marker;
  bad_marker.marker = 0x00;
  model.on_request(5, bad_marker);
  Reaction lying;
  lying.announced_length = 2;
  lying.payload = Bytes{7, 7, 7};
  lying.kind = 0x42;
  model.on_request(6, lying);

  EXPECT_EQ(ask(model, testing::kEraseSwap)->status, 0);     // 1
  const auto crc = ask(model, testing::write_swap(0, {1}));  // 2: first WriteSwap
  EXPECT_EQ(crc->status, 229);
  EXPECT_EQ(crc->payload, (Bytes{1, 2, 3}));
  EXPECT_TRUE(model.region().empty());  // a failed request changes nothing
  EXPECT_EQ(ask(model, testing::write_swap(0, {1}))->status, 230);  // 3: second WriteSwap
  EXPECT_EQ(ask(model, testing::write_swap(0, {1}))->status, 0);    // 4: third WriteSwap
  EXPECT_EQ(model.region(), Bytes{1});
  EXPECT_EQ(ask(model, testing::kVersion)->marker, 0x00);  // 5
  const auto lie = ask(model, testing::kVersion);          // 6: header says 2, 3 follow
  EXPECT_EQ(lie->kind, 0x42);
  EXPECT_EQ(lie->length, 2u);
  EXPECT_EQ(lie->payload, (Bytes{7, 7, 7}));
  EXPECT_EQ(model.request_count(), 6u);
}

TEST(DeviceModel, UnansweredRequestsChangeNothing) {
  DeviceModel model = in_byte_mode();
  Reaction silent;
  silent.silent = true;
  model.on_request(1, silent);
  Reaction unplug;
  unplug.hang_up = true;
  model.on_request(2, unplug);
  Reaction mute;
  mute.mute = true;
  model.on_command(Command::RequestReset, mute);

  EXPECT_FALSE(ask(model, testing::write_swap(0, {1})));
  const DeviceModel::Exchange hang_up = exchange(model, testing::kRequestReset);
  EXPECT_TRUE(hang_up.reaction.hang_up);
  EXPECT_FALSE(hang_up.answer);
  EXPECT_EQ(ask(model, testing::write_swap(0, {2}))->status, 0);
  // Muted from here on: no answer to this request or any later one.
  EXPECT_FALSE(ask(model, testing::kRequestReset));
  EXPECT_FALSE(ask(model, testing::kDisable));
  EXPECT_EQ(model.region(), Bytes{2});
  EXPECT_FALSE(model.reset_scheduled());
  EXPECT_TRUE(model.in_byte_mode());
  EXPECT_EQ(model.request_count(), 5u);
}

}  // namespace
}  // namespace velk_sim
