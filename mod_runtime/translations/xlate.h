// The translation layer's language as start-up sets it: the first load
// after the game configuration has been read, and the language finally
// chosen once the user settings are known.
#pragma once
#include <string>

void xlate_init(const std::string& config_dir, const std::string& language);
void xlate_set_language(const std::string& language);
