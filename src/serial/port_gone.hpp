#pragma once

// The OS error codes a port answers with once its device is gone: unplugged
// before the open, or under it (a hung-up terminal, a USB serial adapter
// pulled out). One list per OS.

#include <span>

#include "base/io_error.hpp"

namespace velk_update {

std::span<const int> port_gone_codes();

bool means_port_gone(int code);
// A read's or write's error: the port went away under the link.
bool means_port_gone(const IoError& error);

}  // namespace velk_update
