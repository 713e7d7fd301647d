/*
 * Formats one log record as text appended to the caller's string: a bracketed head with time,
 * level and target, then the message. Colour is decided per piece, so with colour off the same
 * text comes out without any escape sequences.
 */
#include "bin/update-tool/log/log_line.hpp"

#include <iterator>

#include <fmt/format.h>

namespace update_tool {

using velk_update::log::Level;

namespace {

constexpr std::string_view kBracketColour = "38;5;8";

// Names are padded to five characters so that what follows lines up from record to record.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN ";
    case Level::Info: return "INFO ";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?????";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "31";
    case Level::Warn: return "33";
    case Level::Info: return "32";
    case Level::Debug: return "34";
    case Level::Trace: return "36";
  }
  return "0";
}

// Writes one terminal style sequence: escape, "[", the parameters, "m".
void append_sgr(std::string& out, std::string_view parameters) {
  out += "\x1b[";
  out += parameters;
  out += 'm';
}

// Every sequence on its own, starting from a reset, so a piece looks the same
// whatever the terminal's state before it.
void append_coloured(std::string& out, std::string_view text, std::string_view colour, bool bold,
                     bool enabled) {
  if (!enabled) {
    out += text;
    return;
  }
  // Bold comes after the reset, which would otherwise clear it; the closing reset keeps the style
  // from spreading into the uncoloured text that follows.
  append_sgr(out, "0");
  if (bold) append_sgr(out, "1");
  append_sgr(out, colour);
  out += text;
  append_sgr(out, "0");
}

}  // namespace

void append_log_time(std::string& out, std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounding down rather than towards zero keeps the time of day non-negative, even for moments
  // before the clock's epoch. The fraction is padded to six digits, so 5 ms prints as ".005000".
  const auto micros = floor<microseconds>(when);
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss time{micros - day};
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                 static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                 static_cast<unsigned>(date.day()), time.hours().count(), time.minutes().count(),
                 time.seconds().count(), time.subseconds().count());
}

void append_log_line(std::string& out, Level level, std::string_view target,
                     std::string_view message, std::chrono::system_clock::time_point when,
                     bool colour) {
  append_coloured(out, "[", kBracketColour, false, colour);
  append_log_time(out, when);
  out += ' ';
  append_coloured(out, level_name(level), level_colour(level), level == Level::Error, colour);
  // An empty target drops its leading space too, so the bracket closes right after the level.
  if (!target.empty()) {
    out += ' ';
    out += target;
  }
  append_coloured(out, "]", kBracketColour, false, colour);
  out += ' ';
  // Indents continuation lines by four spaces: "a\nb" becomes "a\n    b\n". A message that ends in
  // a line feed therefore leaves a last line holding only the indent.
  for (std::size_t start = 0;;) {
    const std::size_t end = message.find('\n', start);
    if (end == std::string_view::npos) {
      out += message.substr(start);
      break;
    }
    out += message.substr(start, end + 1 - start);
    out += "    ";
    start = end + 1;
  }
  out += '\n';
}

}  // namespace update_tool
