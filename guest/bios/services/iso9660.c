/* ISO9660 on the disc: the primary volume descriptor at sector 16 names
   the root directory; directories are walked record by record. Every
   field is read byte by byte (a record may start at any byte). */
#include "cdrom.h"
#include "services.h"

#define PVD_SECTOR 16u
#define PVD_ROOT_RECORD 156u
#define REC_LENGTH 0u
#define REC_EXTENT 2u
#define REC_SIZE 10u
#define REC_FLAGS 25u
#define REC_NAME_LENGTH 32u
#define REC_NAME 33u
#define FLAG_DIRECTORY 0x02u
#define NAME_MAX 32u

static u32 s_root_known;
static u32 s_root_lba, s_root_size;

static u32 le32(const u8* p) { return p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

/* The drive was reset: the disc may be another one. */
void iso_forget(void) { s_root_known = 0; }

static u32 find_root(void) {
    if (s_root_known) return 1;
    const u8* s = cd_read_cached(PVD_SECTOR);
    if (!s || s[0] != 1 || bios_strncmp((const char*)s + 1, "CD001", 5) != 0) return 0;
    s_root_lba = le32(s + PVD_ROOT_RECORD + REC_EXTENT);
    s_root_size = le32(s + PVD_ROOT_RECORD + REC_SIZE);
    s_root_known = 1;
    return 1;
}

static int is_separator(char c) { return c == '\\' || c == '/'; }

/* The length of a name up to its version, its end or (for a path) the
   next separator. */
static u32 name_length(const char* s, u32 limit) {
    u32 n = 0;
    while (n < limit && s[n] && s[n] != ';' && !is_separator(s[n])) ++n;
    return n;
}

static int same_name(const char* want, u32 want_len, const u8* rec) {
    const u32 rec_len = name_length((const char*)rec + REC_NAME, rec[REC_NAME_LENGTH]);
    if (rec_len != want_len) return 0;
    for (u32 i = 0; i < want_len; ++i)
        if (bios_toupper((u8)want[i]) != bios_toupper(rec[REC_NAME + i])) return 0;
    return 1;
}

/* Looks for one name in a directory; 1 with the entry's extent, size and
   flags when found, 0 when absent, -1 when the disc cannot be read. */
static s32 find_in_directory(u32 dir_lba, u32 dir_size, const char* name, u32 len, u32* lba, u32* size, u32* flags) {
    const u32 sectors = (dir_size + CD_SECTOR - 1) / CD_SECTOR;
    for (u32 n = 0; n < sectors; ++n) {
        const u8* s = cd_read_cached(dir_lba + n);
        if (!s) return -1;
        for (u32 at = 0; at + REC_NAME < CD_SECTOR;) {
            const u8* rec = s + at;
            const u32 length = rec[REC_LENGTH];
            if (length == 0 || at + length > CD_SECTOR) break;   /* the rest of the sector is padding */
            if (length > REC_NAME && REC_NAME + rec[REC_NAME_LENGTH] <= length && same_name(name, len, rec)) {
                *lba = le32(rec + REC_EXTENT);
                *size = le32(rec + REC_SIZE);
                *flags = rec[REC_FLAGS];
                return 1;
            }
            at += length;
        }
    }
    return 0;
}

u32 iso_find(const char* path, u32* lba, u32* size) {
    if (!path || !find_root()) return 0;
    u32 at_lba = s_root_lba, at_size = s_root_size, flags = FLAG_DIRECTORY;
    for (;;) {
        while (is_separator(*path)) ++path;
        const u32 len = name_length(path, NAME_MAX + 1);
        if (len == 0 || len > NAME_MAX || !(flags & FLAG_DIRECTORY)) return 0;
        if (find_in_directory(at_lba, at_size, path, len, &at_lba, &at_size, &flags) != 1) return 0;
        path += len;
        if (*path == ';' || *path == 0) break;
    }
    if (flags & FLAG_DIRECTORY) return 0;
    *lba = at_lba;
    *size = at_size;
    return 1;
}

s32 cd_get_lbn(const char* name) {
    if (!name) return -1;
    if (bios_strncmp(name, "cdrom:", 6) == 0) name += 6;
    u32 lba, size;
    return iso_find(name, &lba, &size) ? (s32)lba : -1;
}
