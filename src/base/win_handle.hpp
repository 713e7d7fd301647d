#pragma once

// Sole ownership of a Windows kernel handle that reads INVALID_HANDLE_VALUE
// when empty: what CreateFileW gives. Windows code only.

#include <windows.h>

#include "base/unique_handle.hpp"

namespace velk_update {

struct WinHandleTraits {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { CloseHandle(handle); }
};

using WinHandle = UniqueHandle<WinHandleTraits>;

}  // namespace velk_update
