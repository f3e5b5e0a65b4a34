// Reader of CHD ("compressed hunks of data") version 5 CD images.
//
// A CHD holds a byte stream cut into hunks of a fixed size. Each hunk is
// stored uncompressed, compressed with one of the four codecs named in the
// header, as a copy of an earlier hunk, or in a parent file. A CD image is
// a run of 2448-byte frames (2352-byte sector, then 96 bytes of subcode),
// a whole number of frames per hunk; its track list lives in metadata.
//
// This reader takes standalone images compressed with the CD codecs
// ("cdlz", "cdzl", "cdfl") or not compressed at all. A parent, another
// version or another codec is refused at open with a clear reason. Every
// offset and length read from the file is checked against the file and
// hunk sizes before use: a damaged file gives an error, never a crash.
// One handle is used by one thread at a time, except that hunks may be
// read on several threads at once through decoders of their own
// (chd_decoder_create): the file reads are serialised inside the handle.
#pragma once
#include "platform/types.h"

#include <string>

struct ChdFile;
struct ChdDecoder;  // the working state of one hunk decode: codecs and buffers

enum ChdError : int {
    CHD_OK = 0,
    CHD_ERR_OPEN,                // the file cannot be opened or is not a regular file
    CHD_ERR_NOT_CHD,             // no CHD signature
    CHD_ERR_VERSION,             // a CHD version other than 5
    CHD_ERR_PARENT,              // the image needs a parent image
    CHD_ERR_CODEC,               // a codec this reader does not decode
    CHD_ERR_CORRUPT,             // header, map or metadata disagree with the file
    CHD_ERR_READ,                // reading the file failed
    CHD_ERR_HUNK_RANGE,          // hunk number beyond the image
    CHD_ERR_DECOMPRESS,          // a hunk's compressed data is damaged
    CHD_ERR_HUNK_CRC,            // a hunk's checksum does not match its data
    CHD_ERR_METADATA_NOT_FOUND,  // no metadata entry with that tag and index
    CHD_ERR_NO_MEMORY,
};

struct ChdHeader {
    u32 version;
    u32 hunk_bytes;     // decompressed size of every hunk
    u32 unit_bytes;     // 2448 for CD images (one frame)
    u32 hunk_count;
    u64 logical_bytes;  // size of the whole decompressed stream
    u32 codecs[4];      // four-character codes ("cdlz" = 0x63646C7A), 0 = unused
};

constexpr u32 chd_tag(const char (&s)[5]) {
    return (u32(u8(s[0])) << 24) | (u32(u8(s[1])) << 16) | (u32(u8(s[2])) << 8) | u32(u8(s[3]));
}

// Opens `path` read-only. On failure `*out` is null and `why` (optional)
// receives a sentence naming the reason.
ChdError chd_open(const char* path, ChdFile** out, std::string* why = nullptr);
void chd_close(ChdFile* chd);  // null is fine
const ChdHeader* chd_get_header(const ChdFile* chd);
// The `index`-th metadata entry (from 0) with tag `tag`: copies at most
// `buf_size` bytes and sets `*out_len` (optional) to the entry's full size.
ChdError chd_get_metadata(ChdFile* chd, u32 tag, u32 index, void* buf, u32 buf_size, u32* out_len);
// Decompresses hunk `hunk` into `dst` (hunk_bytes bytes). On error the
// contents of `dst` are unspecified.
ChdError chd_read_hunk(ChdFile* chd, u32 hunk, void* dst);
// A decoder for reading hunks of `chd` on another thread; null when out of
// memory. It must be destroyed before the file is closed.
ChdDecoder* chd_decoder_create(const ChdFile* chd);
void chd_decoder_destroy(ChdDecoder* dec);  // null is fine
// chd_read_hunk with the decoder's working state: reads with different
// decoders may run at the same time on different threads.
ChdError chd_read_hunk_with(ChdFile* chd, ChdDecoder* dec, u32 hunk, void* dst);
const char* chd_error_text(ChdError err);
