#include "bin/front-end/platform/terminal.hpp"

#include <cerrno>
#include <string>
#include <string_view>

#include <sys/ioctl.h>
#include <unistd.h>

#include "bin/front-end/platform/os_strings.hpp"

namespace front_end {
namespace {

int descriptor(Stream stream) {
  return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool is_terminal(Stream stream) {
  return ::isatty(descriptor(stream)) == 1;
}

TerminalSize terminal_size(Stream stream) {
  winsize size{};
  if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return {};
  // A serial console, or a pty nobody sized, tells 0 for what it does not
  // know.
  TerminalSize known;
  if (size.ws_col != 0) known.columns = size.ws_col;
  if (size.ws_row != 0) known.rows = size.ws_row;
  return known;
}

bool takes_erase_sequences(Stream stream) {
  if (!is_terminal(stream)) return false;
  const std::optional<std::string> term = environment_variable("TERM");
  return term && !term->empty() && *term != "dumb";
}

bool enable_ansi_styles(Stream) {
  return true;
}

bool write_whole(Stream stream, std::string_view text) {
  // One write normally takes it all; a signal or a full pipe may cut it short,
  // and the rest follows at once.
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor(stream), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool write_with_console_attributes(Stream stream, std::string_view text) {
  // No console here refuses the sequences, so this is never chosen.
  return write_whole(stream, text);
}

}  // namespace front_end
