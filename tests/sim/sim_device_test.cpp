/*
 * Starts simulated devices inside the test process and talks to them over their serial ports,
 * comparing what the host reads with what the device recorded. A test typically sets Options,
 * starts the device, scripts its reactions and then enters byte mode, from where frames are
 * counted as requests starting at 1. Tests that must see the raw line open a SerialLink
 * themselves, because entering byte mode waits for a 100 ms pause in the console. Delays are
 * checked against lower bounds, as a busy machine can only make answers later.
 */
#include "sim/sim_device.hpp"

#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "lib/device.hpp"
#include "sim/host.hpp"

namespace velk_sim {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::Bytes;
using testing::Host;
using Clock = std::chrono::steady_clock;

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one.
std::unique_ptr<SimDevice> start_device(Options options = {}) {
  auto device = SimDevice::start(std::move(options));
  EXPECT_TRUE(device) << device.error();
  return std::move(device).value();
}

// The timeout applies to the answers that follow; collecting the console's reply has its own 100
// ms limit, so a call takes at least that long.
Host enter(SimDevice& device, std::chrono::milliseconds timeout = 2s) {
  auto host = Host::enter(device.port(), timeout);
  EXPECT_TRUE(host) << host.error();
  return std::move(host).value();
}

// A failed exchange is recorded as a test failure and yields an all-zero Answer, so the caller's
// remaining checks still run. Tests that expect no answer call host.exchange directly.
Answer ask(Host& host, const Bytes& frame) {
  auto answer = host.exchange(frame);
  EXPECT_TRUE(answer) << answer.error().to_string();
  return answer ? *answer : Answer{};
}

TEST(SimDevice, PerformsAnUpdateLikeTheDevice) {
  Options options;
  options.banner = "Velk console\r\n> ";
  options.console_reply = "byte mode\r\n";
  auto device = start_device(options);
  Host host = enter(*device);
  EXPECT_EQ(host.console(), "Velk console\r\n> byte mode\r\n");  // and no echo of the command
  EXPECT_TRUE(device->in_byte_mode());

  Answer erase = ask(host, testing::kEraseSwap);
  EXPECT_EQ(erase.marker, 0x01);
  EXPECT_EQ(erase.kind, 6);
  EXPECT_EQ(erase.status, 0);
  EXPECT_TRUE(erase.payload.empty());

  EXPECT_EQ(ask(host, testing::write_swap(0, {1, 2, 3})).status, 0);
  EXPECT_EQ(ask(host, testing::write_swap(32, {4})).status, 0);
  // The region reaches to the end of the furthest write, 32 + 1 = 33 bytes, and the gap between
  // the two writes reads as 0xFF.
  Bytes expected(33, 0xFF);
  expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[32] = 4;
  EXPECT_EQ(device->region(), expected);
  // Three bytes from address 1 cover the last two written ones and the first of the gap.
  EXPECT_EQ(ask(host, testing::read_flash(1, 3)).payload, (Bytes{2, 3, 0xFF}));
  EXPECT_FALSE(device->reset_scheduled());
  EXPECT_EQ(ask(host, testing::kRequestReset).status, 0);
  EXPECT_TRUE(device->reset_scheduled());

  // A scheduled reset does not end byte mode: the device goes on answering until it is disabled.
  Answer version = ask(host, testing::kVersion);
  EXPECT_EQ(version.kind, 3);
  EXPECT_EQ(std::string(version.payload.begin(), version.payload.end()), "velk-sim 1.0");
  Answer disable = ask(host, testing::kDisable);
  EXPECT_EQ(disable.kind, 5);
  EXPECT_EQ(disable.status, 0);
  EXPECT_FALSE(device->in_byte_mode());

  std::vector<std::string> log;
  for (const auto& frame : device->frames()) log.push_back(frame.describe());
  // A description is the kind, then the subcommand with its numbers: "6 2 32 1" writes one byte at
  // offset 32 and "6 1 1 3" reads three bytes from address 1.
  EXPECT_EQ(log,
            (std::vector<std::string>{"6 3", "6 2 0 3", "6 2 32 1", "6 1 1 3", "6 0", "3", "5"}));
  // Indexed from 0, so this is the second request, the first write.
  EXPECT_EQ(device->frames()[1].bytes(), testing::write_swap(0, {1, 2, 3}));
  const Bytes raw = device->received();
  ASSERT_GE(raw.size(), kByteModeCommand.size());
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 11),
            Bytes(kByteModeCommand.begin(), kByteModeCommand.end()));

  // Back in the console a frame is not answered; the command works again
  // and EraseSwap empties the region.
  ASSERT_TRUE(host.link().set_timeout(100ms));
  // Expected to run into the time-out, hence the short one set just before. The frame's bytes do
  // reach the console, and the command sent next must work in spite of them.
  EXPECT_FALSE(host.exchange(testing::kVersion));
  ASSERT_TRUE(host.link().write_all(kByteModeCommand));
  // The 11 characters are "byte mode\r\n"; the banner is not sent a second time.
  std::string reply(11, '\0');
  ASSERT_TRUE(host.link().read_exact(std::span(reinterpret_cast<std::uint8_t*>(reply.data()), 11)));
  EXPECT_EQ(reply, "byte mode\r\n");
  EXPECT_TRUE(device->in_byte_mode());
  ASSERT_TRUE(host.link().set_timeout(2s));
  EXPECT_EQ(ask(host, testing::kEraseSwap).status, 0);
  EXPECT_TRUE(device->region().empty());
}

