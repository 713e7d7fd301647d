#pragma once

// A logger for tests: admits every record and keeps it. The process has one
// logger, so capture_logger() installs it on first use and every test of the
// binary shares it; a test clears it before it starts.

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.hpp"

namespace velk_update::testing {

struct Record {
  log::Level level = log::Level::Trace;
  std::string target;
  std::string message;

  friend bool operator==(const Record&, const Record&) = default;
};

inline std::string_view level_name(log::Level level) {
  switch (level) {
    case log::Level::Error: return "error";
    case log::Level::Warn: return "warn";
    case log::Level::Info: return "info";
    case log::Level::Debug: return "debug";
    case log::Level::Trace: return "trace";
  }
  return "?";
}

inline void PrintTo(const Record& record, std::ostream* out) {
  *out << level_name(record.level) << ' ' << record.target << ": \"" << record.message << '"';
}

class CaptureLogger final : public log::Logger {
 public:
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(log::Level level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex_);
    records_.push_back({level, std::string(target), std::string(message)});
  }

  // Everything recorded since the last take() or clear(), oldest first.
  std::vector<Record> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
  }
  void clear() { take(); }

 private:
  std::mutex mutex_;
  std::vector<Record> records_;
};

inline CaptureLogger& capture_logger() {
  static CaptureLogger* const logger = [] {
    auto owned = std::make_unique<CaptureLogger>();
    CaptureLogger* raw = owned.get();
    log::install(std::move(owned), log::LevelFilter::Trace);
    return raw;
  }();
  return *logger;
}

}  // namespace velk_update::testing
