/*
 * Copies arguments, environment values and paths byte for byte, without checking that they are
 * valid UTF-8.
 */
#include <cstdlib>

#include "bin/front-end/platform/os_strings.hpp"

namespace front_end {

std::vector<std::string> command_line_words(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  // A std::string cannot be built from a null pointer.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path path_from_word(const std::string& word) {
  return std::filesystem::path(word);
}

}  // namespace front_end