TEST(SimDevice, DelaysSplitsAndSilences) {
  auto device = start_device();
  Reaction delayed;
  delayed.delay = 300ms;
  // Requests are numbered by frame; the console command is not one of them. The reaction for
  // Disable is keyed by command instead and meets the fourth request.
  device->on_request(1, delayed);
  Reaction split;
  split.split_at = 3;
  split.split_pause = 300ms;
  device->on_request(2, split);
  Reaction silent;
  silent.silent = true;
  device->on_request(3, silent);
  Reaction failing;
  failing.status = 7;
  device->on_command(Command::Disable, failing);

  Host host = enter(*device);
  auto start = Clock::now();
  EXPECT_EQ(ask(host, testing::kEraseSwap).status, 0);
  // The bound lies 10 ms under the scripted delay, so a small timing difference does not fail the
  // test.
  EXPECT_GE(Clock::now() - start, 290ms);

  // Written without exchange, whose read_exact would join the two parts and hide the split.
  ASSERT_TRUE(host.link().write_all(testing::kEraseSwap));
  // Shorter than the 300 ms pause, so this read can only return the part sent before it. The
  // time-out is raised again before the other five bytes are awaited.
  ASSERT_TRUE(host.link().set_timeout(150ms));
  std::uint8_t header[8];
  auto first = host.link().read(header);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 3u);  // the rest comes after the pause
  ASSERT_TRUE(host.link().set_timeout(2s));
  ASSERT_TRUE(host.link().read_exact(std::span(header).subspan(3)));
  EXPECT_EQ(Bytes(header, header + 8), (Bytes{1, 6, 0, 0, 0, 0, 0, 0}));

  ASSERT_TRUE(host.link().set_timeout(200ms));
  auto unanswered = host.exchange(testing::kRequestReset);
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error().kind(), velk_update::IoErrorKind::TimedOut);
  // A silent request is not carried out either, so the reset stays unscheduled.
  EXPECT_FALSE(device->reset_scheduled());

  EXPECT_EQ(ask(host, testing::kDisable).status, 7);  // and stays in byte mode
  EXPECT_TRUE(device->in_byte_mode());
  // Two erases, the silent reset request and the disable: a request counts even when it gets no
  // answer.
  EXPECT_EQ(device->request_count(), 4u);
}

TEST(SimDevice, HangsUpAtAGivenRequest) {
  auto device = start_device();
  Reaction unplug;
  unplug.hang_up = true;
  device->on_request(2, unplug);
  // Five seconds is beyond the 3 s limit checked below, so passing that limit shows that the
  // hang-up ended the wait and not the time-out.
  Host host = enter(*device, 5s);
  EXPECT_EQ(ask(host, testing::kEraseSwap).status, 0);
  const auto start = Clock::now();
  auto gone = host.exchange(testing::write_swap(0, {1}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), velk_update::IoError::from_os(EIO));
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_TRUE(device->hung_up());
}

