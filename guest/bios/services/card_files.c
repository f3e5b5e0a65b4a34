/* The memory-card file system of the "bu00:" (slot 1) and "bu10:" (slot
   2) devices. Block 0 of a card is its directory: sector 0 the header,
   sectors 1-15 one frame per data block (state, file size in the first
   block, the next block of the file less one, the name), sectors 16-35
   the broken-sector list, sector 63 a copy of the header. A file occupies
   whole 8 KiB blocks chained through their frames. Every operation reads
   the directory afresh, so a card changed in between is seen as it is. */
#include "card.h"
#include "files.h"
#include "services.h"

#define STATE_FREE 0xA0u
#define STATE_FIRST 0x51u
#define STATE_MIDDLE 0x52u
#define STATE_LAST 0x53u
#define STATE_DELETED 0xA0u   /* added to first/middle/last: 0xA1-0xA3 */
#define NO_NEXT 0xFFFFu
#define NAME_BYTES 21u        /* 20 characters and their end */
#define OFF_STATE 0x00u
#define OFF_SIZE 0x04u
#define OFF_NEXT 0x08u
#define OFF_NAME 0x0Au
#define DATA_BLOCKS 15u
#define MODE_CREATE 0x200u

typedef struct DirEntry {
    char name[20];
    u32 attr;              /* the first block's state */
    u32 size;
    struct DirEntry* next;
    u32 head;              /* the first block */
    u8 system[4];
} DirEntry;

static u8 s_dir[DATA_BLOCKS][CARD_SECTOR] __attribute__((section(".bss_hi")));
static u8 s_sector[CARD_SECTOR];
static u32 s_find_block;
static char s_find_pattern[NAME_BYTES];

static u8* frame_of(u32 block) { return s_dir[block - 1]; }
static u32 le32(const u8* p) { return p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
static void put_le32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i) p[i] = (u8)(v >> (8 * i));
}
static u32 state_of(u32 block) { return le32(frame_of(block) + OFF_STATE); }
static u32 next_of(u32 block) { return frame_of(block)[OFF_NEXT] | (u32)frame_of(block)[OFF_NEXT + 1] << 8; }

static void set_checksum(u8* frame) {
    u8 x = 0;
    for (u32 i = 0; i < CARD_SECTOR - 1; ++i) x ^= frame[i];
    frame[CARD_SECTOR - 1] = x;
}

static u32 read_directory(u32 port) {
    for (u32 b = 1; b <= DATA_BLOCKS; ++b)
        if (card_transfer(port, 'R', b, frame_of(b), NULL) != CARD_OK) return 0;
    return 1;
}

static u32 write_frame(u32 port, u32 block) {
    set_checksum(frame_of(block));
    return card_transfer(port, 'W', block, frame_of(block), NULL) == CARD_OK;
}

/* The slot of "bu00:" or "bu10:" and the name after the colon; -1 for
   any other device. */
static s32 port_of(const char* path, const char** rest) {
    if (!path || path[0] != 'b' || path[1] != 'u') return -1;
    u32 unit = 0, i = 2;
    for (; path[i] >= '0' && path[i] <= '9'; ++i) unit = unit * 10 + (u32)(path[i] - '0');
    if (i == 2 || path[i] != ':' || (unit != 0 && unit != 10)) return -1;
    *rest = path + i + 1;
    return (s32)(unit / 10);
}

static u32 valid_name(const char* name) {
    const u32 n = bios_strlen(name);
    return n > 0 && n < NAME_BYTES;
}

static u32 name_is(u32 block, const char* name) {
    return bios_strncmp((const char*)frame_of(block) + OFF_NAME, name, NAME_BYTES) == 0;
}

/* The first block of the file in the given state, or 0. */
static u32 find_file(const char* name, u32 state) {
    for (u32 b = 1; b <= DATA_BLOCKS; ++b)
        if ((state_of(b) & 0xFF) == state && name_is(b, name)) return b;
    return 0;
}

/* The block after `block` in its chain, or 0 at the end or on a broken
   link. */
static u32 next_block(u32 block) {
    const u32 next = next_of(block);
    return next < DATA_BLOCKS ? next + 1 : 0;
}

/* Moves every block of a chain from one set of states to another (first,
   middle and last keep their roles: base + 1, 2, 3); nothing is written
   unless the whole chain is in the old set. */
static u32 restate_chain(u32 port, u32 first, u32 from_base, u32 to_base) {
    u32 chain[DATA_BLOCKS], n = 0;
    for (u32 b = first; b && n < DATA_BLOCKS; b = next_block(b)) {
        const u32 state = state_of(b) & 0xFF;
        if (state <= from_base || state > from_base + 3) return 0;
        chain[n++] = b;
        if (next_of(b) == NO_NEXT) break;
    }
    for (u32 i = 0; i < n; ++i) {
        put_le32(frame_of(chain[i]) + OFF_STATE, (state_of(chain[i]) & 0xFF) - from_base + to_base);
        if (!write_frame(port, chain[i])) return 0;
    }
    return n > 0;
}

