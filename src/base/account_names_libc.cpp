// User and group names through the C library, from every source the
// system's name service switch lists.

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <vector>

#include "base/account_names.hpp"

namespace velk_update {

std::string user_name(uid_t uid) {
  const struct passwd* entry = ::getpwuid(uid);
  // The entry lies in storage the library reuses, so the name must be copied; the conditional
  // yields a std::string, which does that.
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  const struct group* entry = ::getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

bool user_listed_in_group(const std::string& user, gid_t gid) {
  const struct passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // A negative result means the list was too small; count then holds the size for the second try.
  if (::getgrouplist(user.c_str(), entry->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user.c_str(), entry->pw_gid, groups.data(), &count) < 0) return false;
  }
  // Cuts the list to the entries filled in: with 3 groups, the 61 zeros left over would match gid
  // 0.
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

}  // namespace velk_update
