#pragma once

// The error on a device's row as a person at the station reads it: "the
// device reported a CRC error", "no answer from the device". The record and
// the events keep the error's full textual form; this is for the screen only.

#include <string>

#include "byte_mode/error.hpp"

namespace station_tool {

// The sentence for the error's kind, or its short form (short_form) where
// the kind has none: an OS error without a sentence keeps the system's own
// words.
std::string error_sentence(const velk_update::ByteModeError& error);

}  // namespace station_tool
