#pragma once

// Progress for logs and programs reading a pipe: one plain line at each
// further tenth of the image. An acknowledgement that passes several tenths
// at once (images under 320 bytes) writes one line, for the last of them.
// Nothing for the erase, nothing for an empty image.

#include <functional>
#include <string_view>
#include <utility>

#include "lib/update_progress.hpp"

namespace update_tool {

class TenthLines final : public velk_update::ProgressObserver {
 public:
  using Write = std::function<void(std::string_view line)>;
  explicit TenthLines(Write write) : write_(std::move(write)) {}

  void progress(const velk_update::UpdateProgress& now) override;

 private:
  const Write write_;
  unsigned written_ = 0;  // the last tenth a line was written for
};

}  // namespace update_tool
