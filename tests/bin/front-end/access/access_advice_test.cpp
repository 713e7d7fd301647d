#include "bin/front-end/access/access_advice.hpp"

#include <gtest/gtest.h>

namespace front_end {
namespace {

TEST(AccessAdvice, WhatWouldLetTheUserIn) {
  struct Case {
    AccessFacts facts;
    const char* advice;
  };
  const Case cases[] = {
      {{0660, "root", "dialout", "ann", false, false},
       "crw-rw---- root:dialout: add ann to group dialout (usermod -aG dialout ann) and log in "
       "again"},
      // Added to the group, but this login predates it.
      {{0660, "root", "dialout", "ann", false, true},
       "crw-rw---- root:dialout; ann was added to dialout after logging in: log in again"},
      // The group gives nothing: joining it would not help.
      {{0600, "root", "root", "ann", false, false},
       "crw------- root:root, so only root may open it"},
      {{0640, "root", "dialout", "ann", true, true},
       "crw-r----- root:dialout, so only root may open it"},
      // The mode would let the user in: something else refuses.
      {{0660, "root", "dialout", "ann", true, true},
       "crw-rw---- root:dialout, refused all the same (an ACL or a security module)"},
      {{0666, "1001", "1002", "ann", false, false},
       "crw-rw-rw- 1001:1002, refused all the same (an ACL or a security module)"},
  };
  for (const Case& c : cases) EXPECT_EQ(access_advice(c.facts), c.advice);
}

}  // namespace
}  // namespace front_end
