#pragma once

// Progress on a terminal: one status line with percent, bytes, rate and time
// left, redrawn at most about ten times a second and removed when the display
// is destroyed, so what the run writes afterwards stands as it would without
// it. Drawing happens only when the update reports, between exchanges: there
// is no thread or timer of its own.

#include <chrono>
#include <functional>
#include <optional>

#include "bin/front-end/platform/status_line.hpp"
#include "bin/update-tool/progress/transfer_rate.hpp"
#include "lib/update_progress.hpp"

namespace update_tool {

class StatusLineProgress final : public velk_update::ProgressObserver {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  StatusLineProgress(front_end::StatusLine& line, Clock clock);
  StatusLineProgress(const StatusLineProgress&) = delete;
  StatusLineProgress& operator=(const StatusLineProgress&) = delete;
  ~StatusLineProgress() override;

  void progress(const velk_update::UpdateProgress& now) override;

 private:
  front_end::StatusLine& line_;
  const Clock clock_;
  TransferRate rate_;
  std::optional<std::chrono::steady_clock::time_point> drawn_at_;
};

}  // namespace update_tool
