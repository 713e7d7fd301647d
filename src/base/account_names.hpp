#pragma once

// The names of users and groups, for telling who may open a port. One
// implementation per way of looking them up, chosen by the build:
// account_names_libc.cpp asks the C library, which asks every source the
// system's name service switch lists (files, systemd, LDAP...);
// account_names_files.cpp reads /etc/passwd and /etc/group itself, for the
// statically linked programs, whose built-in C library would load the
// system's name service modules, made for the system's own C library, into
// the program.

#include <sys/types.h>

#include <string>

namespace velk_update {

// The name of a user or a group, or its number as text when it has none.
std::string user_name(uid_t uid);
std::string group_name(gid_t gid);

// Whether the user database makes `user` a member of group `gid`, as its
// primary group or a supplementary one: what a new login session would have.
bool user_listed_in_group(const std::string& user, gid_t gid);

}  // namespace velk_update
