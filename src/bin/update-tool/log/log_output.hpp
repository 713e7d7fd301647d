#pragma once

// The program's log output: the filter and colour style come from the
// environment, and every record that passes becomes one line on standard
// error.
//
//   VELK_LOG        filter specification, read first
//   LOG             filter specification, read second; "warn" when unset
//   VELK_LOG_STYLE  "auto" (default), "always" or "never"
//   TERM, NO_COLOR  in automatic style, TERM=dumb or any NO_COLOR turns colour off

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.hpp"

namespace update_tool {

inline constexpr const char* kLogFilterVariable = "VELK_LOG";
inline constexpr const char* kLogVariable = "LOG";
inline constexpr const char* kLogStyleVariable = "VELK_LOG_STYLE";

// Reads the process environment and standard error, writes any filter
// warnings to standard error and installs the logger. Once per process, before
// anything writes a record; a second call is an invariant failure.
void install_log_output();

// The value of an environment variable as raw bytes, absent when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// Takes each warning text and each finished line, whole.
using TextSink = std::function<void(std::string_view text)>;

struct StderrFacts {
  bool is_terminal = false;
  // Asked once at installation, whatever the colour decision; see
  // enable_ansi_styles.
  std::function<bool()> enable_ansi = [] { return true; };
};

struct LogOutputSetup {
  std::unique_ptr<velk_update::log::Logger> logger;
  velk_update::log::LevelFilter max_level;
};

// Everything install_log_output does short of installing: reads the variables
// through `env`, writes the filter warnings to `sink` at once, and returns a
// logger that writes its lines to `sink` under its lock.
//
// A console that refuses control sequences (where colour is still wanted) gets
// its lines, SGR sequences included, through `attribute_sink`, which shows them
// with the console's text attributes; without one such lines are plain.
LogOutputSetup make_log_output(const EnvLookup& env, const StderrFacts& stderr_facts, TextSink sink,
                               TextSink attribute_sink = {});

}  // namespace update_tool
