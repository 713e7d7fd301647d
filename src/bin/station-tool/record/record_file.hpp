#pragma once

// The file the record is appended to. Opened for appending only, not through
// a symbolic link (the station runs as root, and a record in a shared
// directory could be a planted link), and only when it is a regular file.
//
// A line is in the file whole or not at all: it is written with one write and
// forced to the disk before append() returns, so a crash or a power loss costs
// no finished update's line; a write that fails or stops short (a full disk)
// or a flush that fails is undone by cutting the file back to where the line
// began, so the next line does not land glued to half of this one. The caller
// keeps the line and tries again later.
//
// On POSIX, a record renamed or deleted (logrotate) is noticed before each
// line: the name is opened again, as at the start, and the line goes there.
// On Windows the open file cannot be renamed or deleted. One implementation
// per OS.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.hpp"
#include "base/result.hpp"

namespace station_tool {

// How tests make an append fail as a full or failing disk does. `write` is
// asked before each write with the bytes about to be written: it may fail the
// write (nothing written) or shorten the bytes (a short write, as a disk
// filling up mid-line gives). `flush` is asked before each flush and may fail
// it. Unset: no fault.
struct RecordFaults {
  std::function<std::optional<velk_update::IoError>(std::string_view& bytes)> write;
  std::function<std::optional<velk_update::IoError>()> flush;
};

class RecordFile {
 public:
  // Opens or creates the file; a new (empty) file gets `header` first.
  static velk_update::Result<RecordFile, velk_update::IoError> open(const std::string& path,
                                                                    std::string_view header,
                                                                    RecordFaults faults = {});

  RecordFile(RecordFile&&) noexcept;
  RecordFile& operator=(RecordFile&&) noexcept;
  ~RecordFile();

  // Appends `line` whole, or leaves the file as it was and says why.
  velk_update::Result<void, velk_update::IoError> append(std::string_view line);

 private:
  struct Handle;
  explicit RecordFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace station_tool
