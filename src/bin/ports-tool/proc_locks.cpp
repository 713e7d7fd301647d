/*
 * Reads the kernel's lock table into records, one line at a time. Each line is split into words,
 * then the PID and the three-part file id are converted strictly. A line that fails at any step is
 * dropped without affecting the rest.
 */
#include "bin/ports-tool/proc_locks.hpp"

#include <charconv>
#include <system_error>

namespace ports_tool {
namespace {

// The line's words, split at runs of blanks.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

template <typename Number>
bool parse_whole(std::string_view text, Number& value, int base = 10) {
  // from_chars stops quietly at the first character that does not fit, so the end is compared too:
  // "117x" is refused rather than read as 117.
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end && !text.empty();
}

std::optional<ProcLock> parse_line(std::string_view line) {
  const std::vector<std::string_view> words = words_of(line);
  // number, type, mode, access, pid, file, start, end
  if (words.size() < 6 || !words[0].ends_with(':') || words[1] == "->") return std::nullopt;
  ProcLock lock;
  lock.type = std::string(words[1]);
  long pid = 0;
  if (!parse_whole(words[4], pid)) return std::nullopt;
  // Zero and negative PIDs, such as -1, leave the field absent; the lock itself is kept.
  if (pid > 0) lock.pid = pid;
  const std::string_view file = words[5];
  const std::size_t first = file.find(':');
  // If the first colon is missing, first + 1 wraps to 0 and this search finds nothing either; both
  // results are checked next.
  const std::size_t second = file.find(':', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  // "00:05:117" gives major 0, minor 5 and inode 117. Only the first two are hexadecimal, so a
  // major of "fd" is 253.
  if (!parse_whole(file.substr(0, first), lock.major, 16) ||
      !parse_whole(file.substr(first + 1, second - first - 1), lock.minor, 16) ||
      !parse_whole(file.substr(second + 1), lock.inode)) {
    return std::nullopt;
  }
  return lock;
}

}  // namespace

std::vector<ProcLock> parse_proc_locks(std::string_view text) {
  std::vector<ProcLock> locks;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a line feed ends the loop here; npos + 1 would wrap to 0 and read the
    // same text again.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (std::optional<ProcLock> lock = parse_line(line)) locks.push_back(std::move(*lock));
  }
  return locks;
}

}  // namespace ports_tool
