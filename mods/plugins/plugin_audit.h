// Trusted plug-in registry and the manifest audit that checks package
// folders against it: a registered plug-in that no manifest declares can
// never run.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct ManifestAuditResult {
    std::vector<std::string> undeclared;  // registered ids no manifest declares, in id order
    std::vector<std::string> declared;    // ids the manifests declare, once each, byte order
    std::vector<std::string> errors;      // one line per unreadable manifest or folder
    size_t manifests = 0;                 // manifests read successfully
};

// Registers a plug-in's activation callback (static initialisers call it);
// 1 when stored, 0 for a null id or callback or an id already taken.
int mod_register_activation_callback(const char* id, int (*callback)());
// Ids of the registered plug-ins, in byte order.
std::vector<std::string> mod_plugin_list_ids();
// Reads every manifest.toml below the folders; changes nothing.
ManifestAuditResult manifest_audit_plugins(const std::vector<std::string>& folders);

// The internal-resolution line count a mod feature asked for, 0 when none.
int mod_get_internal_resolution_lines();
void mod_clear_internal_resolution_lines();
