// Least form of the translation layer's start-up: the language is kept and
// nothing is ever loaded or applied.
#include "mod_runtime/translations/xlate.h"

static std::string s_language = "en";

void xlate_init(const std::string&, const std::string& language) { s_language = language; }
void xlate_set_language(const std::string& language) { s_language = language; }
