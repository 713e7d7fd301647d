#pragma once

// How many columns of a terminal a text takes: East Asian wide and fullwidth
// characters take two, combining marks and other zero-width characters none,
// everything else one. Lines that must fit a terminal's width are measured,
// cut and padded by this, never by bytes or code points.

#include <cstddef>
#include <string>
#include <string_view>

namespace velk_update {

// Columns of one code point: 0, 1 or 2. Control characters count as one, as
// texts measured here have already been made printable.
int column_width(char32_t cp);

// Columns of valid UTF-8 text (an invalid sequence counts as one U+FFFD).
std::size_t display_width(std::string_view text);

// The longest start of `text` that takes at most `columns` columns; a wide
// character that would straddle the limit is left out whole.
std::string cut_to_width(std::string_view text, std::size_t columns);

// `text` padded with spaces to `columns` columns, or as it is when wider.
std::string pad_to_width(std::string_view text, std::size_t columns);

}  // namespace velk_update
