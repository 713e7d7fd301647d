#pragma once

// Windows I/O calls take a DWORD count: a larger buffer goes in DWORD-sized
// pieces, each call taking as much as one count can say.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <limits>

namespace velk_update {

inline DWORD dword_chunk(std::size_t size) {
  return size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                  : static_cast<DWORD>(size);
}

}  // namespace velk_update