/* ---- The device ---- */

#define F_FILE 0   /* first block | slot << 8 */
#define F_SIZE 1

/* Takes `blocks` free blocks for a new file and writes their frames, the
   first block's last, so the file appears only once it is whole. */
static u32 create_file(u32 port, const char* name, u32 blocks) {
    u32 chosen[DATA_BLOCKS], n = 0;
    for (u32 b = 1; b <= DATA_BLOCKS && n < blocks; ++b)
        if ((state_of(b) & 0xF0) == STATE_FREE) chosen[n++] = b;
    if (n < blocks) return 0;
    for (u32 i = blocks; i-- > 0;) {
        u8* f = frame_of(chosen[i]);
        bios_memset(f, 0, CARD_SECTOR);
        put_le32(f + OFF_STATE, blocks == 1 || i == 0 ? STATE_FIRST : i + 1 == blocks ? STATE_LAST : STATE_MIDDLE);
        const u32 next = i + 1 < blocks ? chosen[i + 1] - 1 : NO_NEXT;
        f[OFF_NEXT] = (u8)next;
        f[OFF_NEXT + 1] = (u8)(next >> 8);
        if (i == 0) {
            put_le32(f + OFF_SIZE, blocks * CARD_BLOCK_BYTES);
            bios_strncpy((char*)f + OFF_NAME, name, NAME_BYTES);
        }
        if (!write_frame(port, chosen[i])) return 0;
    }
    return chosen[0];
}

/* The path is the name after "bu00:" or "bu10:"; the unit is the slot
   times 10. */
static s32 card_open(Fcb* f, const char* name, u32 mode) {
    const s32 port = f->unit == 0 ? 0 : f->unit == 10 ? 1 : -1;
    f->error = port < 0 ? E_NODEV : E_NOENT;
    if (port < 0 || !valid_name(name)) return -1;
    f->error = E_IO;
    if (!read_directory((u32)port)) return -1;
    u32 first = find_file(name, STATE_FIRST);
    if (mode & MODE_CREATE) {
        u32 blocks = mode >> 16;
        if (blocks == 0) blocks = 1;
        f->error = E_EXIST;
        if (first) return -1;
        f->error = E_NOSPC;
        if (blocks > DATA_BLOCKS || !(first = create_file((u32)port, name, blocks))) return -1;
    } else if (!first) {
        f->error = E_NOENT;
        return -1;
    }
    f->error = 0;
    f->driver[F_FILE] = first | (u32)port << 8;
    f->driver[F_SIZE] = le32(frame_of(first) + OFF_SIZE);
    f->pos = 0;
    return 0;
}

/* The card sector holding byte `pos` of a file, following the chain
   frame by frame from the first block; 0 when the chain breaks. */
static u32 sector_at(u32 port, u32 first, u32 pos) {
    u32 b = first;
    for (u32 k = pos / CARD_BLOCK_BYTES; k; --k) {
        if (card_transfer(port, 'R', b, s_sector, NULL) != CARD_OK) return 0;
        const u32 next = s_sector[OFF_NEXT] | (u32)s_sector[OFF_NEXT + 1] << 8;
        if (next >= DATA_BLOCKS) return 0;
        b = next + 1;
    }
    return b * CARD_BLOCK_SECTORS + pos % CARD_BLOCK_BYTES / CARD_SECTOR;
}

/* Reads or writes n bytes at the file position, sector by sector; a
   partial sector is read first when written. */
static s32 card_move(Fcb* f, u8* data, u32 n, u32 writing) {
    const u32 port = f->driver[F_FILE] >> 8, first = f->driver[F_FILE] & 0xFF, size = f->driver[F_SIZE];
    if (f->pos >= size) return 0;
    if (n > size - f->pos) n = size - f->pos;
    u32 done = 0;
    while (done < n) {
        const u32 sector = sector_at(port, first, f->pos);
        const u32 offset = f->pos % CARD_SECTOR;
        u32 step = CARD_SECTOR - offset;
        if (step > n - done) step = n - done;
        if (!sector) break;
        if (writing && step == CARD_SECTOR) {
            if (card_transfer(port, 'W', sector, data + done, NULL) != CARD_OK) break;
        } else {
            if (card_transfer(port, 'R', sector, s_sector, NULL) != CARD_OK) break;
            if (!writing) {
                bios_memcpy(data + done, s_sector + offset, step);
            } else {
                bios_memcpy(s_sector + offset, data + done, step);
                if (card_transfer(port, 'W', sector, s_sector, NULL) != CARD_OK) break;
            }
        }
        done += step;
        f->pos += step;
    }
    if (done == 0 && n) {
        f->error = E_IO;
        return -1;
    }
    return (s32)done;
}

static s32 card_file_read(Fcb* f, void* dst, u32 n) { return card_move(f, dst, n, 0); }
static s32 card_file_write(Fcb* f, const void* src, u32 n) { return card_move(f, (u8*)src, n, 1); }

