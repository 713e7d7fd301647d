#include "bin/update-tool/flow/program_flow.hpp"

#include <string>

#include "base/log.hpp"
#include "bin/front-end/firmware/firmware_image.hpp"
#include "bin/front-end/platform/process.hpp"
#include "bin/update-tool/progress/progress_display.hpp"
#include "byte_mode/error.hpp"
#include "lib/find_device_port.hpp"
#include "lib/update.hpp"

namespace update_tool {

namespace log = velk_update::log;
using velk_update::ByteModeError;
using velk_update::Result;

namespace {

// The port named on the command line, used as given, or the device's.
Result<std::string, ByteModeError> port_name(const Cli& cli) {
  if (cli.port) return *cli.port;
  return velk_update::find_device_port();
}

Result<void, ByteModeError> update(const Cli& cli, ProgressMode progress) {
  log::info(log::kTargetTool, "Reading binary");
  return front_end::read_firmware_image(cli.binary)
      .transform_error(ByteModeError::io)
      .and_then([&](const front_end::FirmwareImage& image) {
        log::info(log::kTargetTool, "Opening serial port");
        return port_name(cli).and_then([&](const std::string& port) {
          // Gone again before the outcome is reported: the completion line
          // and the error record stand where they would without it.
          const auto display = make_progress_display(progress);
          return velk_update::run_update(port, image.bytes(), display.get());
        });
      });
}

}  // namespace

int run(const Cli& cli, ProgressMode progress) {
  auto outcome = update(cli, progress);
  if (!outcome) {
    log::error(log::kTargetTool, "Error during update process:\n{}", outcome.error());
    return 1;
  }
  // The device has left byte mode and the port is released by now; a reader
  // that went away cannot undo that, so a failed write changes nothing.
  (void)front_end::write_standard_output("Update complete, shut down to finalize\n");
  return 0;
}

}  // namespace update_tool
