#pragma once

// velk-station's command line:
//
//   velk-station [-j|--jobs N] [-r|--record FILE] [--skip-flashed] [-n|--count N]
//                [--slots FILE] [--json] [--bell] <FIRMWARE>
//
// with -h/--help and -V/--version. Help, version and rejections are written in
// the package's forms, from the front end's pieces.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bin/front-end/cli/exit_output.hpp"
#include "bin/front-end/cli/output_style.hpp"

namespace station_tool {

inline constexpr std::string_view kStationCommandName = "velk-station";

struct StationCli {
  std::string firmware;
  std::size_t jobs = 0;  // 0: every device present at once
  std::optional<std::string> record;
  bool json = false;
  bool bell = false;
  bool skip_flashed = false;  // needs record
  std::optional<unsigned> count{};
  std::optional<std::string> slots{};
  friend bool operator==(const StationCli&, const StationCli&) = default;
};

// The station's settings, or help, the version line or a rejection. `words`
// are all of them, the program's name as invoked first. main hands it to
// front_end::decide_or_exit.
std::variant<StationCli, front_end::ExitOutput> decide_station_command_line(
    std::span<const std::string> words, const front_end::OutputStyle& style);

}  // namespace station_tool
