#include "bin/update-tool/progress/status_line_progress.hpp"

#include <utility>

#include "bin/update-tool/progress/progress_text.hpp"

namespace update_tool {

using velk_update::UpdateStage;

StatusLineProgress::StatusLineProgress(front_end::StatusLine& line, Clock clock)
    : line_(line), clock_(std::move(clock)) {}

StatusLineProgress::~StatusLineProgress() {
  line_.remove();
}

void StatusLineProgress::progress(const velk_update::UpdateProgress& now) {
  const auto at = clock_();
  const bool erasing = now.stage == UpdateStage::Erasing;
  // The erase is shown at once, however recent the last drawing: it may be
  // the longest wait of the run.
  if (!erasing && drawn_at_ && at - *drawn_at_ < kRedrawInterval) return;
  drawn_at_ = at;
  // Sampled only as often as drawn: the rate needs no finer grain, and an
  // acknowledgement between two drawings costs one clock reading.
  if (!erasing) rate_.sample(at, now.acknowledged);
  line_.show(status_line_text({
      .erasing = erasing,
      .acknowledged = now.acknowledged,
      .total = now.total,
      .bytes_per_second = rate_.bytes_per_second(),
  }));
}

}  // namespace update_tool
