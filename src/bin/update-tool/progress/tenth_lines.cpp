#include "bin/update-tool/progress/tenth_lines.hpp"

#include "bin/update-tool/progress/progress_text.hpp"

namespace update_tool {

void TenthLines::progress(const velk_update::UpdateProgress& now) {
  if (now.stage != velk_update::UpdateStage::Writing || now.total == 0) return;
  // Images are at most 2^32 bytes, so ten times that fits.
  const auto tenth = static_cast<unsigned>(now.acknowledged * 10 / now.total);
  if (tenth <= written_) return;
  written_ = tenth;
  write_(tenth_line_text(tenth, now.total));
}

}  // namespace update_tool
