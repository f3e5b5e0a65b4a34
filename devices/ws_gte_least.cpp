// What the GTE asks of the widescreen engine, in its neutral form until the
// engine is built: no vertex count kept, and no precise NCLIP record wanted.
#include "devices/gte_enhance.h"

void ws_note_gte_vertices(int) {}
