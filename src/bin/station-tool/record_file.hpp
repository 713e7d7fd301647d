#pragma once

// The file the record is appended to. Opened for appending only, never
// truncated, not through a symbolic link (the station runs as root, and a
// record in a shared directory could be a planted link), and only when it is
// a regular file. Each line is written with one write and forced to the disk
// before append() returns, so a crash or a power loss costs no finished
// update's line. One implementation per OS.

#include <memory>
#include <string>
#include <string_view>

#include "base/io_error.hpp"
#include "base/result.hpp"

namespace station_tool {

class RecordFile {
 public:
  // Opens or creates the file; a new (empty) file gets `header` first.
  static velk_update::Result<RecordFile, velk_update::IoError> open(const std::string& path,
                                                                    std::string_view header);

  RecordFile(RecordFile&&) noexcept;
  RecordFile& operator=(RecordFile&&) noexcept;
  ~RecordFile();

  velk_update::Result<void, velk_update::IoError> append(std::string_view line);

 private:
  struct Handle;
  explicit RecordFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace station_tool
