// The station's JSON events against the members and types docs/json.md
// gives each event (docs/json-members.txt), with and without a serial number
// and a holder.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "bin/station-tool/screen/event_text.hpp"
#include "support/json_members.hpp"
#include "support/json_value.hpp"

namespace station_tool {
namespace {

using namespace std::chrono_literals;
using velk_update::testing::contract_mismatch;
using velk_update::testing::JsonValue;
using velk_update::testing::parse_json;
using velk_update::testing::read_json_contract;

// Milliseconds since the Unix epoch, 2026-12-17T09:33:20.123Z in UTC. Being fixed, it gives the
// same JSON on each run.
const std::chrono::system_clock::time_point kWhen{1'797'500'000'123ms};

TEST(EventJsonContract, EveryEventAsDocumented) {
  const auto contract = read_json_contract(VELK_JSON_MEMBERS);
  // Fatal, since the contract is dereferenced in each check below.
  ASSERT_TRUE(contract.has_value());
  // The kinds are written out by hand, so a new one is checked only once it is added here.
  for (const EventKind kind : {EventKind::Plugged, EventKind::Held, EventKind::NoAccess,
                               EventKind::Started, EventKind::Done, EventKind::Failed,
                               EventKind::Interrupted, EventKind::Skipped, EventKind::Unplugged}) {
    // The fields are positional. The first event fills them all, the second has an empty serial
    // number and the flag for unseen processes set, and the third has no serial number, which
    // event_json writes as null.
    for (const StationEvent& event :
         {StationEvent{kind, "/dev/ttyACM0", "0001", 812, 4748ms, "TransportError(x)", false,
                       "mallory", "crw-rw---- root:dialout", "A1", "1-1.3",
                       "2026-12-16T08:00:00.000Z"},
          StationEvent{kind, "COM3", "", std::nullopt, 12ms, "", true, ""},
          StationEvent{kind, "COM4", std::nullopt, std::nullopt, 12ms, ""}}) {
      const std::string line = event_json(event, kWhen);
      const std::optional<JsonValue> json = parse_json(line);
      ASSERT_TRUE(json.has_value()) << line;
      EXPECT_EQ((*json)["event"].string(), event_name(kind));
      // Each kind has its own contract entry, found by the event's name; an empty result means no
      // mismatch.
      EXPECT_EQ(contract_mismatch(*contract, "velk-station " + event_name(kind), *json), "")
          << line;
    }
  }
  for (const std::optional<RecordTrouble>& trouble :
       {std::optional<RecordTrouble>(), std::optional<RecordTrouble>({"no space", 1})}) {
    // One failed and one interrupted, so the JSON's "failed" is 2. Only with a trouble are
    // "record_error" and "unwritten" written.
    const std::string totals = totals_json({5, 1, 0, 1, 2, 3}, kWhen, trouble);
    const std::optional<JsonValue> json = parse_json(totals);
    ASSERT_TRUE(json.has_value()) << totals;
    EXPECT_EQ(contract_mismatch(*contract, "velk-station totals", *json), "") << totals;
  }
  // The first has no options set, so 0 jobs and the empty optionals become null; the second sets
  // each one.
  for (const SessionFacts& facts :
       {SessionFacts{
            {"fw.bin", 3, "ab"}, "0.1.1", 0, std::nullopt, false, std::nullopt, std::nullopt},
        SessionFacts{{"fw.bin", 3, "ab"}, "0.1.1", 4, 50u, true, "r.csv", "s.txt"}}) {
    const std::string start = start_json(facts, kWhen);
    const std::optional<JsonValue> json = parse_json(start);
    ASSERT_TRUE(json.has_value()) << start;
    EXPECT_EQ(contract_mismatch(*contract, "velk-station start", *json), "") << start;
    // The nested objects have contract entries of their own and are compared separately.
    EXPECT_EQ(contract_mismatch(*contract, "velk-station start firmware", (*json)["firmware"]), "")
        << start;
    EXPECT_EQ(contract_mismatch(*contract, "velk-station start options", (*json)["options"]), "")
        << start;
  }
}

}  // namespace
}  // namespace station_tool
