#pragma once

// Why this user may not open a port, and what would let them: the facts a
// stat of the device node and the group database give, turned into advice.

#include <string>

namespace front_end {

struct AccessFacts {
  unsigned mode = 0;             // the node's permission bits (st_mode & 0777)
  std::string owner;             // user name, or the number when it has none
  std::string group;             // group name, or the number when it has none
  std::string user;              // the user running the program
  bool in_group_now = false;     // the process has the group
  bool in_group_listed = false;  // the group database lists the user in it
};

// "crw-rw---- root:dialout" for a character device node.
std::string node_description(const AccessFacts& facts);

// The advice for a port this user may not open for reading and writing.
std::string access_advice(const AccessFacts& facts);

}  // namespace front_end
