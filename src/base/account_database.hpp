#pragma once

// The local user and group databases as text, in the format of /etc/passwd
//   name:password:uid:gid:comment:home:shell
// and of /etc/group
//   name:password:gid:member,member,...
// Blank lines, comments and the "+"/"-" lines of NIS compatibility name no
// account; a line without its fields or with a number that does not parse
// is passed over, as the C library passes it over.

#include <optional>
#include <string>
#include <string_view>

namespace velk_update {

// The name on the first line whose id (third field) is `id`: for a user in
// the passwd text, for a group in the group text.
std::optional<std::string> name_with_id(std::string_view database, unsigned long id);

// The primary group (fourth field) of `user` in the passwd text.
std::optional<unsigned long> primary_group_of(std::string_view passwd, std::string_view user);

// Whether a line of the group text for group `gid` lists `user` as a member.
bool group_lists_member(std::string_view group, unsigned long gid, std::string_view user);

}  // namespace velk_update
