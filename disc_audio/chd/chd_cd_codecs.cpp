/*
 * Unpacks one compressed CD hunk into frames of sector data followed by subcode. The two parts are
 * compressed separately, so each is decoded into its own scratch buffer in ChdCodecs and then
 * interleaved frame by frame into the caller's buffer. Sector data goes through LZMA, deflate or
 * FLAC according to the codec, while subcode is always raw deflate. A ChdCodecs is created once,
 * reused for any number of hunks and then destroyed; its decoders and buffers are overwritten by
 * each call, so two calls must not share one at the same time.
 */
#include "disc_audio/chd/chd_cd_codecs.h"

#include "disc_audio/chd/chd_cd_ecc.h"
#include "disc_audio/chd/chd_flac.h"
#include "disc_audio/chd/chd_lzma.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {
constexpr u32 FRAME_BYTES = 2448;
constexpr u32 SECTOR_BYTES = 2352;
constexpr u32 SUBCODE_BYTES = 96;
}  // namespace

struct ChdCodecs {
    z_stream inflater{};
    // Tells chd_codecs_destroy whether inflateEnd is due, so a half-built object can be torn down
    // too.
    bool inflater_ok = false;
    ChdLzma lzma;
    ChdFlac* flac = nullptr;
    std::vector<u8> sectors;  // sector data of one hunk, frame after frame
    std::vector<u8> subcode;  // subcode of one hunk
};

bool chd_codec_supported(u32 codec) {
    return codec == CHD_CODEC_CDLZ || codec == CHD_CODEC_CDZL || codec == CHD_CODEC_CDFL;
}

ChdCodecs* chd_codecs_create() {
    ChdCodecs* c = new ChdCodecs;
    c->inflater_ok = inflateInit2(&c->inflater, -MAX_WBITS) == Z_OK;  // raw deflate, no zlib header
    c->flac = chd_flac_create();
    if (!c->inflater_ok || !c->flac) {
        chd_codecs_destroy(c);
        return nullptr;
    }
    return c;
}

void chd_codecs_destroy(ChdCodecs* c) {
    if (!c) return;
    if (c->inflater_ok) inflateEnd(&c->inflater);
    chd_flac_destroy(c->flac);
    delete c;
}

// Raw deflate data that must fill `dst` exactly.
static bool cd_inflate(ChdCodecs* c, const u8* src, u32 len, u8* dst, u32 dst_len) {
    // Each call decodes an independent stream, so the state left by the previous one is cleared
    // while its allocations are kept.
    if (inflateReset(&c->inflater) != Z_OK) return false;
    c->inflater.next_in = const_cast<Bytef*>(src);
    c->inflater.avail_in = len;
    c->inflater.next_out = dst;
    c->inflater.avail_out = dst_len;
    int err = inflate(&c->inflater, Z_FINISH);
    // A full output is the real test. Z_OK and Z_BUF_ERROR pass below because the output can fill
    // before inflate has consumed the end-of-stream marker.
    if (c->inflater.avail_out != 0) return false;
    return err == Z_STREAM_END || err == Z_OK || err == Z_BUF_ERROR;
}

// Samples per FLAC frame as the encoder picks it: a quarter of the sector
// bytes (one stereo sample is 4 bytes), halved until at most 2352.
static u32 cd_flac_block_size(u32 sector_bytes) {
    // For 8 frames, 18,816 bytes give 4,704 samples, halved once to 2,352.
    u32 b = sector_bytes / 4;
    while (b > SECTOR_BYTES) b /= 2;
    return b;
}

static ChdError cd_decompress(ChdCodecs* c, u32 codec, const u8* src, u32 src_len, u32 frames) {
    u32 sector_len = frames * SECTOR_BYTES, sub_len = frames * SUBCODE_BYTES;
    if (codec == CHD_CODEC_CDFL) {
        // Receives the length of the FLAC data. No length is stored for this codec, so this is
        // where the subcode stream begins.
        u32 used = 0;
        if (!chd_flac_decode(c->flac, src, src_len, c->sectors.data(), sector_len, cd_flac_block_size(sector_len), &used))
            return CHD_ERR_DECOMPRESS;
        return cd_inflate(c, src + used, src_len - used, c->subcode.data(), sub_len) ? CHD_OK : CHD_ERR_DECOMPRESS;
    }
    // One flag bit per frame, rounded up to whole bytes: 8 frames take 1 byte, 9 take 2.
    u32 ecc_bytes = (frames + 7) / 8;
    // The length field grows with the hunk: 26 frames (63,648 bytes) use 2 bytes, 27 (66,096) use
    // 3.
    u32 len_bytes = frames * FRAME_BYTES < 65536 ? 2 : 3;
    u32 head = ecc_bytes + len_bytes;
    if (src_len < head) return CHD_ERR_DECOMPRESS;
    u32 base_len = 0;
    // Big-endian: bytes 0x12, 0x34 give 0x1234.
    for (u32 i = 0; i < len_bytes; ++i) base_len = (base_len << 8) | src[ecc_bytes + i];
    // The check above ensures that src_len - head cannot wrap here.
    if (base_len > src_len - head) return CHD_ERR_DECOMPRESS;
    const u8* base = src + head;
    bool ok = codec == CHD_CODEC_CDLZ ? chd_lzma_decode(&c->lzma, base, base_len, c->sectors.data(), sector_len)
                                      : cd_inflate(c, base, base_len, c->sectors.data(), sector_len);
    if (!ok) return CHD_ERR_DECOMPRESS;
    const u8* sub = base + base_len;
    return cd_inflate(c, sub, src_len - head - base_len, c->subcode.data(), sub_len) ? CHD_OK : CHD_ERR_DECOMPRESS;
}

// dst must have room for hunk_bytes, a nonzero multiple of the frame size. It is written only
// after both parts have decoded, so a failure leaves it untouched.
ChdError chd_codec_decompress(ChdCodecs* c, u32 codec, const u8* src, u32 src_len, u8* dst, u32 hunk_bytes) {
    if (!chd_codec_supported(codec) || hunk_bytes == 0 || hunk_bytes % FRAME_BYTES != 0) return CHD_ERR_CODEC;
    u32 frames = hunk_bytes / FRAME_BYTES;
    c->sectors.resize(size_t(frames) * SECTOR_BYTES);
    c->subcode.resize(size_t(frames) * SUBCODE_BYTES);
    ChdError err = cd_decompress(c, codec, src, src_len, frames);
    if (err != CHD_OK) return err;
    bool stripped_ecc = codec != CHD_CODEC_CDFL;
    for (u32 f = 0; f < frames; ++f) {
        u8* frame = dst + size_t(f) * FRAME_BYTES;
        std::memcpy(frame, c->sectors.data() + size_t(f) * SECTOR_BYTES, SECTOR_BYTES);
        std::memcpy(frame + SECTOR_BYTES, c->subcode.data() + size_t(f) * SUBCODE_BYTES, SUBCODE_BYTES);
        // Flags run from the lowest bit up, so frame 10 is bit 2 of src[1]. Reading them is in
        // bounds because cd_decompress has already checked that src covers the header. FLAC hunks
        // have no such flags.
        if (stripped_ecc && (src[f / 8] & (1u << (f % 8)))) chd_cd_rebuild_sync_and_ecc(frame);
    }
    return CHD_OK;
}
