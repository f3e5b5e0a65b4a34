/* The kernel: its tables in RAM, its state and the functions that live in
   the kernel window (RAM 0x500, copied from ROM at boot) or that the boot
   code uses to set the kernel up. */
#ifndef KERNEL_H
#define KERNEL_H

#include "bios_layout.h"

/* A thread control block. The runtime saves and restores threads here
   itself, so the layout is fixed: r1..r31 from offset 12 (k0's slot is
   never used), then the resume PC, HI, LO, the status register in its
   pushed form and the cause register. */
typedef struct Tcb {
    u32 status;
    u32 reserved[2];
    u32 regs[31];
    u32 epc;
    u32 hi, lo;
    u32 sr;
    u32 cause;
    u32 unused[9];
} Tcb;

_Static_assert(sizeof(Tcb) == 192, "the runtime's thread block size");

#define TCB_REG(n) ((n) - 1)   /* index of register n in regs[] */
#define TCB_USED 0x4000u
#define TCB_FREE 0x1000u
#define THREAD_HANDLE(i) (0xFF000000u | (i))

/* The process control block: its first word is the current thread. */
typedef struct Pcb {
    Tcb* current;
} Pcb;

/* An event control block (28 bytes). */
typedef struct Evcb {
    u32 class_id;
    u32 status;
    u32 spec;
    u32 mode;
    u32 handler;
    u32 unused[2];
} Evcb;

_Static_assert(sizeof(Evcb) == 28, "the runtime's event block size");

#define EV_FREE 0u
#define EV_DISABLED 0x1000u
#define EV_ENABLED 0x2000u
#define EV_OCCURRED 0x4000u
#define EV_MODE_CALLBACK 0x1000u
#define EV_MODE_MARK 0x2000u
#define EVENT_HANDLE(i) (0xF1000000u | (i))

/* Event classes and specs the kernel delivers. */
#define EVCLASS_IRQ(n) (0xF0000001u + (n))   /* default handler, line n */
#define EVCLASS_EXCEPTION 0xF0000010u
#define EVCLASS_RCNT(n) (0xF2000000u + (n))  /* 0-2 timers, 3 VBlank */
#define EVSPEC_INTERRUPT 0x0002u
#define EVSPEC_DEFAULT 0x1000u
#define EVSPEC_SYSCALL 0x4000u

/* An interrupt chain element: the walk calls func1 and, when it returns
   nonzero, func2 with that value. */
typedef struct Excb {
    struct Excb* next;
    u32 (*func2)(u32 value);
    u32 (*func1)(void);
    u32 zero;
} Excb;

typedef struct ChainHead {
    Excb* first;
    u32 zero;
} ChainHead;

#define CHAIN_COUNT 4

/* A register buffer of setjmp and of the custom exception exit: ra, sp,
   fp, s0-s7, gp. */
typedef struct JumpBuffer {
    u32 ra, sp, fp;
    u32 s[8];
    u32 gp;
} JumpBuffer;

/* The pads the VBlank handler reads (InitPAD, PAD_init). */
typedef struct PadDriver {
    u8* buffer[2];            /* status, ID, then the pad's data bytes */
    u32 size[2];
    u32* legacy_word;         /* PAD_init's destination, or null */
    u32 legacy_value;         /* pressed buttons, port 1 low, port 2 high */
    u32 polling;              /* StartPAD or PAD_init */
    u32 clear_vblank;         /* ChangeClearPAD: the handler acknowledges VBlank */
} PadDriver;

/* A memory-card operation the VBlank handler carries out (card_io.c). */
typedef struct CardRequest {
    u32 op;                   /* CARD_OP_*, 0 when none is waiting */
    u32 port;                 /* 0 or 1 */
    u32 sector;
    u8* dst;                  /* where a read's bytes go */
    u8 data[128];             /* what a write stores, copied when asked */
} CardRequest;

/* Kernel state that is not a table the runtime reads. */
typedef struct KernelState {
    u32 in_exception;         /* 1 from exception entry to its return */
    JumpBuffer* custom_exit;  /* null: the default exit */
    u32 rcnt_clear[4];        /* timers 0-2 and VBlank acknowledge their IRQ */
    u32 irq_auto_ack[IRQ_LINES];
    u32 tcb_count, evcb_count;
    u32 stack_top;            /* the program stack when an EXE names none */
    u32 walk_lines;           /* lines pending as the interrupt walk began */
    u32 sio_queued;           /* g_sio_element is on its chain */
    u32 sio_busy;             /* a card transfer outside the handler owns SIO0 */
    u32 cards_started;        /* StartCARD */
    PadDriver pads;
    CardRequest card;
} KernelState;

extern KernelState g_kernel;

