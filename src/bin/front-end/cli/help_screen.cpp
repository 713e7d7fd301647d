/*
 * Builds the help, usage and version texts as strings and leaves the writing to the caller. Both
 * help_screen overloads go through usage_and_sections, which puts the usage line first, then an
 * arguments section when there are positionals, then the options section. append_section lays out
 * both sections from entries that carry their text and their alignment width separately, because
 * escape sequences add bytes that take up no columns on the screen.
 */
#include "bin/front-end/cli/help_screen.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "bin/front-end/cli/style.hpp"

namespace front_end {
namespace {

std::string bracketed(const Positional& positional) {
  std::string out(positional.required ? "<" : "[");
  out += positional.value_name;
  out += positional.required ? ">" : "]";
  return out;
}

struct Entry {
  std::string name;   // as written, possibly styled
  // Kept apart from name.size(), which would also count the escape sequences of a styled name.
  std::size_t width;  // the width that decides the alignment
  std::string_view help;
};

// Help texts start in one column: the widest entry is followed by two spaces.
void append_section(std::string& out, std::string_view heading, const std::vector<Entry>& entries,
                    bool colour) {
  std::size_t widest = 0;
  for (const Entry& entry : entries) widest = std::max(widest, entry.width);
  out += styled(Style::Header, heading, colour);
  out += '\n';
  for (const Entry& entry : entries) {
    out += "  ";
    out += entry.name;
    // The subtraction cannot wrap, since widest is at least as large as each entry's width. With
    // widths 6 and 13, the first entry gets 13 - 6 + 2 = 9 spaces and the second gets 2.
    out.append(widest - entry.width + 2, ' ');
    out += entry.help;
    out += '\n';
  }
}

std::string usage_and_sections(std::string_view name, std::string_view arguments,
                               std::span<const Positional> positionals, std::span<const Flag> flags,
                               bool colour) {
  std::string out = usage_line(name, arguments, colour);
  out += "\n\n";
  if (!positionals.empty()) {
    std::vector<Entry> entries;
    for (const Positional& positional : positionals) {
      std::string entry_name = bracketed(positional);
      // Read before the move below, after which the size of entry_name can no longer be relied on.
      const std::size_t width = entry_name.size();
      entries.push_back({std::move(entry_name), width, positional.help});
    }
    append_section(out, "Arguments:", entries, colour);
    out += '\n';
  }
  out += options_section(flags, colour);
  return out;
}

}  // namespace

std::string usage_arguments(std::span<const Positional> positionals) {
  std::string out;
  for (const Positional& positional : positionals) {
    if (!out.empty()) out += ' ';
    out += bracketed(positional);
  }
  return out;
}

std::string joined_usage_arguments(std::span<const Positional> positionals) {
  std::string out = "<";
  for (const Positional& positional : positionals) {
    // A size of 1 means that just the opening bracket is there, so no bar goes before the first
    // name.
    if (out.size() > 1) out += '|';
    out += positional.value_name;
  }
  out += '>';
  return out;
}

std::string usage_line(std::string_view name, std::string_view arguments, bool colour) {
  std::string out = styled(Style::Header, "Usage:", colour);
  out += ' ';
  out += styled(Style::Literal, name, colour);
  if (!arguments.empty()) {
    out += ' ';
    out += arguments;
  }
  return out;
}

// Derives the usage arguments from the positionals themselves, so the usage line and the arguments
// section name the same ones.
std::string help_screen(std::string_view name, std::span<const Positional> positionals,
                        std::span<const Flag> flags, bool colour) {
  return usage_and_sections(name, usage_arguments(positionals), positionals, flags, colour);
}

// The parameter usage_arguments hides the function of the same name in here, so the caller's text
// goes on the usage line as given.
std::string help_screen(std::string_view about, std::string_view name,
                        std::string_view usage_arguments, std::span<const Positional> positionals,
                        std::span<const Flag> flags, bool colour) {
  std::string out(about);
  out += "\n\n";
  out += usage_and_sections(name, usage_arguments, positionals, flags, colour);
  return out;
}

std::string options_section(std::span<const Flag> flags, bool colour) {
  // A flag's width counts only its long form and value; the short form and
  // its comma, or as many spaces, sit in front of every flag alike.
  std::vector<Entry> options;
  for (const Flag& flag : flags) {
    const std::string long_form = "--" + std::string(flag.long_name);
    // Four spaces take the place of a short form such as "-j, ", which keeps the long forms in one
    // column.
    std::string entry_name = "    ";
    if (flag.short_name != '\0') {
      entry_name = styled(Style::Literal, std::string{'-', flag.short_name}, colour) + ", ";
    }
    entry_name += styled(Style::Literal, long_form, colour);
    // Measured on the unstyled text: "--jobs" with the value name "N" gives 6 + 4 = 10, the 4
    // being " <N>".
    std::size_t width = long_form.size();
    if (!flag.value_name.empty()) {
      const std::string value = " <" + std::string(flag.value_name) + ">";
      entry_name += value;
      width += value.size();
    }
    options.push_back({std::move(entry_name), width, flag.help});
  }
  std::string out;
  append_section(out, "Options:", options, colour);
  return out;
}

std::string version_line(std::string_view command) {
  std::string out(command);
  out += ' ';
  out += kCommandVersion;
  out += '\n';
  return out;
}

}  // namespace front_end
