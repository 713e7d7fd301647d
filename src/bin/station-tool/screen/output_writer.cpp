/*
 * Queues pieces of output under one mutex and writes them on a single thread, in the order given.
 * out, err and frame add a piece without waiting for it to be written; run takes one at a time and
 * writes it with the lock released, so a stalled write holds up no caller.
 */
#include "bin/station-tool/screen/output_writer.hpp"

#include <algorithm>
#include <utility>

#include "bin/station-tool/loop/stop_signals.hpp"
#include "bin/station-tool/screen/screen_text.hpp"

namespace station_tool {

OutputWriter::OutputWriter(Write out, Write err) : out_(std::move(out)), err_(std::move(err)) {
  // Must stand until the thread is created, since a new thread takes over the signal mask of its
  // creator.
  const WorkerSignalMask mask;
  thread_ = std::thread([this] { run(); });
}

OutputWriter::~OutputWriter() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  given_.notify_one();
  thread_.join();
}

void OutputWriter::out(std::string text) {
  put({Kind::Out, std::move(text), {}, {}});
}

void OutputWriter::err(std::string text) {
  put({Kind::Err, std::move(text), {}, {}});
}

void OutputWriter::frame(std::vector<std::string> lines, front_end::TerminalSize size) {
  {
    const std::lock_guard lock(mutex_);
    std::erase_if(waiting_, [](const Piece& piece) { return piece.kind == Kind::Frame; });
    waiting_.push_back({Kind::Frame, {}, std::move(lines), size});
  }
  given_.notify_one();
}

void OutputWriter::put(Piece piece) {
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(piece));
  }
  given_.notify_one();
}

bool OutputWriter::drain(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return written_.wait_for(lock, wait, [&] { return waiting_.empty() && !writing_; });
}

void OutputWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    given_.wait(lock, [&] { return !waiting_.empty() || ending_; });
    // An empty queue here means ending_ is set; pieces still waiting at the end are written first.
    if (waiting_.empty()) return;
    const Piece piece = std::move(waiting_.front());
    waiting_.pop_front();
    // Set before the lock goes, so drain cannot take an empty queue for finished while this piece
    // is being written.
    writing_ = true;
    lock.unlock();
    write(piece);
    lock.lock();
    writing_ = false;
    if (waiting_.empty()) written_.notify_all();
  }
}

void OutputWriter::write(const Piece& piece) {
  switch (piece.kind) {
    case Kind::Out: out_(piece.text); return;
    case Kind::Err: err_(piece.text); return;
    case Kind::Frame:
      out_(redraw(drawn_lines_, piece.lines, drawn_lines_ > 0 && piece.size != drawn_size_));
      drawn_lines_ = piece.lines.size();
      drawn_size_ = piece.size;
      return;
  }
}

}  // namespace station_tool
