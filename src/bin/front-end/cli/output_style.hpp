#pragma once

// Whether styled output may be written to each standard stream, decided once
// before a command line is read.

namespace update_tool {

struct OutputStyle {
  bool out_colour = false;
  bool err_colour = false;
};

}  // namespace update_tool
