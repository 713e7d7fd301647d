#pragma once

// Styling of help and error texts. Each styled piece is wrapped in one SGR
// sequence and a reset, so removing every "ESC [ ... m" sequence leaves exactly
// the plain text.

#include <string>
#include <string_view>

namespace front_end {

enum class Style {
  Error,    // red, bold: "error:"
  Header,   // bold, underlined: "Usage:", "Arguments:", "Options:"
  Literal,  // bold: the program name and the flags
  Invalid,  // yellow: the word the user got wrong
  Valid,    // green: what the user should have typed
};

// `text` wrapped in the style's escape sequences when `colour` is on, else
// `text` unchanged.
std::string styled(Style style, std::string_view text, bool colour);

}  // namespace front_end
