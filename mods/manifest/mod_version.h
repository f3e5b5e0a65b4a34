// The one order of package versions and the requirement texts matched
// against it ([[dependency]] and [[requirement]] versions).
#pragma once
#include <string_view>

namespace CorvaneV4 {

// Negative when a comes before b, 0 when equal, positive after. Two valid
// versions compare by major, minor and patch, then a pre-release comes
// before its release and two pre-releases compare as bytes; when either
// text is not a valid version both compare as whole byte strings (a prefix
// first). Never fails.
int mod_compare_versions(std::string_view a, std::string_view b);

// Whether `version` meets `requirement`: "" and "*" match anything; ">=",
// "<=", ">" and "<" compare with the rest; "^" needs the same major number
// and no lower version; anything else must equal the version byte for byte.
// No white space is trimmed.
bool mod_version_satisfies(std::string_view version, std::string_view requirement);

}  // namespace CorvaneV4
