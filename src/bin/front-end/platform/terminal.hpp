#pragma once

// The few facts about the standard streams that the front end needs to decide
// between styled and plain output.

#include <cstddef>
#include <optional>
#include <string_view>

namespace front_end {

enum class Stream { Out, Err };

// Whether the stream is attached to a terminal.
bool is_terminal(Stream stream);

// The size of the terminal window the stream is attached to, both parts read
// at once; each is absent where the stream is no terminal or that part cannot
// be told.
struct TerminalSize {
  std::optional<std::size_t> columns;
  std::optional<std::size_t> rows;

  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};
TerminalSize terminal_size(Stream stream);

// The width of the terminal the stream is attached to, in columns; absent
// where the stream is no terminal or the width cannot be told.
std::optional<std::size_t> terminal_columns(Stream stream);

// The automatic colour choice, the one rule for help, usage errors and log
// lines: a terminal, NO_COLOR not set at all (even an empty value counts) and
// TERM not "dumb".
bool colour_wanted(bool terminal, bool no_color, std::optional<std::string_view> term);

// Whether styled output may be written to the stream: colour is wanted there
// and the stream interprets control sequences.
bool colour_allowed(Stream stream);

// Prepares the stream for SGR control sequences and tells whether they will
// be interpreted or passed on unchanged. Only a console that refuses to
// interpret them gives false; elsewhere nothing needs to change.
bool enable_ansi_styles(Stream stream);

// Whether the terminal the stream is attached to takes the erase sequences
// ESC [ K and ESC [ J: a POSIX terminal whose TERM is set and not "dumb", a
// Windows console that interprets control sequences.
bool takes_erase_sequences(Stream stream);

// Writes `text` unchanged (no line-ending translation) in one piece where the
// system allows it, so concurrent writers never split it. False when the
// stream could not take it all.
bool write_whole(Stream stream, std::string_view text);

// For a console that refuses SGR sequences: writes `text` with each sequence
// shown by setting the console's text attributes (see console_attributes.hpp),
// then puts back the attributes the console had before. Where the stream is
// no such console the text is written unchanged.
bool write_with_console_attributes(Stream stream, std::string_view text);

}  // namespace front_end
