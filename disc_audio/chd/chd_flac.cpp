/*
 * Decodes bare FLAC frames held in memory by letting libFLAC pull from a virtual stream, made of a
 * synthesised header followed by the caller's bytes. A decode call fills in the shared ChdFlac,
 * starts or resets the decoder and steps it, while the callbacks move input, output and error
 * state through that same object. The decoder is kept between calls and set up anew after a
 * failure, so one object serves one decode at a time.
 */
#include "disc_audio/chd/chd_flac.h"

#include <FLAC/stream_decoder.h>

#include <cstring>

namespace {
constexpr u32 HEADER_BYTES = 42;  // "fLaC" + STREAMINFO block header + 34-byte STREAMINFO
}

// src and dst are borrowed for one decode call; the decoder is owned. libFLAC holds this object's
// address as callback context, so it must not move while the decoder is initialised.
struct ChdFlac {
    FLAC__StreamDecoder* dec = nullptr;
    bool initialised = false;
    u8 header[HEADER_BYTES];
    const u8* src = nullptr;
    u32 src_len = 0;
    u64 read_pos = 0;  // over header + src
    u8* dst = nullptr;
    u32 dst_samples = 0;  // stereo samples wanted
    u32 got_samples = 0;
    bool failed = false;
};

static FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* ctx) {
    ChdFlac* f = static_cast<ChdFlac*>(ctx);
    size_t want = *bytes, done = 0;
    u64 total = u64(HEADER_BYTES) + f->src_len;
    // A request may straddle the seam: with read_pos 40 and 100 bytes wanted, the first pass
    // copies 2 header bytes and the second up to 98 from src.
    while (done < want && f->read_pos < total) {
        size_t n;
        if (f->read_pos < HEADER_BYTES) {
            n = size_t(HEADER_BYTES - f->read_pos);
            if (n > want - done) n = want - done;
            std::memcpy(buffer + done, f->header + f->read_pos, n);
        } else {
            u64 off = f->read_pos - HEADER_BYTES;
            n = size_t(f->src_len - off);
            if (n > want - done) n = want - done;
            std::memcpy(buffer + done, f->src + off, n);
        }
        done += n;
        f->read_pos += n;
    }
    *bytes = done;
    return done ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// libFLAC reads ahead and subtracts its unread bytes from this value to get the decode position;
// without it chd_flac_decode could not learn where the frames end.
static FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* pos, void* ctx) {
    *pos = static_cast<ChdFlac*>(ctx)->read_pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

static FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* ctx) {
    ChdFlac* f = static_cast<ChdFlac*>(ctx);
    u32 n = frame->header.blocksize;
    // got_samples never exceeds dst_samples, so the subtraction cannot wrap. A frame that would
    // overshoot the output is refused whole, not trimmed.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 || n > f->dst_samples - f->got_samples) {
        f->failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    u8* out = f->dst + size_t(f->got_samples) * 4;
    for (u32 i = 0; i < n; ++i) {
        // The cast to u32 keeps the two's complement bits: -2 becomes 0xFFFFFFFE and is stored as
        // FF FE.
        u32 l = u32(buffer[0][i]), r = u32(buffer[1][i]);
        out[0] = u8(l >> 8);
        out[1] = u8(l);
        out[2] = u8(r >> 8);
        out[3] = u8(r);
        out += 4;
    }
    f->got_samples += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Fatal even for errors after which libFLAC would resynchronise and carry on.
static void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* ctx) {
    static_cast<ChdFlac*>(ctx)->failed = true;
}

// STREAMINFO: block sizes, unknown frame sizes, 44100 Hz, 2 channels,
// 16 bits, unknown length, no MD5.
static void flac_make_header(u8* h, u32 block_size) {
    std::memset(h, 0, HEADER_BYTES);
    std::memcpy(h, "fLaC", 4);
    h[4] = 0x80;  // last metadata block, type 0 (STREAMINFO)
    h[7] = 34;
    h[8] = u8(block_size >> 8), h[9] = u8(block_size);
    h[10] = u8(block_size >> 8), h[11] = u8(block_size);
    const u8 format[4] = {0x0A, 0xC4, 0x42, 0xF0};  // 44100 << 4 | (2-1) << 1 | (16-1) >> 4, (16-1) << 4
    std::memcpy(h + 18, format, 4);
}

ChdFlac* chd_flac_create() {
    ChdFlac* f = new ChdFlac;
    f->dec = FLAC__stream_decoder_new();
    if (!f->dec) {
        delete f;
        return nullptr;
    }
    FLAC__stream_decoder_set_md5_checking(f->dec, false);
    return f;
}

void chd_flac_destroy(ChdFlac* f) {
    if (!f) return;
    if (f->dec) FLAC__stream_decoder_delete(f->dec);  // finishes first
    delete f;
}

static bool flac_start(ChdFlac* f) {
    if (f->initialised) {
        // Reset makes the decoder expect a stream from its start, but with no seek callback it
        // cannot rewind the input: read_pos must already be 0 here.
        if (FLAC__stream_decoder_reset(f->dec)) return true;
        FLAC__stream_decoder_finish(f->dec);
        f->initialised = false;
    }
    FLAC__StreamDecoderInitStatus st = FLAC__stream_decoder_init_stream(
        f->dec, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write, nullptr, flac_error, f);
    f->initialised = st == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    return f->initialised;
}

bool chd_flac_decode(ChdFlac* f, const u8* src, u32 src_len, u8* dst, u32 dst_bytes, u32 block_size, u32* used) {
    // FLAC block sizes start at 16, and the header field has 16 bits.
    if (dst_bytes % 4 != 0 || block_size < 16 || block_size > 65535) return false;
    flac_make_header(f->header, block_size);
    f->src = src;
    f->src_len = src_len;
    f->read_pos = 0;
    f->dst = dst;
    f->dst_samples = dst_bytes / 4;
    f->got_samples = 0;
    f->failed = false;
    if (!flac_start(f)) return false;
    // Each call takes one metadata block or one frame; a frame holds at
    // least one sample, so this bounds the loop even on damaged input.
    u32 calls = 0, limit = f->dst_samples + 4;
    while (f->got_samples < f->dst_samples && !f->failed && calls++ < limit) {
        if (!FLAC__stream_decoder_process_single(f->dec)) break;
        FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(f->dec);
        if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
    }
    bool ok = !f->failed && f->got_samples == f->dst_samples;
    FLAC__uint64 pos = 0;
    // Converts the stream position to a count of src bytes. If 1042 bytes were handed over and the
    // decoder still holds 300 unread, pos is 742 and *used becomes 700.
    if (ok) ok = FLAC__stream_decoder_get_decode_position(f->dec, &pos) && pos >= HEADER_BYTES &&
                 pos - HEADER_BYTES <= src_len;
    if (ok) *used = u32(pos - HEADER_BYTES);
    // A damaged stream can leave the decoder in a state reset cannot clear.
    if (!ok) {
        FLAC__stream_decoder_finish(f->dec);
        f->initialised = false;
    }
    return ok;
}
