#pragma once

// The few facts about the standard streams that the front end needs to decide
// between styled and plain output.

namespace update_tool {

enum class Stream { Out, Err };

// Whether the stream is attached to a terminal.
bool is_terminal(Stream stream);

// Whether styled output may be written to the stream: it is a terminal, TERM
// is not "dumb" and NO_COLOR is not set at all (even an empty value counts).
bool colour_allowed(Stream stream);

}  // namespace update_tool
