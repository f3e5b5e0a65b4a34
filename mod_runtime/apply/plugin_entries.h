// Plug-in activation and the C entries through which a built-in plug-in's
// activation callback reads its feature's option values and resource
// paths and switches HD textures on. Text results are NUL-terminated
// UTF-8 copied into the caller's buffer: an empty text is stored first,
// and a result that does not fit with its terminator is not copied (0).
// The entries answer only while a committed plan is active; the current-
// plug-in ones only inside an activation callback.
#pragma once
#include "platform/types.h"

int modrt_get_feature_option(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                             u32 capacity);
int modrt_get_current_feature_option(const char* option_id, char* buffer, u32 capacity);
int modrt_get_feature_resource_path(const char* resource_id, char* buffer, u32 capacity);
// Opens the texture pack bound to the current plug-in's resource; 1 when
// it opened. Both outcomes print a line.
int modrt_enable_hd_textures(const char* resource_id, int replacements, int dump);
// Fills the mod runtime's four entries of the built-in features' table.
void modrt_install_builtin_entries();
