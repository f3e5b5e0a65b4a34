// The CHD CD codecs: hunk data of whole 2448-byte frames.
//
// "cdlz" and "cdzl": a bitmap of frames whose sync and ECC were stripped,
// the compressed length of the sector part (2 bytes, 3 when the hunk is
// 64 KiB or more), the sector data of all frames (LZMA or deflate), then
// the subcode of all frames (deflate). "cdfl": the sector data as FLAC
// audio, then the subcode (deflate).
#pragma once
#include "disc_audio/chd/chd_reader.h"

struct ChdCodecs;

constexpr u32 CHD_CODEC_CDLZ = chd_tag("cdlz");
constexpr u32 CHD_CODEC_CDZL = chd_tag("cdzl");
constexpr u32 CHD_CODEC_CDFL = chd_tag("cdfl");

bool chd_codec_supported(u32 codec);
ChdCodecs* chd_codecs_create();
void chd_codecs_destroy(ChdCodecs* c);
// Decompresses one hunk of `hunk_bytes` (a multiple of 2448) bytes.
ChdError chd_codec_decompress(ChdCodecs* c, u32 codec, const u8* src, u32 src_len, u8* dst, u32 hunk_bytes);
