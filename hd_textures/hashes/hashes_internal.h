// What the Hashes.ini pack's files share: the pack object with its index,
// its upload tracking and its decode worker's state, and the rectangle
// helpers of the tracking and the lookup.
#pragma once
#include "hd_textures/hashes/hashes_pack.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct HashesIniEntry {
    u32 texture_crc = 0, palette_crc = 0;
    std::string image_path;
    std::string ini_value;   // empty when Hashes.ini has none for the key
    u8 ambiguous = 0;        // a second file claims the key
};

// A VRAM rectangle that does not wrap, and where its top-left halfword sits
// inside the upload it belongs to.
struct UploadPiece {
    i32 x, y, width, height;
    i32 src_x, src_y;
};

struct UploadRect {
    i32 x, y, width, height;
};

struct UploadRecord {
    u64 id = 0;
    u32 crc = 0;
    u16 width = 0, height = 0;
    UploadRect bounds{};   // all zero once no piece is left
    std::vector<UploadPiece> pieces;
    std::vector<u16> cells;
};

constexpr i32 HASHES_CELL_SIZE = 32;
constexpr i32 HASHES_CELL_COLUMNS = 32;
constexpr i32 HASHES_CELL_ROWS = 16;
constexpr u32 HASHES_MAX_RECORDS = 8192;
constexpr u32 HASHES_MAX_PIECES = 0x40000;
constexpr size_t HASHES_MAX_PAYLOAD = 0x800000;
constexpr u32 HASHES_PAYLOAD_MAGIC = 0x31544448;   // "HDT1"
constexpr size_t HASHES_QUEUE_MAX = 32;
constexpr u64 HASHES_DECODE_BUDGET = 0x4000000;    // 64 MiB of decoded pixels
constexpr u64 HASHES_FILE_MAX = 0x4000000;         // 64 MiB read per image

struct DecodedImage {
    std::vector<u8> pixels;   // RGBA8, rows top to bottom
    i32 width = 0, height = 0;
};

enum : i32 { DECODE_QUEUED = 0, DECODE_DECODING = 1, DECODE_READY = 2, DECODE_FAILED = 3 };

struct DecodeSlot {
    i32 state = DECODE_QUEUED;
    std::string image_path;
    std::shared_ptr<DecodedImage> image;
    u64 size = 0;
    u64 stamp = 0;
};

struct HashesIniPack {
    std::string root_text;
    std::string dir_text;
    std::unordered_map<u64, HashesIniEntry> entries;
    std::unordered_set<u32> texture_crcs;
    u32 pack_identity = 0;
    u64 file_count = 0;
    u64 ambiguous_count = 0;
    u64 ini_count = 0;

    // Upload tracking.
    u64 next_id = 1;
    std::vector<UploadRecord> records;   // creation order
    std::unordered_map<u64, size_t> by_id;   // id -> position in records
    std::vector<u64> cells[HASHES_CELL_COLUMNS * HASHES_CELL_ROWS];
    UploadRect tracked_bounds{};

    // Decode worker; everything below is guarded by `lock`.
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<u64, DecodeSlot> slots;
    std::deque<u64> queue;
    u64 decode_budget = HASHES_DECODE_BUDGET;
    u64 decoded_bytes = 0;
    u64 use_clock = 0;
    bool worker_started = false;
    bool worker_stop = false;
    std::thread worker;
};

inline u64 hashes_key(u32 texture_crc, u32 palette_crc) { return (u64)texture_crc << 32 | palette_crc; }

// The up to four non-wrapping pieces of (x, y, w, h), columns wrapping at
// 1024 and rows at 512; none unless 1 <= w <= 1024 and 1 <= h <= 512.
void hashes_split_wrapping(i32 x, i32 y, i32 w, i32 h, std::vector<UploadPiece>* out);
bool hashes_intersects(const UploadPiece& a, const UploadPiece& b);
// `piece` minus `cut` appended to `out` (the piece itself when they miss).
void hashes_piece_minus(const UploadPiece& piece, const UploadPiece& cut, std::vector<UploadPiece>* out);
// The ids entered in every cell the pieces touch, ascending, each once.
void hashes_candidates(const HashesIniPack* pack, const std::vector<UploadPiece>& pieces, std::vector<u64>* out);

// Stops and joins the decode worker (the pack's destructor path).
void hashes_stop_worker(HashesIniPack* pack);
// The next `count` worker starts fail as if the system had no thread left.
void hashes_fail_worker_starts_for_tests(int count);
