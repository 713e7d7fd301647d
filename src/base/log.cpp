/*
 * Keeps the process's one logger and the maximum level as shared state: until install sets both,
 * the level is 0 and write refuses every record, since the lowest Level is 1.
 */
#include "base/log.hpp"

#include "base/invariant.hpp"

namespace velk_update::log {
namespace detail {

std::uint8_t max_level = 0;

namespace {
// Built on first use, so a call made during static initialisation finds it ready.
std::unique_ptr<Logger>& slot() {
  static std::unique_ptr<Logger> logger;
  return logger;
}
}  // namespace

Logger* installed() {
  return slot().get();
}

}  // namespace detail

void install(std::unique_ptr<Logger> logger, LevelFilter max_level) {
  if (detail::slot() != nullptr) invariant_failure("the logger was installed twice");
  detail::slot() = std::move(logger);
  detail::max_level = static_cast<std::uint8_t>(max_level);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!level_enabled(level)) return;
  Logger* logger = detail::installed();
  if (logger == nullptr || !logger->enabled(level, target)) return;
  logger->write(level, target, message);
}

}  // namespace velk_update::log
