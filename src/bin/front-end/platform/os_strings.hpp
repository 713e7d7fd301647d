#pragma once

// What the operating system hands the process as text, in the UTF-8 the rest
// of the program works in, and the file-system path a command-line word names.
// On Windows the system's own UTF-16 is read, never the ANSI code page, so a
// file under C:\Users\José or a port named with any letter arrives intact; a
// lone surrogate stays recognisably invalid (see base/utf16.hpp).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace front_end {

// All command-line words, the program's name as invoked first. `argc` and
// `argv` are main's; Windows reads the UTF-16 command line instead.
std::vector<std::string> command_line_words(int argc, char** argv);

// The variable's value, absent when it is not set; an empty value is set.
std::optional<std::string> environment_variable(const char* name);

// The path a command-line word names, taken unchanged: its bytes here, the
// UTF-16 units it came from on Windows.
std::filesystem::path path_from_word(const std::string& word);

}  // namespace front_end
