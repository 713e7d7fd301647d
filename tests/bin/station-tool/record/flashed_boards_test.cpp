// The boards a record says hold an image: its done lines of that image, by
// serial number as the record writes it, whatever else the file holds.
#include "bin/station-tool/record/flashed_boards.hpp"
#include "bin/station-tool/record/csv_field.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "bin/station-tool/record/record_line.hpp"
#include "bin/station-tool/screen/shown_text.hpp"

namespace station_tool {
namespace {

const std::string kSha(64, 'a');
const std::string kOther(64, 'b');

std::string line(const std::string& time, const std::string& serial, const std::string& sha,
                 const std::string& outcome) {
  return time + ",/dev/ttyACM0," + csv_field(serial) + ",\"dir,1/fw.bin\",64," + sha + "," +
         outcome + ",,4.748,A1\n";
}

TEST(FlashedBoards, DoneLinesOfThisImageBySerialNumber) {
  const std::string record =
      std::string(kRecordHeader) + line("2026-12-16T08:00:00.000Z", "0001", kSha, "done") +
      line("2026-12-16T08:01:00.000Z", "0002", kOther, "done") +  // another image
      line("2026-12-16T08:02:00.000Z", "0003", kSha, "failed") +
      line("2026-12-16T08:03:00.000Z", "0003", kSha, "interrupted") +
      line("2026-12-16T08:04:00.000Z", "", kSha, "done") +  // no serial number
      // Neutralised in the record: a formula's quote, a control escaped.
      line("2026-12-16T08:05:00.000Z", "=1+1", kSha, "done") +
      line("2026-12-16T08:06:00.000Z", "x\ty,\"z\"", kSha, "done") +
      line("2026-12-16T08:07:00.000Z", "0001", kSha, "done");  // done again: the last counts
  const FlashedBoards boards = FlashedBoards::from_record(record, kSha);
  EXPECT_EQ(boards.ignored(), 0u);
  EXPECT_EQ(boards.flashed_at("0001"), "2026-12-16T08:07:00.000Z");
  EXPECT_EQ(boards.flashed_at("0002"), std::nullopt);
  EXPECT_EQ(boards.flashed_at("0003"), std::nullopt);
  EXPECT_EQ(boards.flashed_at("=1+1"), "2026-12-16T08:05:00.000Z");
  EXPECT_EQ(boards.flashed_at("x\ty,\"z\""), "2026-12-16T08:06:00.000Z");
  // As the record has them: the formula's quote inside quotes, the tab
  // escaped, quotes doubled.
  const FlashedBoards written = FlashedBoards::from_record(
      "2026-12-16T08:05:00.000Z,/dev/ttyACM0,\"'=1+1\",fw.bin,64," + kSha + ",done,,4.748,A1\n" +
          "2026-12-16T08:06:00.000Z,/dev/ttyACM0,\"x\\u{9}y,\"\"z\"\"\",fw.bin,64," + kSha +
          ",done,,4.748,A1\n",
      kSha);
  EXPECT_EQ(written.flashed_at("=1+1"), "2026-12-16T08:05:00.000Z");
  EXPECT_EQ(written.flashed_at("x\ty,\"z\""), "2026-12-16T08:06:00.000Z");
  EXPECT_EQ(written.flashed_at("'=1+1"), std::nullopt);
  // No board is known by an empty serial number, nor by none.
  EXPECT_EQ(boards.flashed_at(""), std::nullopt);
  EXPECT_EQ(boards.flashed_at(std::nullopt), std::nullopt);
}

TEST(FlashedBoards, TornAndForeignLinesAreCountedAndIgnored) {
  const std::string good = line("2026-12-16T08:00:00.000Z", "0001", kSha, "done");
  const std::string record =
      std::string(kRecordHeader) + "this is no record line\n" +
      line("2026-12-16T08:00:00.000Z", "0009", kSha, "done").substr(10) +  // time cut
      "2026-12-16T08:00:00.000Z,/dev/ttyACM0,0008,fw.bin,64," + kSha + ",done,,4.748\n" +  // 9
      "2026-12-16T08:00:00.000Z,/dev/ttyACM0,\"0007,fw.bin,64," + kSha + ",done,,4.748,A\n" +
      // A time that would reach the screen with an escape in it.
      "2026-12-16T08:00:00.0\x1b[Z,/dev/ttyACM0,0006,fw.bin,64," + kSha + ",done,,4.748,A\n" +
      good + "\n" + good.substr(0, good.size() - 5);  // a crash during the last write
  const FlashedBoards boards = FlashedBoards::from_record(record, kSha);
  EXPECT_EQ(boards.ignored(), 7u);
  EXPECT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards.flashed_at("0001"), "2026-12-16T08:00:00.000Z");
}

TEST(FlashedBoards, BoardsOfTheSessionAreAdded) {
  FlashedBoards boards = FlashedBoards::from_record(kRecordHeader, kSha);
  boards.add("=0004", "2026-12-18T10:00:00.000Z");
  boards.add(std::nullopt, "2026-12-18T10:00:00.000Z");
  EXPECT_EQ(boards.flashed_at("=0004"), "2026-12-18T10:00:00.000Z");
  EXPECT_EQ(boards.size(), 1u);
}

}  // namespace
}  // namespace station_tool
