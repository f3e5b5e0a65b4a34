/* The file layer: devices (the DCB table) and open files (the FCB
   table), both named in the table of tables. A driver fills one Device
   row; the file functions find it by the name before the ':' of a path,
   whose digits after the device name give the unit ("bu10:" is unit 10 of
   "bu"). */
#ifndef FILES_H
#define FILES_H

#include "bios_types.h"

struct Fcb;

typedef struct Device {
    const char* name;
    u32 flags;   /* DEVICE_CHARACTER for the console */
    s32 (*open)(struct Fcb* f, const char* path, u32 mode);
    s32 (*read)(struct Fcb* f, void* dst, u32 n);
    s32 (*write)(struct Fcb* f, const void* src, u32 n);
    s32 (*close)(struct Fcb* f);
    s32 (*ioctl)(struct Fcb* f, u32 cmd, u32 arg);
    s32 (*seek)(struct Fcb* f, s32 offset, u32 whence);   /* new position, or -1 */
} Device;

#define DEVICE_CHARACTER 1u

typedef struct Fcb {
    u32 status;   /* 0 free, else the open mode with FCB_OPEN */
    u32 unit;
    u32 pos;
    u32 error;
    const Device* device;
    u32 driver[3];
} Fcb;

#define FCB_OPEN 0x80000000u
#define FILE_COUNT 16u
#define DEVICE_COUNT 4u

/* Error numbers of _get_errno and _get_error. */
#define E_NOENT 2u
#define E_IO 5u
#define E_BADF 9u
#define E_ACCES 13u
#define E_EXIST 17u
#define E_NODEV 19u
#define E_INVAL 22u
#define E_MFILE 24u
#define E_NOSPC 28u

/* The drivers' rows (services/devices.c, cdrom_device.c, card_files.c). */
extern const Device g_tty_device;
extern const Device g_cdrom_device;
extern const Device g_card_device;

#endif
