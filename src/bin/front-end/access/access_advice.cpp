#include "bin/front-end/access/access_advice.hpp"

namespace front_end {
namespace {

constexpr unsigned kGroupReadWrite = 0060;
constexpr unsigned kOthersReadWrite = 0006;

}  // namespace

std::string node_description(const AccessFacts& facts) {
  std::string out = "c";
  const char letters[] = {'r', 'w', 'x'};
  for (int bit = 8; bit >= 0; --bit) {
    out += (facts.mode >> bit) & 1U ? letters[(8 - bit) % 3] : '-';
  }
  out += ' ';
  out += facts.owner;
  out += ':';
  out += facts.group;
  return out;
}

std::string access_advice(const AccessFacts& facts) {
  const std::string node = node_description(facts);
  const bool group_may = (facts.mode & kGroupReadWrite) == kGroupReadWrite;
  // The mode lets this user in, yet the system said no: an ACL or a security
  // module did.
  if ((facts.mode & kOthersReadWrite) == kOthersReadWrite || (group_may && facts.in_group_now)) {
    return node + ", refused all the same (an ACL or a security module)";
  }
  if (!group_may) return node + ", so only " + facts.owner + " may open it";
  // Group membership is read at login: a user added since must log in again.
  if (facts.in_group_listed) {
    return node + "; " + facts.user + " was added to " + facts.group +
           " after logging in: log in again";
  }
  return node + ": add " + facts.user + " to group " + facts.group + " (usermod -aG " +
         facts.group + " " + facts.user + ") and log in again";
}

}  // namespace front_end
