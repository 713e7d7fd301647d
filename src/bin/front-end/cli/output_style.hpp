#pragma once

// Whether styled output may be written to each standard stream, decided once
// before a command line is read.

namespace front_end {

struct OutputStyle {
  bool out_colour = false;
  bool err_colour = false;
};

}  // namespace front_end
