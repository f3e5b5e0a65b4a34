/* What the BIOS fixture programs call (calls.S). */
#ifndef FIXTURE_BIOS_H
#define FIXTURE_BIOS_H

/* Gives bare-metal test programs what a C library and SDK headers would otherwise supply:
   fixed-width types, volatile access to registers, and prototypes for BIOS routines, with the
   structures some of them exchange with the caller. The calls group into families that share
   kernel state, such as events, threads, the heap, files, pads and cards, so setup calls come
   before the calls that use them. The one routine with a body ties two families together: it opens
   a VBlank event and starts the pads in one uninterrupted step, after InitPAD has named the
   buffers. */
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef int s32;
/* Has to agree with the compiler's own size_t, or the declarations of memcpy, strlen and the like
   clash with its built-ins. */
typedef unsigned int size_t;
#define NULL ((void*)0)

#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))
/* These two are bare addresses, so an access needs the macro round them, as in REG32(I_STAT). */
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u

int open(const char* name, int mode);
int lseek(int fd, int offset, int whence);
int read(int fd, void* dst, int n);
int write(int fd, const void* src, int n);
int close(int fd);
int ioctl(int fd, int cmd, int arg);
void exit(int code) __attribute__((noreturn));
int isatty(int fd);
int getc(int fd);
int putc(int c, int fd);
int todigit(int c);
unsigned long strtoul(const char* s, char** end, int base);
long strtol(const char* s, char** end, int base);
int abs(int v);
long labs(long v);
int atoi(const char* s);
long atol(const char* s);
char* atob(const char* s, int* out);
/* Twelve words hold the registers a MIPS call preserves: ra, sp, fp, s0 to s7 and gp. As an array
   type it is passed by address, so setjmp fills the caller's own storage. */
typedef u32 jmp_buf[12];
int setjmp(jmp_buf buf);
void longjmp(jmp_buf buf, int value) __attribute__((noreturn));
char* strcat(char* d, const char* s);
char* strncat(char* d, const char* s, size_t n);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strcpy(char* d, const char* s);
char* strncpy(char* d, const char* s, size_t n);
size_t strlen(const char* s);
char* index(const char* s, int c);
char* rindex(const char* s, int c);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strpbrk(const char* s, const char* set);
size_t strspn(const char* s, const char* set);
size_t strcspn(const char* s, const char* set);
char* strtok(char* s, const char* set);
char* strstr(const char* s, const char* sub);
int toupper(int c);
int tolower(int c);
/* The source comes first here, the reverse of memcpy and memmove. */
void bcopy(const void* src, void* dst, size_t n);
void bzero(void* dst, size_t n);
int bcmp(const void* a, const void* b, size_t n);
void* memcpy(void* d, const void* s, size_t n);
void* memset(void* d, int c, size_t n);
void* memmove(void* d, const void* s, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* s, int c, size_t n);
int rand(void);
void srand(u32 seed);
void qsort(void* base, size_t n, size_t width, int (*cmp)(const void*, const void*));
void* malloc(size_t n);
void free(void* p);
void* calloc(size_t n, size_t size);
void* realloc(void* p, size_t n);
/* Names the memory that malloc, calloc and realloc hand out, so it has to run before them. */
void InitHeap(void* base, size_t size);
void _exit(int code) __attribute__((noreturn));
int getchar(void);
int putchar(int c);
char* gets(char* dst);
int puts(const char* s);
int printf(const char* fmt, ...);
void FlushCache(void);
int GPU_dw(int x, int y, int w, int h, const void* src);
int gpu_send_dma(int x, int y, int w, int h, const void* src);
void SendGP1Command(u32 word);
int GPU_cw(u32 word);
int GPU_cwp(const u32* src, int count);
int send_gpu_linked_list(const void* list);
void gpu_abort_dma(void);
u32 GetGPUStatus(void);
int gpu_sync(void);
void GetConf(u32* evcb, u32* tcb, u32* stack);
void SetConf(u32 evcb, u32 tcb, u32 stack);
void InitVectors(void);
u32 GetSystemInfo(int index);
int a0_unassigned(void);

