#pragma once

// Removing Unicode white space (unicode::is_white_space) from the ends of a
// UTF-8 text. An invalid sequence is not white space, so trimming stops at it.

#include <string_view>

namespace velk_update {

std::string_view trim_white_space(std::string_view text);
std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace velk_update
