#pragma once

// The text form of an exchange whose answer never came, as the library
// returns it and velk-update's error record shows it, on every platform.

namespace velk_update::testing {

inline constexpr char kTimedOut[] =
    R"(TransportError(IoError(Custom { kind: TimedOut, error: "Operation timed out" })))";

}  // namespace velk_update::testing
