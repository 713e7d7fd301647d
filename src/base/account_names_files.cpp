// User and group names from the local files alone, /etc/passwd and
// /etc/group, read as the C library's "files" source reads them: for the
// statically linked programs, which load no shared library at all. Accounts
// that only a network directory (LDAP, NIS) or systemd knows show as numbers.

#include <cstdio>
#include <optional>
#include <string>

#include "base/account_database.hpp"
#include "base/account_names.hpp"
#include "base/unique_handle.hpp"

namespace velk_update {
namespace {

// The whole file, or empty text when it cannot be read: no account is then
// known, as with an empty file.
std::string read_database(const char* path) {
  const velk_update::UniqueFile file(std::fopen(path, "re"));
  std::string text;
  if (!file) return text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  return text;
}

}  // namespace

std::string user_name(uid_t uid) {
  return name_with_id(read_database("/etc/passwd"), uid).value_or(std::to_string(uid));
}

std::string group_name(gid_t gid) {
  return name_with_id(read_database("/etc/group"), gid).value_or(std::to_string(gid));
}

bool user_listed_in_group(const std::string& user, gid_t gid) {
  const std::optional<unsigned long> primary = primary_group_of(read_database("/etc/passwd"), user);
  if (!primary) return false;
  return *primary == gid || group_lists_member(read_database("/etc/group"), gid, user);
}

}  // namespace velk_update
