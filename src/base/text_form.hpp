#pragma once

// Quoting of texts inside the textual form of error values: a double quote, the
// text with \\ \" \n \r \t \0 escaped and any other non-printable character as
// \u{hex}, then a double quote.

#include <string>
#include <string_view>

namespace velk_update {

void append_quoted(std::string& out, std::string_view text);

}  // namespace velk_update