TEST(SimDevice, HangUpOnRequestUnblocksAWaitingReader) {
  auto device = start_device();
  auto link = velk_update::SerialLink::open(device->port(), velk_update::kDeviceBaudRate);
  ASSERT_TRUE(link);
  std::thread unplug([&] {
    // Gives the main thread time to block in read before the device goes away.
    std::this_thread::sleep_for(100ms);
    device->hang_up();
  });
  std::uint8_t buffer[4];
  auto got = link->read(buffer);  // no time-out set: waits until the device goes
  // Joined before the first assertion that can return, as destroying a joinable thread terminates
  // the program.
  unplug.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), velk_update::IoError::from_os(EIO));
}

TEST(SimDevice, EndlessConsoleNeverPausesForTheDrain) {
  Options options;
  options.endless_console = true;
  auto device = start_device(options);
  // Host::enter would never return here, since it reads until the console pauses.
  auto link = velk_update::SerialLink::open(device->port(), velk_update::kDeviceBaudRate);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->write_all(kByteModeCommand));
  ASSERT_TRUE(link->set_timeout(100ms));
  std::size_t total = 0;
  // Each read has 100 ms to deliver something, so one pause of that length within the 400 ms fails
  // the test.
  for (const auto start = Clock::now(); Clock::now() - start < 400ms;) {
    std::uint8_t chunk[32];
    auto got = link->read(chunk);
    ASSERT_TRUE(got) << "the console paused";
    total += *got;
  }
  EXPECT_GT(total, 0u);
  EXPECT_FALSE(device->in_byte_mode());
}

TEST(SimDevice, ConsoleThatIgnoresTheByteModeCommandAnswersNothing) {
  Options options;
  options.ignores_byte_mode = true;
  auto device = start_device(options);
  // Entering still succeeds: the host only waits for quiet and cannot tell a console that ignored
  // the command.
  Host host = enter(*device, 200ms);
  EXPECT_EQ(host.console(), "");
  EXPECT_FALSE(device->in_byte_mode());
  auto answer = host.exchange(testing::kEraseSwap);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), velk_update::IoErrorKind::TimedOut);
  EXPECT_EQ(device->request_count(), 0u);
  const Bytes raw = device->received();
  // The frame was never taken as a request, yet its bytes are in the history right behind the
  // command.
  Bytes expected(kByteModeCommand.begin(), kByteModeCommand.end());
  expected.insert(expected.end(), testing::kEraseSwap.begin(), testing::kEraseSwap.end());
  EXPECT_EQ(raw, expected);
}

TEST(SimDevice, HangsUpWhileTheConsoleIsDrained) {
  Options options;
  options.console_reply = "entering byte mode\r\n";
  // Less than the 100 ms of quiet that ends the draining, so the line drops while enter is still
  // reading.
  options.hang_up_in_console = 50ms;
  auto device = start_device(options);
  auto host = Host::enter(device->port(), 2s);
  ASSERT_FALSE(host);
  EXPECT_NE(host.error().find("code: 5,"), std::string::npos) << host.error();  // EIO
  EXPECT_TRUE(device->hung_up());
}

TEST(SimDevice, WireSpeedAndLatencySlowAnswersDown) {
  // Sleeping through the waits makes answers later, never earlier.
  for (const bool spin : {true, false}) {
    SCOPED_TRACE(spin ? "spinning" : "sleeping only");
    Options options;
    options.wire_speed = true;
    options.spin_waits = spin;
    auto device = start_device(options);
    Host host = enter(*device);
    const Bytes chunk(32, 0xAB);
    // A write frame is 8 header bytes, 5 for subcommand and offset and 32 of data; with the 8-byte
    // answer that makes 53, or 1060 bytes and about 92 ms over 20 exchanges.
    constexpr int kExchanges = 20;
    const auto start = Clock::now();
    for (int i = 0; i < kExchanges; ++i) {
      ASSERT_EQ(ask(host, testing::write_swap(32u * i, chunk)).status, 0);
    }
    // 45 bytes out and 8 back per exchange at 1/11520 s a byte.
    EXPECT_GE(Clock::now() - start, kExchanges * 53 * kByteTime);
    EXPECT_EQ(device->region().size(), 32u * kExchanges);
  }

  // Latency alone, with wire speed left off: one short exchange must already take the full 50 ms.
  Options slow;
  slow.latency = 50ms;
  auto late_device = start_device(slow);
  Host late_host = enter(*late_device);
  const auto start = Clock::now();
  EXPECT_EQ(ask(late_host, testing::kEraseSwap).status, 0);
  EXPECT_GE(Clock::now() - start, 50ms);
}

}  // namespace
}  // namespace velk_sim
