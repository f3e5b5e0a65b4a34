// [[plugin]] of a manifest: a trusted plug-in that a feature activates,
// with its netplay role and option conditions.
#include "mods/manifest/manifest_reader_internal.h"
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

// Reads the plug-in entries into the package. The legacy and format tests come once before the
// loop, and a manifest without the key skips both. Each entry must name a feature the package
// already holds, and its conditions are read against the package's options, so features and
// options have to be read first.
void manifest_read_plugins(ManifestTable root, ModPackage& package) {
    if (!manifest_has(root, "plugin")) return;
    if (manifest_is_legacy(package)) manifest_fail("plugins require explicit [[feature]] ownership");
    if (package.format_version < 5) manifest_fail("plugins require format_version 5");
    for (ManifestTable t : manifest_table_array(root, "plugin")) {
        ModPlugin plugin;
        plugin.feature = manifest_required_text(t, "feature");
        if (!mod_find_feature(package.features, plugin.feature)) manifest_fail("plugin references unknown feature");
        plugin.id = manifest_required_text(t, "id");
        if (!mod_is_valid_id(plugin.id)) manifest_fail("invalid plugin id");
        // Defaults to the number of plug-ins read before it: 0 for the first.
        plugin.order = manifest_integer_or(t, "order", s64(package.plugins.size()));
        // At most one of the three flags is set here; an absent or empty role leaves them as
        // ModPlugin starts them.
        const std::string role = manifest_text_or(t, "netplay", "");
        if (role == "local_view") {
            plugin.local_view = true;
        } else if (role == "input") {
            plugin.input = true;
        } else if (role == "host_output") {
            plugin.host_output = true;
        } else if (!role.empty()) {
            manifest_fail("plugin netplay must be \"local_view\", \"input\" or \"host_output\"");
        }
        mod_read_conditions(t, package.options, plugin.feature, plugin.conditions, "plugin");
        package.plugins.push_back(std::move(plugin));
    }
}

}  // namespace CorvaneV4
