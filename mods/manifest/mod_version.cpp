/*
 * Orders version texts and tests them against requirement texts. mod_compare_versions parses both
 * sides and falls back to comparing the whole texts as bytes when either fails to parse. The range
 * operators of mod_version_satisfies are answered by the sign of that comparison, so both
 * functions share one order.
 */
#include "mods/manifest/mod_version.h"

#include <algorithm>
#include <cstring>

#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

namespace {
int sign(int v) { return (v > 0) - (v < 0); }

template <typename T>
int compare_numbers(T a, T b) {
    return (a > b) - (a < b);
}

// Unsigned bytes over the shorter length; on a common prefix the shorter
// text comes first.
int compare_bytes(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    // An empty view may have a null data pointer, which memcmp must not be given.
    if (n) {
        if (const int c = std::memcmp(a.data(), b.data(), n)) return sign(c);
    }
    return compare_numbers(a.size(), b.size());
}
}  // namespace

int mod_compare_versions(std::string_view a, std::string_view b) {
    const SemanticVersion va = mod_parse_semver(a), vb = mod_parse_semver(b);
    if (!va.valid || !vb.valid) return compare_bytes(a, b);
    if (const int c = compare_numbers(va.major, vb.major)) return c;
    if (const int c = compare_numbers(va.minor, vb.minor)) return c;
    if (const int c = compare_numbers(va.patch, vb.patch)) return c;
    // An empty pre-release ranks above any text: for 1.0.0 against 1.0.0-rc the flags are 1 and 0,
    // so the result is 1.
    if (va.prerelease.empty() || vb.prerelease.empty())
        return compare_numbers(va.prerelease.empty(), vb.prerelease.empty());
    return compare_bytes(va.prerelease, vb.prerelease);
}

bool mod_version_satisfies(std::string_view version, std::string_view requirement) {
    if (requirement.empty() || requirement == "*") return true;
    // The two-byte operators come first; otherwise ">=1.0.0" would be taken as ">" with the text
    // "=1.0.0".
    if (requirement.starts_with(">=")) return mod_compare_versions(version, requirement.substr(2)) >= 0;
    if (requirement.starts_with("<=")) return mod_compare_versions(version, requirement.substr(2)) <= 0;
    if (requirement.starts_with(">")) return mod_compare_versions(version, requirement.substr(1)) > 0;
    if (requirement.starts_with("<")) return mod_compare_versions(version, requirement.substr(1)) < 0;
    if (requirement.starts_with("^")) {
        const std::string_view base = requirement.substr(1);
        const SemanticVersion vb = mod_parse_semver(base), vv = mod_parse_semver(version);
        // Both must parse, or byte order would decide. "^1.2.0" takes 1.9.0 but neither 2.0.0 nor
        // 1.2.0-rc.
        return vb.valid && vv.valid && vb.major == vv.major && mod_compare_versions(version, base) >= 0;
    }
    return version == requirement;
}

}  // namespace CorvaneV4
