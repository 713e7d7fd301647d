/*
 * Checks the exact bytes a one-line progress display writes to a terminal. Each draw starts and
 * ends with a carriage return, so the next one lands on top of it, and whatever the old text
 * leaves over is cleared with spaces or with erase sequences. Screen stands in for the terminal:
 * it records each write and reports whatever width the test has set.
 */
#include "bin/front-end/platform/status_line.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace front_end {
namespace {

// The callbacks capture this, so a Screen must stay where it was built; the loops below go through
// pointers for that reason. The line member comes last because its initializer reads erase, and
// its callbacks use writes and columns.
struct Screen {
  explicit Screen(bool erase_sequences = false) : erase(erase_sequences) {}
  bool erase;
  std::vector<std::string> writes;
  // Empty means the width is unknown, and then text is drawn uncut.
  std::optional<std::size_t> columns;
  StatusLine line{[this](std::string_view text) { writes.emplace_back(text); },
                  [this] { return columns; }, erase};
};

TEST(StatusLine, DrawsOverItselfAndClearsWhatItDrew) {
  Screen spaces;
  Screen erase(true);
  // Both screens get the same calls, so the two lists below differ only in how leftovers are
  // cleared. The 100% line is 40 characters long and "short" is 5, which leaves 35 spaces to
  // write, or a single erase to the end of the line.
  for (Screen* screen : {&spaces, &erase}) {
    screen->line.show("velk-update:   5% (3200 of 65536 bytes)");
    screen->line.show("velk-update: 100% (65536 of 65536 bytes)");
    screen->line.show("short");
    screen->line.remove();
    screen->line.remove();  // nothing shown: nothing written
  }
  // The cursor goes back to the line's start after each draw.
  EXPECT_EQ(spaces.writes, (std::vector<std::string>{
                               "\rvelk-update:   5% (3200 of 65536 bytes)\r",
                               "\rvelk-update: 100% (65536 of 65536 bytes)\r",
                               "\rshort" + std::string(35, ' ') + "\r",
                               "\r     \r",
                           }));
  EXPECT_EQ(erase.writes, (std::vector<std::string>{
                              "\rvelk-update:   5% (3200 of 65536 bytes)\r",
                              "\rvelk-update: 100% (65536 of 65536 bytes)\r",
                              "\rshort\x1b[K\r",
                              "\r\x1b[K",
                          }));
}

TEST(StatusLine, TextWrittenAroundItNeverLandsInside) {
  Screen screen;
  auto record = [&] { screen.writes.push_back("[record]\n"); };
  screen.line.write_around(record);  // nothing shown: the text alone
  screen.line.show("12%");
  // With a line showing, this takes three writes: clear it, let the callback write, then draw the
  // same text again. The callback's text ends in a newline, so the redraw starts on a fresh row.
  screen.line.write_around(record);
  screen.line.remove();
  EXPECT_EQ(screen.writes, (std::vector<std::string>{
                               "[record]\n",
                               "\r12%\r",
                               "\r   \r",
                               "[record]\n",
                               "\r12%\r",
                               "\r   \r",
                           }));
}

// The window is made narrower and wider between draws: every draw and every
// clear fits the width of that moment. A line that no longer fits may have
// been rewrapped onto the rows below: erase sequences take those too.
TEST(StatusLine, FollowsTheWidthFromDrawToDraw) {
  // Text is cut to one column less than the width: 30 columns show 29 characters and 12 show 11.
  Screen spaces;
  Screen erase(true);
  for (Screen* screen : {&spaces, &erase}) {
    screen->columns = 30;
    screen->line.show("velk-update: 40% (6560 of 16384 bytes)");
    // The 29 characters on screen no longer fit in 12 columns. Erasing therefore goes to the end
    // of the screen (J) instead of the line (K), while the spaces version adds nothing, as its 11
    // characters already fill the room.
    screen->columns = 12;
    screen->line.show("velk-update: 41% (6720 of 16384 bytes)");
    screen->columns = 30;
    screen->line.show("velk-update: 42% (6880 of 16384 bytes)");
    // These 16 characters replace 29, so 13 spaces are needed.
    screen->line.show("velk-update: 43%");
    screen->columns = std::nullopt;  // unknown width: as it is
    screen->line.show("velk-update: 44% (7200 of 16384 bytes)");
    // The 38 characters drawn before do not fit in 8 columns: the clear is held to 7 spaces, or
    // reaches the rows below with J.
    screen->columns = 8;
    screen->line.remove();
  }
  EXPECT_EQ(spaces.writes, (std::vector<std::string>{
                               "\rvelk-update: 40% (6560 of 163\r",
                               "\rvelk-update\r",
                               "\rvelk-update: 42% (6880 of 163\r",
                               "\rvelk-update: 43%" + std::string(13, ' ') + "\r",
                               "\rvelk-update: 44% (7200 of 16384 bytes)\r",
                               "\r" + std::string(7, ' ') + "\r",
                           }));
  EXPECT_EQ(erase.writes, (std::vector<std::string>{
                              "\rvelk-update: 40% (6560 of 163\r",
                              "\rvelk-update\x1b[J\r",
                              "\rvelk-update: 42% (6880 of 163\r",
                              "\rvelk-update: 43%\x1b[K\r",
                              "\rvelk-update: 44% (7200 of 16384 bytes)\r",
                              "\r\x1b[J",
                          }));
}

}  // namespace
}  // namespace front_end
