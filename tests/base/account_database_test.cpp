#include "base/account_database.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velk_update {
namespace {

// As Debian writes them, with the lines a hand-edited or NIS-era file may
// hold and that name no account.
constexpr const char* kPasswd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "# a comment:x:5:5::/:\n"
    "+nisuser:x:7:7::/:\n"
    "short:x:8\n"
    "badid:x:9z:9::/:/bin/sh\n"
    "\n"
    "ann:x:1000:1000:Ann,,,:/home/ann:/bin/bash\r\n"
    "twin:x:1000:100::/home/twin:/bin/sh\n"
    "bob:x:1001:20:Bob:/home/bob:/bin/sh";  // no newline at the end

constexpr const char* kGroup =
    "root:x:0:\n"
    "dialout:x:20:ann,carl\n"
    "plugdev:x:46:annie,bob\n"
    "-nisgroup:x:47:ann\n"
    "ann:x:1000:\n"
    "dialout2:x:20:bob\n";

TEST(AccountDatabase, NameWithId) {
  const struct {
    const char* database;
    unsigned long id;
    std::optional<std::string> name;
  } cases[] = {
      {kPasswd, 0, "root"},
      {kPasswd, 1000, "ann"},  // the first of two with the id, its \r
                               // dropped
      {kPasswd, 1001, "bob"},
      {kPasswd, 5, std::nullopt},  // comment
      {kPasswd, 7, std::nullopt},  // NIS compatibility
      {kPasswd, 8, std::nullopt},  // fields missing
      {kPasswd, 9, std::nullopt},  // not a number
      {kGroup, 20, "dialout"},
      {kGroup, 47, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_with_id(c.database, c.id), c.name) << c.id;
  }
}

TEST(AccountDatabase, PrimaryGroup) {
  EXPECT_EQ(primary_group_of(kPasswd, "ann"), 1000UL);
  EXPECT_EQ(primary_group_of(kPasswd, "bob"), 20UL);
  EXPECT_EQ(primary_group_of(kPasswd, "an"), std::nullopt);
  EXPECT_EQ(primary_group_of(kPasswd, "nisuser"), std::nullopt);
  EXPECT_EQ(primary_group_of(kPasswd, "badid"), std::nullopt);  // its uid does not parse
}

TEST(AccountDatabase, Membership) {
  EXPECT_TRUE(group_lists_member(kGroup, 20, "ann"));
  EXPECT_TRUE(group_lists_member(kGroup, 20, "carl"));    // the last of the list
  EXPECT_TRUE(group_lists_member(kGroup, 20, "bob"));     // a second line with the id
  EXPECT_FALSE(group_lists_member(kGroup, 46, "ann"));    // "annie" is another name
  EXPECT_FALSE(group_lists_member(kGroup, 47, "ann"));    // NIS compatibility
  EXPECT_FALSE(group_lists_member(kGroup, 1000, "ann"));  // primary groups are in passwd
  EXPECT_FALSE(group_lists_member(kGroup, 0, ""));
}

}  // namespace
}  // namespace velk_update
