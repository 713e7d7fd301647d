// The library's side of logging: the one logger per process, and the
// maximum-level check that keeps filtered records from being formatted.

#include "base/log.hpp"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

namespace log = velk_update::log;

// A log argument that tells whether it was formatted: its formatter raises the counter behind the
// pointer, so the count outlives the copies and const references that formatting may use.
struct Counted {
  int* formatted;
};

class Recorder final : public log::Logger {
 public:
  explicit Recorder(std::vector<std::string>* lines) : lines_(lines) {}
  // Accepts every record, so whatever is missing from the lines was held back by the maximum level
  // and not by this logger.
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(log::Level, std::string_view target, std::string_view message) override {
    lines_->push_back(std::string(target) + ": " + std::string(message));
  }

 private:
  std::vector<std::string>* lines_;
};

}  // namespace

// A specialization of fmt's template cannot be declared inside the unnamed namespace, which is
// therefore closed before this and opened again after it.
template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  auto format(const Counted& counted, fmt::format_context& ctx) const {
    ++*counted.formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace {

// Both cases install a logger, so each runs in a process of its own.
TEST(LogDeathTest, RecordsAboveTheMaximumLevelAreNeverFormatted) {
  // The statement runs in a child process whose memory the parent cannot see, so the verdict
  // travels as the exit code. With Info as the maximum, debug and trace must leave the counter at
  // 0 and info raises it to 1. std::exit does not destroy the local vector, so the recorder's
  // pointer to it stays valid.
  EXPECT_EXIT(
      {
        std::vector<std::string> lines;
        log::install(std::make_unique<Recorder>(&lines), log::LevelFilter::Info);
        int formatted = 0;
        log::debug(log::kTargetByteMode, "Sending command {}", Counted{&formatted});
        log::trace(log::kTargetByteMode, "Sending command bytes: {}", Counted{&formatted});
        log::info(log::kTargetUpdate, "Writing update {}", Counted{&formatted});
        const bool ok = formatted == 1 && lines.size() == 1 &&
                        lines[0] == "velk_update: Writing update counted";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LogDeathTest, InstallingTwiceIsAnInternalError) {
  // The second install has to end the child with code 101 and the message on stderr; if it
  // returned, the statement would run to its end and the test would fail.
  EXPECT_EXIT(
      {
        std::vector<std::string> lines;
        log::install(std::make_unique<Recorder>(&lines), log::LevelFilter::Warn);
        log::install(std::make_unique<Recorder>(&lines), log::LevelFilter::Warn);
      },
      ::testing::ExitedWithCode(101), "internal error: the logger was installed twice");
}

}  // namespace
