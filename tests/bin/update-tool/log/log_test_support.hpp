#pragma once

// A log output built from a made-up environment, writing into a string
// instead of standard error.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "bin/update-tool/log/log_output.hpp"

namespace update_tool::testing_support {

using Environment = std::map<std::string, std::string>;

struct CapturedLog {
  LogOutputSetup setup;
  std::vector<std::string> writes;  // each call of the sink, whole

  // Goes the way a library record goes: the maximum level first, then the
  // logger's own decisions.
  void record(velk_update::log::Level level, std::string_view target, std::string_view message) {
    if (static_cast<int>(level) > static_cast<int>(setup.max_level)) return;
    if (!setup.logger->enabled(level, target)) return;
    setup.logger->write(level, target, message);
  }
};

inline std::unique_ptr<CapturedLog> capture_log(Environment env, StderrFacts facts = {}) {
  auto log = std::make_unique<CapturedLog>();
  CapturedLog* raw = log.get();
  const EnvLookup lookup = [env = std::move(env)](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  log->setup = make_log_output(lookup, facts,
                               [raw](std::string_view text) { raw->writes.emplace_back(text); });
  return log;
}

}  // namespace update_tool::testing_support
