#pragma once

// The library's side of logging: it writes records (level, target, message)
// and nothing else. Which records appear, and how, is decided by the one
// Logger the front end installs.
//
// A record above the installed maximum level is rejected by one comparison,
// before its message is formatted; the per-request records cost nothing when
// filtered out.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace velk_update::log {

// Most severe first; the numeric order is the filter order.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };
// Off admits nothing, Trace everything.
enum class LevelFilter : std::uint8_t {
  Off = 0,
  Error = 1,
  Warn = 2,
  Info = 3,
  Debug = 4,
  Trace = 5
};

inline constexpr std::string_view kTargetTool = "update_tool";
inline constexpr std::string_view kTargetUpdate = "velk_update";
inline constexpr std::string_view kTargetByteMode = "velk_update::byte_mode";

class Logger {
 public:
  virtual ~Logger() = default;
  // Whether a record of this level and target would pass the filter, as far
  // as that can be told without its message.
  virtual bool enabled(Level level, std::string_view target) const = 0;
  // Writes a record; the logger applies any remaining filtering itself.
  virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

namespace detail {
extern std::uint8_t max_level;
Logger* installed();
}  // namespace detail

// Installs the process's logger; a second installation is an internal
// invariant failure (status 101). `max_level` is the highest level any record
// can pass at.
void install(std::unique_ptr<Logger> logger, LevelFilter max_level);

inline bool level_enabled(Level level) {
  return static_cast<std::uint8_t>(level) <= detail::max_level;
}

// Writes an already built message (no formatting cost beyond the caller's).
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format,
            Args&&... args) {
  if (!level_enabled(level)) return;
  Logger* logger = detail::installed();
  if (logger == nullptr || !logger->enabled(level, target)) return;
  logger->write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  record(Level::Error, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  record(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  record(Level::Info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  record(Level::Debug, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  record(Level::Trace, target, f, std::forward<Args>(args)...);
}

}  // namespace velk_update::log