void* alloc_kernel_memory(size_t n);
void free_kernel_memory(void* p);
int SetRCnt(u32 counter, u32 target, u32 flags);
u32 GetRCnt(u32 counter);
int StartRCnt(u32 counter);
int StopRCnt(u32 counter);
int ResetRCnt(u32 counter);
int DeliverEvent(u32 cls, u32 spec);
u32 OpenEvent(u32 cls, u32 spec, u32 mode, void (*handler)(void));
int CloseEvent(u32 event);
int WaitEvent(u32 event);
int TestEvent(u32 event);
int EnableEvent(u32 event);
int DisableEvent(u32 event);
u32 OpenTh(void (*pc)(void), u32 sp, u32 gp);
int CloseTh(u32 thread);
int ChangeTh(u32 thread);
void ReturnFromException(void) __attribute__((noreturn));
void SetDefaultExitFromException(void);
void SetCustomExitFromException(jmp_buf buf);
int UnDeliverEvent(u32 cls, u32 spec);
int b_write(int fd, const void* src, int n);
int b_puts(const char* s);
u32 _get_errno(void);
u32 _get_error(int fd);
u32* GetC0Table(void);
u32* GetB0Table(void);

/* The kernel links the caller's element into its chain by pointer, so it must stay in memory until
   SysDeqIntRP removes it. func1 runs first, and a nonzero result is passed to func2; the fields
   stand in the opposite order because the kernel fixes the layout. */
struct IntrElement {
    struct IntrElement* next;
    u32 (*func2)(u32 value);
    u32 (*func1)(void);
    u32 zero;
};
int SysEnqIntRP(int priority, struct IntrElement* e);
int SysDeqIntRP(int priority, struct IntrElement* e);
int ChangeClearRCnt(int counter, int flag);
int SetIrqAutoAck(int irq, int flag);

int EnterCriticalSection(void);
void ExitCriticalSection(void);

/* Programs, the CD-ROM drive, pads and memory cards. */
struct ExecInfo {
    u32 pc0, gp0, t_addr, t_size, d_addr, d_size, b_addr, b_size, s_addr, s_size;
    u32 sp, fp, gp, ret, base;
};
u32 LoadTest(const char* name, struct ExecInfo* info);
int Load(const char* name, struct ExecInfo* info);
int LoadExec(const char* name, u32 stack_base, u32 stack_offset);
int _96_init(void);
int _bu_init(void);
int CdGetLbn(const char* name);
int CdReadSector(int count, int lba, void* buffer);
int CdGetStatus(void);
int InitPAD(void* buf1, int size1, void* buf2, int size2);
int StartPAD(void);
void StopPAD(void);
int PAD_init(u32 type, u32* dst);
u32 PAD_dr(void);
int ChangeClearPAD(int flag);
struct DIRENTRY {
    char name[20];
    u32 attr;
    u32 size;
    struct DIRENTRY* next;
    u32 head;
    char system[4];
};
int format(const char* device);
struct DIRENTRY* firstfile(const char* pattern, struct DIRENTRY* out);
struct DIRENTRY* nextfile(struct DIRENTRY* out);
int rename(const char* from, const char* to);
int erase(const char* name);
int undelete(const char* name);
int InitCARD(int pad_enable);
int StartCARD(void);
int StopCARD(void);
int _card_info(int chan);
int _card_load(int chan);
int _card_write(int chan, int sector, const void* src);
int _card_read(int chan, int sector, void* dst);
int _new_card(void);
int _card_chan(void);
int _card_status(int slot);
int _card_wait(int slot);

/* Event classes, specs and modes. */
#define RCNT_EVENT(n) (0xF2000000u + (n))   /* 0-2 timers, 3 VBlank */
#define EV_SPEC_INT 0x0002u
#define EV_MODE_CALLBACK 0x1000u
/* A marked event is only flagged when delivered, for WaitEvent or TestEvent to pick up; callback
   mode calls the handler instead. */
#define EV_MODE_MARK 0x2000u

/* Starts the pads (InitPAD named the buffers) with a VBlank event to wait
   on, the interrupt left for the kernel to acknowledge; returns the event. */
static inline u32 start_pads_with_vblank_event(void) {
    /* Interrupts stay off until the event and the pads are both ready, so no VBlank lands halfway.
       The exit turns them on whatever their state was before, so don't call this inside another
       critical section. */
    EnterCriticalSection();
    const u32 vblank = OpenEvent(RCNT_EVENT(3), EV_SPEC_INT, EV_MODE_MARK, NULL);
    /* A newly opened event starts disabled and ignores deliveries until this call. */
    EnableEvent(vblank);
    StartPAD();
    /* With 0 the pad handler leaves the VBlank flag set in I_STAT, so the handler that delivers
       the event still sees it. */
    ChangeClearPAD(0);
    ExitCriticalSection();
    return vblank;
}

/* Result words the tests compare between runs: RESULTS on, in order. */
#define RESULTS ((volatile u32*)0x80180000u)

#endif
