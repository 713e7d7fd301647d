#pragma once

// Sole ownership of one operating-system handle: closed once, when the owner
// goes, and handed over on move. Traits name the handle type and say what an
// empty handle is and how one is closed:
//   struct Traits { static Native invalid(); static void close(Native); };
// A class holding its handles in these gets its moves defaulted.

#include <cstdio>
#include <utility>

namespace velk_update {

template <class Traits>
class UniqueHandle {
 public:
  using Native = decltype(Traits::invalid());

  UniqueHandle() = default;
  explicit UniqueHandle(Native handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Native get() const { return handle_; }
  bool valid() const { return handle_ != Traits::invalid(); }
  explicit operator bool() const { return valid(); }

  // Gives the handle up without closing it.
  Native release() { return std::exchange(handle_, Traits::invalid()); }
  // Closes the held handle, if any, and takes `handle` in its place.
  void reset(Native handle = Traits::invalid()) {
    const Native old = std::exchange(handle_, handle);
    if (old != Traits::invalid()) Traits::close(old);
  }

 private:
  Native handle_ = Traits::invalid();
};

struct FileTraits {
  static std::FILE* invalid() { return nullptr; }
  static void close(std::FILE* file) { (void)std::fclose(file); }
};

// A C stream from fopen.
using UniqueFile = UniqueHandle<FileTraits>;

}  // namespace velk_update
