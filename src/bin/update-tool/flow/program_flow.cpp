#include "bin/update-tool/flow/program_flow.hpp"

#include <string>

#include "base/log.hpp"
#include "bin/update-tool/platform/firmware_image.hpp"
#include "bin/update-tool/platform/process.hpp"
#include "byte_mode/error.hpp"
#include "lib/find_device_port.hpp"
#include "lib/update.hpp"

namespace update_tool {

namespace log = velk_update::log;
using velk_update::ByteModeError;
using velk_update::Result;
using velk_update::unexpected;

namespace {

Result<void, ByteModeError> update(const Cli& cli) {
  log::info(log::kTargetTool, "Reading binary");
  auto image = read_firmware_image(cli.binary);
  if (!image) return unexpected(ByteModeError::io(std::move(image.error())));

  log::info(log::kTargetTool, "Opening serial port");
  std::string port_name;
  if (cli.port) {
    port_name = *cli.port;
  } else {
    auto found = velk_update::find_device_port();
    if (!found) return unexpected(std::move(found.error()));
    port_name = std::move(*found);
  }
  return velk_update::run_update(port_name, image->bytes());
}

}  // namespace

int run(const Cli& cli) {
  auto outcome = update(cli);
  if (!outcome) {
    log::error(log::kTargetTool, "Error during update process:\n{}", outcome.error());
    return 1;
  }
  // The device has left byte mode and the port is released by now; a reader
  // that went away cannot undo that, so a failed write changes nothing.
  (void)write_standard_output("Update complete, shut down to finalize\n");
  return 0;
}

}  // namespace update_tool
