// Environment variables as the runtime reads them.
//
// Every read goes through one settings store: it starts as a copy of the
// process environment and takes the port ini bridge's updates under a lock,
// so the in-game menus can re-run the bridge while other threads read.
// The process environment itself is only written before threads start.
#pragma once
#include <string>
#include <vector>

// True and the value when the variable is set (even to "").
bool env_get(const char* name, std::string* value);
// The value, or `fallback` when the variable is not set.
std::string env_get_or(const char* name, const char* fallback);
// Sets a variable in the store (and in the process environment while the
// program is still single-threaded).
void env_set(const char* name, const char* value);
// Called once worker threads may exist: from then on env_set only updates
// the store.
void env_mark_threads_started();
// Drops a variable from the store (tests).
void env_unset(const char* name);
// The whole store as "NAME=value" entries in name order: the environment
// block handed to child processes.
std::vector<std::string> env_block();

// Switches read once and cached in a static that starts at -1.
// On by default: off when the first character is '0'.
int env_switch_default_on(int* cache, const char* name);
// Off by default: on when the first character is `on_char`.
int env_switch_default_off(int* cache, const char* name, char on_char);
// atoi of the value, `fallback` when unset; cached like the switches
// (`*cached` starts false).
int env_int_cached(bool* cached, int* value, const char* name, int fallback);
