#pragma once

// Growing the firmware buffer without letting a failed allocation end the
// process: a file larger than the memory the process may have is a read error
// like any other.

#include <cstdint>
#include <new>
#include <stdexcept>

#include "bin/front-end/firmware/image_bytes.hpp"

namespace front_end {

// False when the memory cannot be had or the size is beyond any vector's.
inline bool try_resize(ImageBytes& bytes, std::size_t size) noexcept {
  try {
    bytes.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace front_end