static s32 card_seek(Fcb* f, s32 offset, u32 whence) {
    const s32 base = whence == 0 ? 0 : whence == 1 ? (s32)f->pos : whence == 2 ? (s32)f->driver[F_SIZE] : -1;
    const s32 pos = base + offset;
    if (base < 0 || pos < 0 || (offset > 0 && pos < base)) {
        f->error = E_INVAL;
        return -1;
    }
    return pos;
}

const Device g_card_device = {"bu", 0, card_open, card_file_read, card_file_write, 0, 0, card_seek};

/* ---- Directory functions (B:41-46) ---- */

/* Block 0 as a freshly formatted card has it: the header, fifteen free
   frames, an empty broken-sector list, zeroed spare frames and the header
   again in the last frame. */
u32 card_format(const char* name) {
    const char* rest;
    const s32 port = port_of(name, &rest);
    if (port < 0) return 0;
    for (u32 s = 0; s < CARD_BLOCK_SECTORS; ++s) {
        bios_memset(s_sector, 0, CARD_SECTOR);
        if (s == 0 || s == CARD_BLOCK_SECTORS - 1) {
            s_sector[0] = 'M';
            s_sector[1] = 'C';
        } else if (s <= DATA_BLOCKS) {
            s_sector[OFF_STATE] = STATE_FREE;
            s_sector[OFF_NEXT] = s_sector[OFF_NEXT + 1] = 0xFF;
        } else if (s <= 35) {
            bios_memset(s_sector, 0xFF, 4);
            s_sector[OFF_NEXT] = s_sector[OFF_NEXT + 1] = 0xFF;
        }
        set_checksum(s_sector);
        if (card_transfer((u32)port, 'W', s, s_sector, NULL) != CARD_OK) return 0;
    }
    return 1;
}

/* '?' stands for one character, '*' for any run of them. */
static u32 matches(const char* pattern, const char* name) {
    const char* star = NULL;
    const char* resume = NULL;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && (*pattern == '?' || *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return 0;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

static DirEntry* next_match(DirEntry* out) {
    char name[NAME_BYTES];
    for (u32 b = s_find_block; b <= DATA_BLOCKS; ++b) {
        if ((state_of(b) & 0xFF) != STATE_FIRST) continue;
        bios_memcpy(name, frame_of(b) + OFF_NAME, NAME_BYTES - 1);
        name[NAME_BYTES - 1] = 0;
        if (!matches(s_find_pattern, name)) continue;
        bios_memset(out, 0, sizeof *out);
        bios_memcpy(out->name, name, sizeof out->name);
        out->attr = state_of(b);
        out->size = le32(frame_of(b) + OFF_SIZE);
        out->head = b;
        s_find_block = b + 1;
        return out;
    }
    s_find_block = DATA_BLOCKS + 1;
    return NULL;
}

DirEntry* card_firstfile(const char* pattern, DirEntry* out) {
    const char* rest;
    const s32 port = port_of(pattern, &rest);
    s_find_block = DATA_BLOCKS + 1;
    if (port < 0 || !out || bios_strlen(rest) >= NAME_BYTES || !read_directory((u32)port)) return NULL;
    bios_strcpy(s_find_pattern, *rest ? rest : "*");
    s_find_block = 1;
    return next_match(out);
}

/* Goes on through the directory firstfile read. */
DirEntry* card_nextfile(DirEntry* out) { return out ? next_match(out) : NULL; }

u32 card_rename(const char* from, const char* to) {
    const char *old_name, *new_name;
    const s32 port = port_of(from, &old_name);
    if (port < 0 || port_of(to, &new_name) != port || !valid_name(new_name) || !read_directory((u32)port)) return 0;
    const u32 b = find_file(old_name, STATE_FIRST);
    if (!b || find_file(new_name, STATE_FIRST)) return 0;
    bios_memset(frame_of(b) + OFF_NAME, 0, NAME_BYTES);
    bios_strncpy((char*)frame_of(b) + OFF_NAME, new_name, NAME_BYTES);
    return write_frame((u32)port, b);
}

/* Marks every block of the file deleted, the first block first, so the
   file is gone once that frame is written. */
u32 card_erase(const char* name) {
    const char* file;
    const s32 port = port_of(name, &file);
    if (port < 0 || !valid_name(file) || !read_directory((u32)port)) return 0;
    const u32 b = find_file(file, STATE_FIRST);
    return b && restate_chain((u32)port, b, STATE_FIRST - 1, STATE_DELETED);
}

u32 card_undelete(const char* name) {
    const char* file;
    const s32 port = port_of(name, &file);
    if (port < 0 || !valid_name(file) || !read_directory((u32)port)) return 0;
    const u32 b = find_file(file, STATE_DELETED + 1);
    if (!b || find_file(file, STATE_FIRST)) return 0;
    return restate_chain((u32)port, b, STATE_DELETED, STATE_FIRST - 1);
}
