#pragma once

// Quoting of texts inside the textual form of error values: a double quote, the
// text with \\ \" \n \r \t \0 escaped and any other non-printable character
// (is_printable below) as \u{hex}, then a double quote.

#include <string>
#include <string_view>

namespace velk_update {

void append_quoted(std::string& out, std::string_view text);

// Whether a character shows as itself on a terminal: not a control character,
// and none of the invisible ones that change how the text around them reads
// (bidirectional controls, zero-width characters, line and paragraph
// separators, the byte order mark, private-use and noncharacters).
bool is_printable(char32_t cp);

}  // namespace velk_update
