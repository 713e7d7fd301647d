// Placeholder until the filtered, styled standard-error logger lands: every
// record at warn or above, plain.
#include "bin/update-tool/log_output.hpp"

#include <cstdio>
#include <memory>

#include "lib/log.hpp"

namespace update_tool {
namespace {
class PlainLogger final : public velk_update::log::Logger {
 public:
  bool enabled(velk_update::log::Level, std::string_view) const override { return true; }
  void write(velk_update::log::Level, std::string_view target, std::string_view message) override {
    std::fprintf(stderr, "%.*s %.*s\n", static_cast<int>(target.size()), target.data(),
                 static_cast<int>(message.size()), message.data());
  }
};
}  // namespace

void install_log_output() {
  velk_update::log::install(std::make_unique<PlainLogger>(), velk_update::log::LevelFilter::Warn);
}

}  // namespace update_tool
