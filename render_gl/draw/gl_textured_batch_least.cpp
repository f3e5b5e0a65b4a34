// Stand-in until the textured draw path exists: textured primitives are
// still drawn by the software rasteriser on the CPU copy, so the textured
// batch never holds work.
#include "render_gl/draw/gl_batch.h"

void gl_flush_textured_batch() {}
