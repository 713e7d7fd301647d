#include "bin/front-end/platform/status_line.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace update_tool {
namespace {

struct Screen {
  std::vector<std::string> writes;
  std::optional<std::size_t> columns;
  StatusLine line{[this](std::string_view text) { writes.emplace_back(text); },
                  [this] { return columns; }};
};

TEST(StatusLine, DrawsOverItselfAndClearsWhatItDrew) {
  Screen screen;
  screen.line.show("velk-update:   5% (3200 of 65536 bytes)");
  screen.line.show("velk-update: 100% (65536 of 65536 bytes)");
  // Spaces over the tail of a longer text.
  screen.line.show("short");
  screen.line.remove();
  screen.line.remove();  // nothing shown: nothing written
  EXPECT_EQ(screen.writes, (std::vector<std::string>{
                               "\rvelk-update:   5% (3200 of 65536 bytes)",
                               "\rvelk-update: 100% (65536 of 65536 bytes)",
                               "\rshort" + std::string(35, ' '),
                               "\r     \r",
                           }));
}

TEST(StatusLine, TextWrittenAroundItNeverLandsInside) {
  Screen screen;
  auto record = [&] { screen.writes.push_back("[record]\n"); };
  screen.line.write_around(record);  // nothing shown: the text alone
  screen.line.show("12%");
  screen.line.write_around(record);
  screen.line.remove();
  EXPECT_EQ(screen.writes, (std::vector<std::string>{
                               "[record]\n",
                               "\r12%",
                               "\r   \r",
                               "[record]\n",
                               "12%",
                               "\r   \r",
                           }));
}

TEST(StatusLine, KeepsOutOfTheLastColumn) {
  Screen screen;
  screen.columns = 8;
  screen.line.show("velk-update: 40%");
  screen.columns = std::nullopt;  // unknown width: as it is
  screen.line.show("velk-update: 40%");
  EXPECT_EQ(screen.writes, (std::vector<std::string>{"\rvelk-up", "\rvelk-update: 40%"}));
}

}  // namespace
}  // namespace update_tool
