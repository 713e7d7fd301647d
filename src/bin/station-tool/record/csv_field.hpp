#pragma once

// The record's fields. The record is opened in spreadsheets and read with
// cat, and a field may hold what a device or a user chose (a serial number,
// a port name, a file name), so nothing in it may act there.

#include <string>
#include <string_view>

namespace station_tool {

// A CSV field for the record, which is opened in spreadsheets and read with
// cat, so nothing a device says may act there:
// - invalid UTF-8 becomes U+FFFD;
// - every character that would not show as itself (those printable() shows
//   as '?', line breaks and tabs included) is written as \u{hex}, the form
//   the error texts use (ESC is \u{1b}, U+202E is \u{202e}), and a backslash
//   that would read as the start of such an escape as \u{5c}: the text can
//   be restored exactly, and each record line stays one line;
// - a field that a spreadsheet would take for a formula (it starts with =,
//   +, - or @; a tab or a carriage return at the start is already escaped)
//   gets a ' in front, inside quotes, as spreadsheet makers advise;
// - a field holding a comma or a quote is quoted, its quotes doubled.
std::string csv_field(std::string_view text);

}  // namespace station_tool
