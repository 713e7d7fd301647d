/*
 * Gathers what the system knows about a device node and the user, without opening the node, and
 * hands it to access_advice for wording. No advice comes back when access is granted or the node
 * cannot be examined.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/account_names.hpp"
#include "bin/front-end/access/access_advice.hpp"
#include "bin/front-end/access/port_access.hpp"

namespace front_end {
namespace {

bool process_has_group(gid_t gid) {
  // Checked apart because POSIX leaves open whether getgroups lists the effective group.
  if (::getegid() == gid) return true;
  // A size of zero asks only for the count, which sizes the buffer.
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  // Only the first `got` entries were filled in.
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

}  // namespace

std::optional<std::string> port_access_advice(const std::string& port) {
  // The real user's rights, ACLs included: the ones an open by this user has.
  if (::access(port.c_str(), R_OK | W_OK) == 0) return std::nullopt;
  struct stat node{};
  if (::stat(port.c_str(), &node) != 0) return std::nullopt;
  AccessFacts facts;
  facts.mode = node.st_mode & 0777U;
  facts.owner = velk_update::user_name(node.st_uid);
  facts.group = velk_update::group_name(node.st_gid);
  facts.user = velk_update::user_name(::getuid());
  facts.in_group_now = process_has_group(node.st_gid);
  facts.in_group_listed = velk_update::user_listed_in_group(facts.user, node.st_gid);
  return access_advice(facts);
}

}  // namespace front_end
