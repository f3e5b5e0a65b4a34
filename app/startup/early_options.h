// The information options answered before the run is set up:
// "--ostrand-runtime-info", "--ostrand-settings-info", "--audit-mod-plugins".
#pragma once
#include <cstdio>

struct PortIniSettings;

// Index of the first argument after the program name equal to `option`, or 0.
int host_find_argument(int argc, char** argv, const char* option);
// "PS1_OSTRAND_BUILD:<build id>" on one line.
void host_print_build_line(std::FILE* out);
// Every ini entry as "key=value", then "effective_fill=<PS1_OSTRAND_FILL_SCREEN>".
void host_print_settings_info(std::FILE* out, const PortIniSettings& ini);
// Audits the folders that follow argv[option_index] (up to the first "--"
// argument) and prints the report; returns the exit code (0 PASS, 1 FAIL).
int host_run_plugin_audit(std::FILE* out, int argc, char** argv, int option_index);
