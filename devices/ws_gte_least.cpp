// The widescreen engine's count of projected vertices, in its neutral form
// until the engine is built.
#include "devices/gte_enhance.h"

void ws_note_gte_vertices(int) {}
