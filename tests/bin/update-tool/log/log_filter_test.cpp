/*
 * Checks how the two filter variables, VELK_LOG and LOG, decide which log records are written. The
 * main test is parameterized: for each row it sets the environment, starts a captured log,
 * compares the warnings from parsing, then sends a fixed list of records and notes the indices
 * that produced a write. The remaining tests look at an invalid pattern, at how directives are
 * replaced and ordered, and at the level words on their own. Warnings and records land in the same
 * list of writes, so the checks depend on their order and count.
 */
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bin/update-tool/log/log_filter.hpp"
#include "bin/update-tool/log/log_filter_text.hpp"
#include "bin/update-tool/log/log_test_support.hpp"

namespace update_tool {
namespace {

using testing_support::capture_log;
using testing_support::Environment;
using velk_update::log::Level;
using velk_update::log::LevelFilter;

constexpr std::string_view kTool = "update_tool";
constexpr std::string_view kUpdate = "velk_update";
// velk_update is a byte prefix of this target, so a directive for velk_update also covers it
// unless a longer name matches.
constexpr std::string_view kByteMode = "velk_update::byte_mode";

// The views must point to text that outlives the table; the string literals used here do.
struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

// Every record the program writes, one of each.
const std::vector<Record> kProgramRecords = {
    /* 0 */ {Level::Info, kTool, "Reading binary"},
    /* 1 */ {Level::Info, kTool, "Opening serial port"},
    /* 2 */
    {Level::Error, kTool, "Error during update process:\nDataError(McuError(InvalidCommand))"},
    /* 3 */ {Level::Info, kUpdate, "Erasing update region"},
    /* 4 */ {Level::Info, kUpdate, "Writing update"},
    /* 5 */ {Level::Info, kUpdate, "Requesting firmware update at next shutdown"},
    /* 6 */ {Level::Debug, kByteMode, "Opening port /dev/ttyACM0"},
    /* 7 */ {Level::Trace, kByteMode, "Discarding 2 bytes of garbage: [62, 32]"},
    /* 8 */ {Level::Debug, kByteMode, "Sending command LPMCU(EraseSwap)"},
    /* 9 */ {Level::Trace, kByteMode, "Sending command bytes: [1, 6, 0, 0, 1, 0, 0, 0, 1]"},
    /* 10 */ {Level::Debug, kByteMode, "Reading response to command"},
    /* 11 */ {Level::Trace, kByteMode, "Received header bytes: [1, 6, 0, 0, 0, 0, 0, 0]"},
    /* 12 */ {Level::Debug, kByteMode, "Reading 4 bytes of response data"},
    /* 13 */ {Level::Debug, kByteMode, "Discarding 4 bytes of response data"},
    /* 14 */ {Level::Error, kByteMode, "Error exiting byte mode: TransportError(Timeout)"},
};

// These lists hold positions in kProgramRecords, so inserting or moving a record there means
// renumbering them and the lists written in the rows.
const std::vector<int> kErrors = {2, 14};
// Records at Info or Error, whatever their target.
const std::vector<int> kInfo = {0, 1, 2, 3, 4, 5, 14};
// Targets beginning with velk_update, at Debug or more severe: the Trace records 7, 9 and 11 are
// out, and so is the tool's own error, 2.
const std::vector<int> kUpdateDebug = {3, 4, 5, 6, 8, 10, 12, 13, 14};
const std::vector<int> kAll = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// One row: the contents of the variables, then what is expected of the setup and of the records.
// nullopt leaves a variable unset, which differs from setting it to the empty string.
struct FilterCase {
  const char* name;
  std::optional<std::string> velk_log;  // the standard filter variable
  std::optional<std::string> log;       // "LOG"
  std::vector<int> shown;               // indices into kProgramRecords
  // The most verbose level among the directives, even if the directive that has it matches no
  // record: LOG=3 names a target "3" at Trace, so this is Trace while nothing is shown.
  LevelFilter max_level;
  // Complete text of the one write expected at setup, with the lines of both variables joined;
  // empty means no write.
  std::string warnings;
};

// GoogleTest finds this overload by argument-dependent lookup and shows a parameter by its name
// instead of dumping its bytes.
void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.name;
}

// How the variables combine, as the rows show: a directive in LOG replaces one of the same name
// from VELK_LOG, and the others stay. VELK_LOG=info with LOG=velk_update=debug therefore keeps
// Info for the tool and shows Debug for velk_update. Patterns are not merged: with LOG=warn, the
// pattern Opening from VELK_LOG is gone. With neither variable set the maximum is Warn; with a
// variable set but no directive gained from it, the maximum is Error.
class FilterFromEnvironment : public testing::TestWithParam<FilterCase> {};

// The setup is checked first, because the records sent afterwards add to the same list of writes.
TEST_P(FilterFromEnvironment, ShowsExactlyTheExpectedRecords) {
  const FilterCase& c = GetParam();
  Environment env;
  // A nullopt adds no entry, so the row tests an unset variable and not an empty one.
  if (c.velk_log) env["VELK_LOG"] = *c.velk_log;
  if (c.log) env["LOG"] = *c.log;
  auto log = capture_log(env);

  EXPECT_EQ(log->setup.max_level, c.max_level);
  if (c.warnings.empty()) {
    EXPECT_THAT(log->writes, testing::IsEmpty());
  } else {
    // One element even when both variables have a bad item: their warnings arrive in a single
    // write.
    EXPECT_THAT(log->writes, testing::ElementsAre(c.warnings));
  }

  std::vector<int> shown;
  for (int i = 0; i < static_cast<int>(kProgramRecords.size()); ++i) {
    const Record& r = kProgramRecords[static_cast<std::size_t>(i)];
    // Warnings may already be in the list, so a record counts as shown when the list grows, not
    // when it is non-empty. In the row too_many_slashes the count starts at 1 and record 2 raises
    // it to 2.
    const std::size_t before = log->writes.size();
    log->record(r.level, r.target, r.message);
    if (log->writes.size() != before) shown.push_back(i);
  }
  EXPECT_EQ(shown, c.shown);
}

// A specification is a comma-separated list of directives, optionally followed by '/' and a
// pattern. Items and levels are trimmed but a name is not, so "velk_update = debug" names a target
// ending in a space, which matches no record yet raises the maximum to Debug. The longest matching
// name wins: velk_update=info with velk_update::byte_mode=off shows 3, 4 and 5 and hides error 14.
// A second '/' discards the whole specification, whereas a bad level discards just its item. Row
// names become test names, so they must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Specifications, FilterFromEnvironment,
    testing::Values(
        FilterCase{"default_is_warn", std::nullopt, std::nullopt, kErrors, LevelFilter::Warn, ""},
        FilterCase{"info", std::nullopt, "info", kInfo, LevelFilter::Info, ""},
        FilterCase{"log_debug_replaces_standard_trace",
                   "trace",
                   "debug",
                   {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 13, 14},
                   LevelFilter::Debug,
                   ""},
        FilterCase{"off_shows_nothing", std::nullopt, "off", {}, LevelFilter::Off, ""},
        FilterCase{"empty_log_falls_back_to_errors", std::nullopt, "", kErrors, LevelFilter::Error,
                   ""},
        FilterCase{"empty_log_keeps_standard_global", "trace", "", kAll, LevelFilter::Trace, ""},
        FilterCase{"only_velk_update_drops_tool_error", std::nullopt, "velk_update=debug",
                   kUpdateDebug, LevelFilter::Debug, ""},
        FilterCase{"standard_global_survives_named_log",
                   "info",
                   "velk_update=debug",
                   {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 13, 14},
                   LevelFilter::Debug,
                   ""},
        FilterCase{"byte_mode_trace_plus_global_warn",
                   std::nullopt,
                   "velk_update::byte_mode=trace,warn",
                   {2, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                   LevelFilter::Trace,
                   ""},
        FilterCase{"longest_prefix_wins",
                   std::nullopt,
                   "velk_update=info,velk_update::byte_mode=off",
                   {3, 4, 5},
                   LevelFilter::Info,
                   ""},
        FilterCase{"prefix_is_bytes_not_path", std::nullopt, "velk=debug", kUpdateDebug,
                   LevelFilter::Debug, ""},
        FilterCase{"bare_target_is_trace",
                   std::nullopt,
                   "velk_update",
                   {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                   LevelFilter::Trace,
                   ""},
        FilterCase{"target_and_empty_level_is_trace",
                   std::nullopt,
                   "velk_update= ",
                   {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                   LevelFilter::Trace,
                   ""},
        FilterCase{"level_words_in_any_case",
                   std::nullopt,
                   "INFO,velk_update::byte_mode=DeBuG",
                   {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 13, 14},
                   LevelFilter::Debug,
                   ""},
        FilterCase{"items_trimmed_name_not", std::nullopt, " info , velk_update = debug ,,", kInfo,
                   LevelFilter::Debug, ""},
        FilterCase{"number_is_a_target_not_a_level", std::nullopt, "3", {}, LevelFilter::Trace, ""},
        FilterCase{
            "pattern_matches_anywhere", std::nullopt, "info/Writing", {4}, LevelFilter::Info, ""},
        FilterCase{"pattern_is_a_regex",
                   std::nullopt,
                   "trace/^Re(ad|quest)ing",
                   {0, 5, 10, 12},
                   LevelFilter::Trace,
                   ""},
        FilterCase{
            "pattern_without_directives", std::nullopt, "/Writing", {}, LevelFilter::Error, ""},
        FilterCase{"empty_pattern_matches_all", std::nullopt, "info/", kInfo, LevelFilter::Info,
                   ""},
        FilterCase{"only_log_pattern_remains",
                   "velk_update=trace/Opening",
                   "warn",
                   {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                   LevelFilter::Trace,
                   ""},
        FilterCase{"too_many_slashes", std::nullopt, "info/Writing/update", kErrors,
                   LevelFilter::Error,
                   "warning: invalid logging spec 'info/Writing/update', ignoring it (too many "
                   "'/'s)\n"},
        FilterCase{"too_many_slashes_drops_standard_pattern",
                   "debug/Writing",
                   "a/b/c",
                   {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 13, 14},
                   LevelFilter::Debug,
                   "warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)\n"},
        FilterCase{"invalid_level_word", std::nullopt, "velk_update=loud", kErrors,
                   LevelFilter::Error, "warning: invalid logging spec 'loud', ignoring it\n"},
        FilterCase{"invalid_level_word_trimmed_in_warning", std::nullopt, "info,velk_update= 5 ",
                   kInfo, LevelFilter::Info, "warning: invalid logging spec '5', ignoring it\n"},
        FilterCase{"two_equals_quotes_item", std::nullopt, " velk_update=debug=x ,info", kInfo,
                   LevelFilter::Info,
                   "warning: invalid logging spec 'velk_update=debug=x', ignoring it\n"},
        FilterCase{"warnings_of_both_variables", "x=y", "a=b=c", kErrors, LevelFilter::Error,
                   "warning: invalid logging spec 'y', ignoring it\n"
                   "warning: invalid logging spec 'a=b=c', ignoring it\n"},
        FilterCase{"log_not_valid_text_counts_as_unset", std::nullopt, "info\xff", kErrors,
                   LevelFilter::Warn, ""}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// The reason is the regex engine's own text, which differs between builds.
TEST(LogFilter, InvalidPatternIsDroppedWithTheEnginesReason) {
  // The unclosed group makes the pattern invalid, while the directive before the '/' is still
  // good.
  auto log = capture_log({{"LOG", "info/(Writing"}});
  // ASSERT, because the next line reads the first element.
  ASSERT_EQ(log->writes.size(), 1u);
  const std::string warning = log->writes[0];
  EXPECT_THAT(warning, testing::StartsWith("warning: invalid regex filter - "));
  // The compared literal is the prefix plus a newline, so a longer warning means that some reason
  // is present.
  EXPECT_GT(warning.size(), std::string_view("warning: invalid regex filter - \n").size());
  // The first newline has to be the last byte, so the reason, whatever its wording, is kept to one
  // line.
  EXPECT_EQ(warning.find('\n'), warning.size() - 1);

  // Drops the warning so that the next count covers just the record.
  log->writes.clear();
  // This message does not contain "Writing", so a pattern still in force would hide it.
  log->record(Level::Info, kTool, "Reading binary");
  EXPECT_EQ(log->writes.size(), 1u) << "the directives stay, only the pattern goes";
}

TEST(LogFilter, SameNameReplacesEarlierDirectiveInPlace) {
  LogFilter filter;
  std::string warnings;
  parse_log_spec("velk_update=trace,update_tool=info,warn", filter, warnings);
  // velk_update and the unnamed directive already exist, so their levels change from Trace to
  // Error and from Warn to Off; update_tool keeps Info and the count stays at 3.
  parse_log_spec("velk_update=error,off", filter, warnings);
  // Called once, after both specifications and before the directives are read or records are
  // tested.
  filter.finish();
  EXPECT_EQ(warnings, "");
  ASSERT_EQ(filter.directives().size(), 3u);
  // The unnamed directive was given last but is expected first. The two names are equally long, 11
  // bytes, and keep the order in which they first appeared; alphabetical sorting would swap them.
  EXPECT_EQ(filter.directives()[0].name, std::nullopt);
  EXPECT_EQ(filter.directives()[0].level, LevelFilter::Off);
  EXPECT_EQ(filter.directives()[1].name, "velk_update");
  EXPECT_EQ(filter.directives()[1].level, LevelFilter::Error);
  EXPECT_EQ(filter.directives()[2].name, "update_tool");
  // The most verbose of Off, Error and Info; the replaced Trace no longer counts.
  EXPECT_EQ(filter.max_level(), LevelFilter::Info);
  // byte_mode has no directive of its own here, so velk_update=error applies by prefix: Error
  // passes, Warn does not.
  EXPECT_TRUE(filter.enabled(Level::Error, "velk_update::byte_mode"));
  EXPECT_FALSE(filter.enabled(Level::Warn, "velk_update::byte_mode"));
  // No name matches "other", so the unnamed Off decides.
  EXPECT_FALSE(filter.enabled(Level::Error, "other"));
}

// Case is ignored but the whole word has to match. Spaces are not trimmed at this level, so "
// info" is refused here although the row items_trimmed_name_not accepts it inside a specification.
TEST(LogFilter, LevelWords) {
  EXPECT_EQ(parse_level_word("OFF"), LevelFilter::Off);
  EXPECT_EQ(parse_level_word("Error"), LevelFilter::Error);
  EXPECT_EQ(parse_level_word("wArN"), LevelFilter::Warn);
  EXPECT_EQ(parse_level_word("trace"), LevelFilter::Trace);
  EXPECT_EQ(parse_level_word("warning"), std::nullopt);
  EXPECT_EQ(parse_level_word("2"), std::nullopt);
  EXPECT_EQ(parse_level_word(" info"), std::nullopt);
  // An empty word is no level by itself; that "velk_update= " means Trace is decided where the
  // directive is parsed.
  EXPECT_EQ(parse_level_word(""), std::nullopt);
}

}  // namespace
}  // namespace update_tool
