/*
 * Wraps text in a style's terminal escape codes, or returns a plain copy when colour is off.
 */
#include "bin/front-end/cli/style.hpp"

namespace front_end {
namespace {

std::string_view sgr_parameters(Style style) {
  switch (style) {
    case Style::Error: return "1;31";
    case Style::Header: return "1;4";
    case Style::Literal: return "1";
    case Style::Invalid: return "33";
    case Style::Valid: return "32";
  }
  // Reached just for a value outside the enumerators; with no default case, compilers can warn
  // about a style left out.
  return "0";
}

}  // namespace

std::string styled(Style style, std::string_view text, bool colour) {
  if (!colour) return std::string(text);
  std::string out = "\x1b[";
  out += sgr_parameters(style);
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace front_end
