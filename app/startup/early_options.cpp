/*
 * Finds options on the command line and prints the answers to the information options. The index
 * from host_find_argument is what host_run_plugin_audit takes to know where its folder list
 * starts. The two printers leave flushing to their caller, while the audit flushes its own report.
 */
#include "app/startup/early_options.h"

#include "app/startup/build_id.h"
#include "platform/port_ini.h"
#include "mods/plugins/plugin_audit.h"
#include "mods/plugins/plugin_registry.h"
#include "platform/env.h"

#include <cstring>
#include <string>
#include <vector>

int host_find_argument(int argc, char** argv, const char* option) {
    // Starting at 1 leaves 0 free to mean "not found", so callers can test the result as a
    // condition.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0) return i;
    return 0;
}

void host_print_build_line(std::FILE* out) { std::fprintf(out, "PS1_OSTRAND_BUILD:%s\n", host_build_id()); }

void host_print_settings_info(std::FILE* out, const PortIniSettings& ini) {
    for (const auto& [key, value] : ini.entries) std::fprintf(out, "%s=%s\n", key.c_str(), value.c_str());
    std::fprintf(out, "effective_fill=%s\n", env_get_or("PS1_OSTRAND_FILL_SCREEN", "").c_str());
}

int host_run_plugin_audit(std::FILE* out, int argc, char** argv, int option_index) {
    std::vector<std::string> folders;
    // With "--audit-mod-plugins a b --x c" this takes a and b; c is never reached.
    for (int i = option_index + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) folders.push_back(argv[i]);
    ManifestAuditResult r = manifest_audit_plugins(folders);
    size_t registered = mod_plugin_list_ids().size();
    std::fprintf(out, "mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", r.manifests,
                 r.declared.size(), registered);
    for (const std::string& e : r.errors) std::fprintf(out, "  manifest error: %s\n", e.c_str());
    for (const std::string& id : r.undeclared) std::fprintf(out, "  UNDECLARED (can never run): %s\n", id.c_str());
    // An empty folder list fails, so an audit that was given nothing to check cannot pass.
    bool pass = !folders.empty() && r.errors.empty() && r.undeclared.empty();
    std::fprintf(out, "mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    std::fflush(out);
    return pass ? 0 : 1;
}
