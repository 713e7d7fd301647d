#include "bin/update-tool/log/log_output.hpp"

#include <chrono>
#include <mutex>
#include <utility>

#include "base/utf8.hpp"
#include "bin/front-end/platform/os_strings.hpp"
#include "bin/front-end/platform/status_line.hpp"
#include "bin/front-end/platform/terminal.hpp"
#include "bin/update-tool/log/log_filter.hpp"
#include "bin/update-tool/log/log_filter_text.hpp"
#include "bin/update-tool/log/log_line.hpp"
#include "bin/update-tool/log/log_style.hpp"

namespace update_tool {

using velk_update::is_valid_utf8;
using velk_update::log::Level;

namespace {

class LogOutput final : public velk_update::log::Logger {
 public:
  LogOutput(LogFilter filter, LineColour colour, TextSink sink)
      : filter_(std::move(filter)), colour_(colour), sink_(std::move(sink)) {}

  bool enabled(Level level, std::string_view target) const override {
    return filter_.enabled(level, target);
  }

  void write(Level level, std::string_view target, std::string_view message) override {
    // Logging never fails the program: a line that cannot be built or
    // written is dropped.
    try {
      if (!filter_.admits(level, target, message)) return;
      const auto now = std::chrono::system_clock::now();
      std::lock_guard lock(mutex_);
      line_.clear();
      append_log_line(line_, level, target, message, now, colour_ != LineColour::Plain);
      sink_(line_);
    } catch (...) {
    }
  }

 private:
  const LogFilter filter_;
  // With ConsoleAttributes the sink turns the sequences into text attributes.
  const LineColour colour_;
  const TextSink sink_;
  std::mutex mutex_;
  std::string line_;  // reused, so a record costs no allocation once warm
};

// A filter variable that is not valid text counts as unset.
std::optional<std::string> filter_text(const EnvLookup& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

LogOutputSetup make_log_output(const EnvLookup& env, const StderrFacts& stderr_facts, TextSink sink,
                               TextSink attribute_sink) {
  LogFilter filter;
  std::string warnings;
  if (auto spec = filter_text(env, kLogFilterVariable)) parse_log_spec(*spec, filter, warnings);
  parse_log_spec(filter_text(env, kLogVariable).value_or("warn"), filter, warnings);
  filter.finish();
  if (!warnings.empty()) sink(warnings);

  const std::optional<std::string> style_text = env(kLogStyleVariable);
  const LogStyle style = parse_log_style(style_text);
  const std::optional<std::string> term = env("TERM");
  ColourFacts facts{
      .stderr_terminal = stderr_facts.is_terminal,
      // Asked whatever the decision, so the console is set up the same way
      // for every run, coloured or not.
      .ansi_accepted = stderr_facts.enable_ansi(),
      .term = term,
      .no_color = env("NO_COLOR").has_value(),
  };
  LineColour colour = decide_line_colour(style, facts);
  if (colour == LineColour::ConsoleAttributes) {
    if (attribute_sink) {
      sink = std::move(attribute_sink);
    } else {
      colour = LineColour::Plain;
    }
  }

  const velk_update::log::LevelFilter max_level = filter.max_level();
  return {std::make_unique<LogOutput>(std::move(filter), colour, std::move(sink)), max_level};
}

void install_log_output() {
  const EnvLookup env = [](const char* name) { return front_end::environment_variable(name); };
  StderrFacts facts{
      .is_terminal = front_end::is_terminal(front_end::Stream::Err),
      .enable_ansi = [] { return front_end::enable_ansi_styles(front_end::Stream::Err); },
  };
  // A progress line on the terminal steps aside for every line written.
  front_end::StatusLine& status = front_end::standard_error_status_line();
  LogOutputSetup setup = make_log_output(
      env, facts,
      [&status](std::string_view text) {
        status.write_around([text] { (void)front_end::write_whole(front_end::Stream::Err, text); });
      },
      [&status](std::string_view text) {
        status.write_around([text] {
          (void)front_end::write_with_console_attributes(front_end::Stream::Err, text);
        });
      });
  velk_update::log::install(std::move(setup.logger), setup.max_level);
}

}  // namespace update_tool
