/* Boot code and program loading (ROM 0x200 on). */
#ifndef BOOT_H
#define BOOT_H

#include "bios_types.h"

/* The executable's description: the PS-X EXE header from offset 0x10,
   then the caller's registers that Exec saves. */
typedef struct ExecInfo {
    u32 pc0, gp0;
    u32 t_addr, t_size;
    u32 d_addr, d_size;
    u32 b_addr, b_size;
    u32 s_addr, s_size;
    u32 sp, fp, gp, ret, base;
} ExecInfo;

#define EXE_HEADER_SIZE 2048u

/* Kernel set-up (boot/kernel_init.c). */
ROM_FN void kernel_setup(void);
ROM_FN void install_tables_and_vectors(void);                         /* A:45 */
ROM_FN void install_exception_handler(void);                          /* C:07 */
ROM_FN void sys_init_memory(u32 base, u32 size);                      /* C:08 */
ROM_FN void sys_init_kernel_variables(void);                          /* C:09 */
ROM_FN void enqueue_timer_vblank(u32 priority);                       /* C:00 */
ROM_FN void enqueue_syscall_handler(u32 priority);                    /* C:01 */
ROM_FN void init_default_interrupt(u32 priority);                     /* C:0C */
ROM_FN void adjust_a0_table(void);                                    /* C:1C */
ROM_FN void set_conf(u32 evcb_count, u32 tcb_count, u32 stack_top);   /* A:9C */
ROM_FN void get_conf(u32* evcb_count, u32* tcb_count, u32* stack_top); /* A:9D */
ROM_FN void set_mem(u32 megabytes);                                   /* A:9F */
ROM_FN u32 get_b0_table(void);                                        /* B:57 */
ROM_FN u32 get_c0_table(void);                                        /* B:56 */

/* Loading and starting programs (boot/loader.c, boot/exec.S). */
ROM_FN int exe_header_parse(const u8* header, ExecInfo* info);
/* Whether the text and the BSS of a parsed header lie in RAM above the
   kernel's 64 KiB. */
ROM_FN int exe_fits(const ExecInfo* info);
/* Load with the reason of a failure. */
#define LOAD_OK 0u
#define LOAD_NO_FILE 1u
#define LOAD_NOT_EXE 2u
#define LOAD_TOO_BIG 3u
#define LOAD_CUT_SHORT 4u
ROM_FN u32 load_program(const char* name, ExecInfo* info);
ROM_FN u32 load_test(const char* name, ExecInfo* info);               /* A:41 */
ROM_FN u32 load(const char* name, ExecInfo* info);                    /* A:42 */
ROM_FN u32 exec(ExecInfo* info, u32 arg0, u32 arg1);                  /* A:43 */
ROM_FN u32 load_exec(const char* name, u32 stack_base, u32 stack_offset); /* A:51 */
ROM_FN u32 exec_enter(ExecInfo* info, u32 arg0, u32 arg1, u32 stack);

/* The disc's start-up (boot/disc.c): SYSTEM.CNF, SetConf and the program
   loaded into info; does not return when the disc cannot be booted. */
ROM_FN void boot_disc(ExecInfo* info);

#endif
