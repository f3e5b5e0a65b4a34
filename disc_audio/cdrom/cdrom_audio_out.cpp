// CD-ROM drive: its sound output. The four CD volume registers form a
// matrix from the disc's left and right channels to the SPU's CD input;
// 0x80 is unity, so the default (0x80, 0, 0, 0x80) passes samples unchanged.
#include <algorithm>

#include "disc_audio/cdrom/cdrom_state.h"
#include "disc_audio/spu/spu.h"

namespace {

s16 saturate(i32 v) { return (s16)std::clamp(v, -32768, 32767); }

}  // namespace

void cdrom_push_audio(u32* frames, i32 count) {
    const u8* v = g_cdrom.volume_applied;   // LL, LR, RL, RR
    const i32 ll = v[0], lr = v[1], rl = v[2], rr = v[3];
    if (!(ll == 0x80 && lr == 0 && rl == 0 && rr == 0x80)) {
        for (i32 i = 0; i < count; ++i) {
            const i32 l = (s16)(frames[i] & 0xFFFF), r = (s16)(frames[i] >> 16);
            // Each product is scaled on its own before the sum.
            const s16 out_l = saturate(((l * ll) >> 7) + ((r * rl) >> 7));
            const s16 out_r = saturate(((l * lr) >> 7) + ((r * rr) >> 7));
            frames[i] = (u16)out_l | ((u32)(u16)out_r << 16);
        }
    }
    cdaudio_push_frames(frames, count);
}
