#pragma once

// The station's standard output and error, written by a thread of their own,
// so that a stalled reader (Ctrl-S on a terminal, a paused pager, a full pipe,
// a console in selection mode) stalls nothing but the writing: devices are
// still found, updated and recorded meanwhile.
//
// Event lines are kept, in order, however long the output stalls: a reader
// that comes late still gets every one. The screen is kept only as its newest
// frame: one drawn after a stall shows the present, and the frames between
// were never worth drawing. The cursor goes back up over the lines actually
// drawn last, which only this side knows.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bin/front-end/platform/terminal.hpp"

namespace station_tool {

class OutputWriter {
 public:
  using Write = std::function<void(std::string_view)>;

  // `out` and `err` are only ever called on the writer's thread, which takes
  // none of the signals that end the station.
  OutputWriter(Write out, Write err);
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  // Writes everything given, then ends the thread: a caller that cannot wait
  // for a stalled output ends the process without destroying this.
  ~OutputWriter();

  void out(std::string text);
  void err(std::string text);
  // A screen of `lines` for a terminal of `size`; replaces a frame not yet
  // drawn.
  void frame(std::vector<std::string> lines, front_end::TerminalSize size);

  // Waits up to `wait` for everything given so far to be written; true once
  // it is.
  bool drain(std::chrono::milliseconds wait);

 private:
  enum class Kind { Out, Err, Frame };
  struct Piece {
    Kind kind = Kind::Out;
    std::string text;
    std::vector<std::string> lines;
    front_end::TerminalSize size;
  };

  void put(Piece piece);
  void run();
  void write(const Piece& piece);

  Write out_;
  Write err_;
  std::mutex mutex_;
  std::condition_variable given_;
  std::condition_variable written_;
  std::deque<Piece> waiting_;
  bool writing_ = false;
  bool ending_ = false;
  // The writer's thread only: what the terminal shows now.
  std::size_t drawn_lines_ = 0;
  front_end::TerminalSize drawn_size_;
  std::thread thread_;  // last: started once everything above is
};

}  // namespace station_tool