/* The tables, as the table of tables gives them. */
static inline Tcb* tcb_table(void) { return (Tcb*)REG32(TT_TCB); }
static inline Evcb* evcb_table(void) { return (Evcb*)REG32(TT_EVCB); }
static inline ChainHead* chain_table(void) { return (ChainHead*)REG32(TT_EXCB); }
static inline Pcb* pcb(void) { return (Pcb*)REG32(TT_PCB); }

/* Kernel window functions (kernel/). */
KERNEL_FN u32 deliver_event(u32 class_id, u32 spec);                      /* B:07 */
KERNEL_FN u32 open_event(u32 class_id, u32 spec, u32 mode, u32 handler);   /* B:08 */
KERNEL_FN u32 close_event(u32 handle);                                     /* B:09 */
KERNEL_FN u32 wait_event(u32 handle);                                      /* B:0A */
KERNEL_FN u32 test_event(u32 handle);                                      /* B:0B */
KERNEL_FN u32 enable_event(u32 handle);                                    /* B:0C */
KERNEL_FN u32 disable_event(u32 handle);                                   /* B:0D */
KERNEL_FN u32 undeliver_event(u32 class_id, u32 spec);                     /* B:20 */
KERNEL_FN u32 open_thread(u32 pc, u32 sp, u32 gp);                         /* B:0E */
KERNEL_FN u32 close_thread(u32 handle);                                    /* B:0F */
KERNEL_FN u32 change_thread(u32 handle);                                   /* B:10, assembly */
KERNEL_FN void return_from_exception(void);                                /* B:17, assembly */
KERNEL_FN void set_default_exit(void);                                     /* B:18 */
KERNEL_FN void set_custom_exit(JumpBuffer* buffer);                        /* B:19 */
KERNEL_FN u32 timer_init(u32 t, u32 reload, u32 flags);                    /* B:02 */
KERNEL_FN u32 timer_get(u32 t);                                            /* B:03 */
KERNEL_FN u32 timer_irq_on(u32 t);                                         /* B:04 */
KERNEL_FN u32 timer_irq_off(u32 t);                                        /* B:05 */
KERNEL_FN u32 timer_restart(u32 t);                                        /* B:06 */
KERNEL_FN u32 sys_enq_int_rp(u32 priority, Excb* element);                 /* C:02 */
KERNEL_FN u32 sys_deq_int_rp(u32 priority, Excb* element);                 /* C:03 */
KERNEL_FN u32 free_evcb_slot(void);                                        /* C:04 */
KERNEL_FN u32 free_tcb_slot(void);                                         /* C:05 */
KERNEL_FN u32 change_clear_rcnt(u32 t, u32 flag);                          /* C:0A */
KERNEL_FN u32 set_irq_auto_ack(u32 irq, u32 flag);                         /* C:0D */
KERNEL_FN void exc_entry(void);                                            /* C:06, assembly */
KERNEL_FN void dispatch_a0(void);                                          /* assembly */
KERNEL_FN void dispatch_b0(void);
KERNEL_FN void dispatch_c0(void);
/* Ends the run: at top level at once; inside an exception handler by
   returning from the exception to a routine that then ends it. */
KERNEL_FN NORETURN void kernel_stop(void);

/* Chain elements of the kernel's own handlers (kernel/irq.c, kernel/sio.c). */
extern Excb g_timer_elements[4];
extern Excb g_default_element;
extern Excb g_syscall_element;
extern Excb g_cdrom_element;
extern Excb g_sio_element;     /* pads and cards at VBlank, priority 2 */
#define SIO_PRIORITY 2

/* The CD-ROM drive's event class and the specs of its interrupts. */
#define EVCLASS_CDROM 0xF0000003u
#define EVSPEC_CD_ACKNOWLEDGE 0x0010u   /* INT3 */
#define EVSPEC_CD_COMPLETE 0x0020u      /* INT2 */
#define EVSPEC_CD_DATA_READY 0x0040u    /* INT1 */
#define EVSPEC_CD_DATA_END 0x0080u      /* INT4 */
#define EVSPEC_CD_ERROR 0x8000u         /* INT5 */

/* SIO0 byte exchange (kernel/sio.c). The answer is the byte received; a
   device that did not acknowledge adds SIO_NO_ACK (only asked for when
   want_ack is set), a transfer that never ended answers SIO_NO_ANSWER. */
#define SIO_NO_ACK 0x100u
#define SIO_TIMED_OUT 0x200u
#define SIO_NO_ANSWER (SIO_TIMED_OUT | 0xFFu)
#define SIO_FAILED (SIO_NO_ACK | SIO_TIMED_OUT)
KERNEL_FN u32 sio_exchange(u32 out, u32 want_ack);
KERNEL_FN void sio_select(u32 port);
KERNEL_FN void sio_deselect(void);
/* Walks the interrupt chains (called by exc_entry). */
KERNEL_FN void irq_walk(void);

#endif
