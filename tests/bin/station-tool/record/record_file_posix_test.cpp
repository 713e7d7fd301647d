// The record file under faults: a write cut short or refused, a flush that
// fails, a read-only file system, a name rotated away, and a tmpfs that
// really fills up. Each line is in the file whole or not at all, and a line
// refused goes in whole once the fault is gone.
#include "bin/station-tool/record/record_file.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bin/station-tool/record/record_line.hpp"
#include "bin/station-tool/screen/io_error_words.hpp"
#include "support/scratch_dir.hpp"

namespace station_tool {
namespace {

using velk_update::IoError;
using velk_update::testing::ScratchDir;
namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::string kHeader(kRecordHeader);

std::string line(int n) {
  return "2026-12-18T07:19:14.378Z,/dev/ttyACM" + std::to_string(n) + ",000" + std::to_string(n) +
         ",fw.bin,65536," + std::string(64, 'a') + ",done,,4.748\n";
}

TEST(RecordFile, AFailedAppendLeavesNoPartOfItsLine) {
  struct Case {
    std::string name;
    // The fault for the `call`th write of an append (from 0); none: nullopt.
    std::function<std::optional<IoError>(int call, std::string_view& bytes)> write;
    std::optional<IoError> flush;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"short write of 7 bytes, then a full disk",
       [](int call, std::string_view& bytes) -> std::optional<IoError> {
         if (call == 0) {
           bytes = bytes.substr(0, 7);
           return std::nullopt;
         }
         return IoError::from_os(ENOSPC);
       },
       std::nullopt, "no space left on the device"},
      {"full disk", [](int, std::string_view&) { return std::optional(IoError::from_os(ENOSPC)); },
       std::nullopt, "no space left on the device"},
      {"read-only file system",
       [](int, std::string_view&) { return std::optional(IoError::from_os(EROFS)); }, std::nullopt,
       "read-only file system"},
      {"input/output error from the flush", nullptr, IoError::from_os(EIO), "input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir("record-file-test");
    const fs::path path = dir / "record.csv";
    bool armed = false;
    int calls = 0;
    RecordFaults faults;
    faults.write = [&](std::string_view& bytes) -> std::optional<IoError> {
      if (!armed || !c.write) return std::nullopt;
      return c.write(calls++, bytes);
    };
    faults.flush = [&]() -> std::optional<IoError> { return armed ? c.flush : std::nullopt; };
    auto record = RecordFile::open(path.string(), kHeader, faults);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->append(line(1)));

    armed = true;
    for (int tries = 0; tries < 2; ++tries) {
      calls = 0;
      const auto refused = record->append(line(2));
      ASSERT_FALSE(refused);
      EXPECT_EQ(io_error_words(refused.error()), c.words);
      EXPECT_EQ(contents(path), kHeader + line(1));
    }

    armed = false;
    ASSERT_TRUE(record->append(line(2)));
    ASSERT_TRUE(record->append(line(3)));
    EXPECT_EQ(contents(path), kHeader + line(1) + line(2) + line(3));
  }
}

// logrotate renames the record (or a person deletes it): the next line goes
// to a file of the name, new and with its header, opened with the same
// checks as at the start.
TEST(RecordFile, FollowsItsNameWhenRotated) {
  const ScratchDir dir("record-file-test");
  const fs::path path = dir / "record.csv";
  auto record = RecordFile::open(path.string(), kHeader);
  ASSERT_TRUE(record);
  ASSERT_TRUE(record->append(line(1)));

  fs::rename(path, dir / "record.csv.1");
  ASSERT_TRUE(record->append(line(2)));
  EXPECT_EQ(contents(dir / "record.csv.1"), kHeader + line(1));
  EXPECT_EQ(contents(path), kHeader + line(2));

  fs::remove(path);
  ASSERT_TRUE(record->append(line(3)));
  EXPECT_EQ(contents(path), kHeader + line(3));

  // A link planted at the name is not followed: the line waits.
  fs::rename(path, dir / "record.csv.2");
  fs::create_symlink(dir / "elsewhere", path);
  const auto refused = record->append(line(4));
  ASSERT_FALSE(refused);
  EXPECT_EQ(io_error_words(refused.error()), "the name is a symbolic link");
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  fs::remove(path);
  ASSERT_TRUE(record->append(line(4)));
  EXPECT_EQ(contents(path), kHeader + line(4));
  EXPECT_EQ(contents(dir / "record.csv.2"), kHeader + line(3));
}

// A real full disk: a tmpfs of two pages, in a mount namespace of a child of
// its own. The line that no longer fits is cut short by the kernel and then
// refused; the file keeps whole lines only, and takes the line once room is
// made.
TEST(RecordFile, RealFullDiskKeepsWholeLines) {
  const ScratchDir dir("record-file-tmpfs");
  const fs::path mount_point = dir / "disk";
  fs::create_directory(mount_point);
  const fs::path path = mount_point / "record.csv";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=8k") != 0) {
      ::_exit(77);
    }
    std::string out;
    {
      // Room made later by removing this.
      std::ofstream(mount_point / "filler") << std::string(1000, 'f');
      auto record = RecordFile::open(path.string(), kHeader);
      if (!record) ::_exit(1);
      std::string expected = kHeader;
      int written = 0;
      std::string words;
      for (; written < 1000; ++written) {
        auto appended = record->append(line(written));
        if (!appended) {
          words = io_error_words(appended.error());
          break;
        }
        expected += line(written);
      }
      out += words + "\n" + std::to_string(written) + "\n" +
             (contents(path) == expected ? "whole" : "torn") + "\n";
      fs::remove(mount_point / "filler");
      auto again = record->append(line(written));
      expected += line(written);
      out += std::string(again ? "written" : io_error_words(again.error())) + "\n" +
             (contents(path) == expected ? "whole" : "torn") + "\n";
    }
    (void)!::write(report[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::istringstream lines(out);
  std::string words, count, first, again, second;
  std::getline(lines, words);
  std::getline(lines, count);
  std::getline(lines, first);
  std::getline(lines, again);
  std::getline(lines, second);
  EXPECT_EQ(words, "no space left on the device");
  EXPECT_GT(std::stoi(count), 10);
  EXPECT_EQ(first, "whole");
  EXPECT_EQ(again, "written");
  EXPECT_EQ(second, "whole");
}

}  // namespace
}  // namespace station_tool
