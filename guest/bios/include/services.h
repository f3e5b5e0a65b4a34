/* ROM services: the C library, the heap, TTY output and the file layer,
   the GPU helpers, program loading and the system functions. They run from
   ROM (0xBFC23400 on) and are reached through the A0/B0/C0 tables. */
#ifndef SERVICES_H
#define SERVICES_H

#include "bios_types.h"

typedef __builtin_va_list va_list;
#define va_start(ap, last) __builtin_va_start(ap, last)
#define va_arg(ap, type) __builtin_va_arg(ap, type)
#define va_end(ap) __builtin_va_end(ap)

/* Strings and memory (A:15-2E). */
ROM_FN char* bios_strcat(char* dst, const char* src);
ROM_FN char* bios_strncat(char* dst, const char* src, size_t n);
ROM_FN int bios_strcmp(const char* a, const char* b);
ROM_FN int bios_strncmp(const char* a, const char* b, size_t n);
ROM_FN char* bios_strcpy(char* dst, const char* src);
ROM_FN char* bios_strncpy(char* dst, const char* src, size_t n);
ROM_FN size_t bios_strlen(const char* s);
ROM_FN char* bios_strchr(const char* s, int c);
ROM_FN char* bios_strrchr(const char* s, int c);
ROM_FN char* bios_strpbrk(const char* s, const char* set);
ROM_FN size_t bios_strspn(const char* s, const char* set);
ROM_FN size_t bios_strcspn(const char* s, const char* set);
ROM_FN char* bios_strtok(char* s, const char* set);
ROM_FN char* bios_strstr(const char* s, const char* sub);
ROM_FN int bios_toupper(int c);
ROM_FN int bios_tolower(int c);
ROM_FN void bios_bcopy(const void* src, void* dst, size_t n);
ROM_FN void bios_bzero(void* dst, size_t n);
ROM_FN int bios_bcmp(const void* a, const void* b, size_t n);
ROM_FN void* bios_memcpy(void* dst, const void* src, size_t n);
ROM_FN void* bios_memset(void* dst, int c, size_t n);
ROM_FN void* bios_memmove(void* dst, const void* src, size_t n);
ROM_FN int bios_memcmp(const void* a, const void* b, size_t n);
ROM_FN void* bios_memchr(const void* s, int c, size_t n);

/* Numbers (A:0A, 0C-12). */
ROM_FN int bios_todigit(int c);
ROM_FN u32 bios_strtoul(const char* s, char** end, int base);
ROM_FN s32 bios_strtol(const char* s, char** end, int base);
ROM_FN s32 bios_abs(s32 v);
ROM_FN s32 bios_atoi(const char* s);
ROM_FN char* bios_atob(const char* s, s32* out);

/* rand, qsort, the heap (A:2F-39) and the kernel pool (B:00-01). */
ROM_FN int bios_rand(void);
ROM_FN void bios_srand(u32 seed);
ROM_FN void bios_qsort(void* base, size_t count, size_t width, int (*cmp)(const void*, const void*));
ROM_FN void* bios_malloc(size_t n);
ROM_FN void bios_free(void* p);
ROM_FN void* bios_calloc(size_t count, size_t size);
ROM_FN void* bios_realloc(void* p, size_t n);
ROM_FN void bios_init_heap(void* base, size_t size);
ROM_FN void* alloc_kernel_memory(size_t n);
ROM_FN void free_kernel_memory(void* p);
ROM_FN void kernel_pool_init(u32 base, u32 size);

/* Console output and input (A:3B-3F, B:3C-3F). */
ROM_FN int bios_putchar(int c);
ROM_FN int bios_getchar(void);
ROM_FN char* bios_gets(char* dst);
ROM_FN int bios_puts(const char* s);
ROM_FN int bios_printf(const char* fmt, ...);
ROM_FN int bios_vprintf(const char* fmt, va_list ap);
/* Appends bytes to the TTY ring in RAM. */
ROM_FN void tty_ring_write(const char* s, u32 n);

/* Files (A:00-09, B:32-3B). */
ROM_FN s32 file_open(const char* name, u32 mode);
ROM_FN s32 file_seek(s32 fd, s32 offset, u32 whence);
ROM_FN s32 file_read(s32 fd, void* dst, u32 n);
ROM_FN s32 file_write(s32 fd, const void* src, u32 n);
ROM_FN s32 file_close(s32 fd);
ROM_FN s32 file_ioctl(s32 fd, u32 cmd, u32 arg);
ROM_FN s32 file_isatty(s32 fd);
ROM_FN s32 file_getc(s32 fd);
ROM_FN s32 file_putc(s32 c, s32 fd);
ROM_FN u32 get_last_error(void);
ROM_FN u32 get_file_error(s32 fd);
ROM_FN void install_devices(u32 tty_flag);

/* Ending the program and system errors (A:06, A:3A, A:40, A:A1). */
ROM_FN NORETURN void bios_exit(s32 code);
ROM_FN NORETURN void system_error(u32 type, u32 code);
ROM_FN NORETURN void unresolved_exception(void);

/* setjmp and longjmp (A:13-14), assembly. */
ROM_FN u32 bios_setjmp(void* buffer);
ROM_FN NORETURN void bios_longjmp(void* buffer, u32 value);

/* Critical sections through the runtime's system calls 1 and 2. */
ROM_FN u32 enter_critical_section(void);
ROM_FN void exit_critical_section(void);
/* Writes back and invalidates the instruction cache (A:44). */
ROM_FN void flush_cache(void);

/* The GPU (A:46-4E). */
ROM_FN s32 gpu_upload_image(u32 x, u32 y, u32 w, u32 h, const u32* src);
ROM_FN s32 gpu_upload_image_dma(u32 x, u32 y, u32 w, u32 h, const u32* src);
ROM_FN void gpu_gp1(u32 word);
ROM_FN s32 gpu_gp0(u32 word);
ROM_FN s32 gpu_gp0_words(const u32* src, u32 count);
ROM_FN s32 gpu_send_list(const u32* list);
ROM_FN void gpu_abort_dma(void);
ROM_FN u32 gpu_status(void);
ROM_FN s32 gpu_sync(void);

/* System information (A:B4). */
ROM_FN u32 get_system_info(u32 index);

#endif
