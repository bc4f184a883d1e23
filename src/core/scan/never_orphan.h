#pragma once

#include <string>
#include <string_view>

namespace velkin {

// Why an entry named for `identifier` is never a leftover of a deleted app, whatever is
// installed: Apple's own data (com.apple.*, and any app group of Apple's teams), and the data of frameworks and updaters that many apps share
// (Sparkle, Google's updaters, crash reporters, Qt, Chromium's embedded framework). Empty when
// nothing says so. `identifier` is compared without regard to case; a group container's
// "group." and a team's "<TEAMID>." before it are looked through.
std::string neverOrphanReason(std::string_view identifier);
// The same for an identifier already made a nameKey.
std::string neverOrphanReasonOfKey(std::string_view key);

// The identifier a group container's name is for: the rest of a nameKey after "group." or
// after a team's "<teamid>." (ten lower-case letters and digits), and then after "group." or
// "groups."; the key itself otherwise.
std::string_view identifierInGroup(std::string_view key);

}  // namespace velkin
