// The user's own folders (drive C:'s default home and the menu folders),
// made and opened so that no other user can have chosen where they lead.
//
// The path is walked from "/" one component at a time. A folder on the way
// must belong to the user or to root and, when others may write to it, be
// sticky (as /tmp is), so that what lies in it is its owner's; a symbolic
// link is followed only when it belongs to the user or to root (it is then
// their setting, as a linked HOME is). The folder itself, and every folder
// made below it, must belong to the user and be writable by no one else
// (by its group only when that is the user's own group). Missing folders are
// made (mode 0700) as the walk meets them. So a folder another user made
// first, another user's link in the place of a folder, or a shared temporary
// folder is refused, with the reason.
#pragma once

#include <filesystem>
#include <string>

#include "setup/beneath.hpp"

namespace setup {

// Opens (making what is missing) the folder `path`, which must be absolute.
// An invalid Fd and `why` filled ("/x/y belongs to another user") when it is
// refused.
Fd openUserFolder(const std::filesystem::path& path, std::string& why);

}  // namespace setup
