// The Windows link's read time-out, against scripted communications functions:
// which time-outs reach the driver, when, and what a refusal looks like. The
// link reaches GetCommState, SetCommState and SetCommTimeouts through their
// import entries, which this program points at the script below; the port
// itself is the null device, whose reads end at once with nothing.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/device.hpp"
#include "serial/serial_link.hpp"

namespace velk_update {
namespace {

using namespace std::chrono_literals;

struct CommScript {
  HANDLE port = INVALID_HANDLE_VALUE;  // the handle the link configured
  DWORD refuse_with = ERROR_SUCCESS;   // SetCommTimeouts fails with this code
  std::vector<COMMTIMEOUTS> given;     // every SetCommTimeouts call
};
CommScript script;

BOOL WINAPI scripted_get_comm_state(HANDLE handle, LPDCB dcb) {
  script.port = handle;
  *dcb = DCB{};
  dcb->DCBlength = sizeof(DCB);
  return TRUE;
}

BOOL WINAPI scripted_set_comm_state(HANDLE, LPDCB) {
  return TRUE;
}

BOOL WINAPI scripted_set_comm_timeouts(HANDLE, LPCOMMTIMEOUTS timeouts) {
  script.given.push_back(*timeouts);
  if (script.refuse_with == ERROR_SUCCESS) return TRUE;
  SetLastError(script.refuse_with);
  return FALSE;
}

}  // namespace
}  // namespace velk_update

extern "C" {
decltype(&GetCommState) velk_imp_get_comm_state __asm__("__imp_GetCommState") =
    velk_update::scripted_get_comm_state;
decltype(&SetCommState) velk_imp_set_comm_state __asm__("__imp_SetCommState") =
    velk_update::scripted_set_comm_state;
decltype(&SetCommTimeouts) velk_imp_set_comm_timeouts __asm__("__imp_SetCommTimeouts") =
    velk_update::scripted_set_comm_timeouts;
}

namespace velk_update {
namespace {

// Only the total read time-out is ever set: {interval, multiplier, total,
// write multiplier, write total}.
std::array<DWORD, 5> fields(const COMMTIMEOUTS& t) {
  return {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
          t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

std::array<DWORD, 5> read_total(DWORD ms) {
  return {0, 0, ms, 0, 0};
}

class WindowsLinkTimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override { script = CommScript{}; }

  SerialLink open_link() {
    auto link = SerialLink::open("NUL", kDeviceBaudRate);
    EXPECT_TRUE(link.has_value()) << link.error().to_string();
    return std::move(link).value();
  }

  // A read on the null device receives nothing: the link's time-out, without
  // a word to the driver about time-outs.
  void expect_read_leaves_timeouts_alone(SerialLink& link) {
    const std::size_t calls = script.given.size();
    std::array<std::uint8_t, 8> buffer{};
    auto got = link.read(buffer);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), IoError::timed_out());
    EXPECT_EQ(script.given.size(), calls);
  }
};

TEST_F(WindowsLinkTimeoutTest, TimeOutsReachTheDriverWhenSetAndNotWithReads) {
  SerialLink link = open_link();
  ASSERT_EQ(script.given.size(), 1u);
  EXPECT_EQ(fields(script.given[0]), read_total(0));

  ASSERT_TRUE(link.set_timeout(1900us).has_value());
  ASSERT_EQ(script.given.size(), 2u);
  EXPECT_EQ(fields(script.given[1]), read_total(1));
  ASSERT_TRUE(link.set_timeout(5s).has_value());
  ASSERT_EQ(script.given.size(), 3u);
  EXPECT_EQ(fields(script.given[2]), read_total(5000));
  EXPECT_EQ(link.timeout(), 5s);

  for (int i = 0; i < 3; ++i) expect_read_leaves_timeouts_alone(link);
  std::array<std::uint8_t, 4> header{};
  auto exact = link.read_exact(header);
  ASSERT_FALSE(exact.has_value());
  EXPECT_EQ(exact.error(), IoError::timed_out());
  EXPECT_EQ(script.given.size(), 3u);
}

// The system's code decides the kind as it does when opening; the text is the
// system's message for it.
struct Refusal {
  DWORD code;
  const char* kind;
};

TEST_F(WindowsLinkTimeoutTest, RefusedTimeOutIsSetTimeoutsSerialError) {
  for (const Refusal refusal :
       {Refusal{ERROR_INVALID_PARAMETER, "Io(Other)"}, Refusal{ERROR_GEN_FAILURE, "Io(Other)"},
        Refusal{ERROR_ACCESS_DENIED, "NoDevice"}}) {
    SCOPED_TRACE(refusal.code);
    script = CommScript{};
    SerialLink link = open_link();
    ASSERT_TRUE(link.set_timeout(100ms).has_value());

    script.refuse_with = refusal.code;
    auto set = link.set_timeout(5s);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().to_string(),
              std::string("Error { kind: ") + refusal.kind + ", description: \"" +
                  os_error_message(static_cast<int>(refusal.code)) + "\" }");
    EXPECT_EQ(script.given.size(), 3u);
    EXPECT_EQ(link.timeout(), 100ms);
    // The refusal is not handed on to the next read.
    expect_read_leaves_timeouts_alone(link);
  }
}

TEST_F(WindowsLinkTimeoutTest, RefusedTimeOutFailsOpenAndClosesThePort) {
  script.refuse_with = ERROR_INVALID_PARAMETER;
  auto link = SerialLink::open("NUL", kDeviceBaudRate);
  ASSERT_FALSE(link.has_value());
  EXPECT_EQ(link.error().to_string(), "Error { kind: Io(Other), description: \"" +
                                          os_error_message(ERROR_INVALID_PARAMETER) + "\" }");
  ASSERT_EQ(script.given.size(), 1u);
  EXPECT_EQ(fields(script.given[0]), read_total(0));
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(script.port, &flags));
}

}  // namespace
}  // namespace velk_update
