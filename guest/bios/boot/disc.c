/* The disc's start-up: "cdrom:\SYSTEM.CNF;1" names the program (BOOT,
   whose argument goes to 0x180) and the kernel's sizes (TCB, EVENT and
   STACK, in hex); without it "cdrom:\PSX.EXE;1" starts with 4 threads,
   16 events and the stack at 0x801FFF00. The sizes are applied, then the
   program is loaded. */
#include "bios_layout.h"
#include "boot.h"
#include "cdrom.h"
#include "kernel.h"
#include "services.h"

#define CNF_BYTES 2048u
#define PATH_BYTES 80u
#define ARGUMENT_BYTES 128u

typedef struct BootConfig {
    char path[PATH_BYTES];
    char argument[ARGUMENT_BYTES];
    u32 tcb, event, stack;
} BootConfig;

static char s_cnf[CNF_BYTES + 1] __attribute__((section(".bss_hi"), aligned(4)));

static const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

static int ends_token(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/* The value of "KEY = value" when the line starts with that key, or null. */
static const char* value_of(const char* line, const char* key) {
    const u32 n = bios_strlen(key);
    if (bios_strncmp(line, key, n) != 0) return NULL;
    const char* p = skip_blanks(line + n);
    return *p == '=' ? skip_blanks(p + 1) : NULL;
}

/* Copies up to the first character `stop` accepts, at most room - 1
   characters; answers where it stopped. */
static const char* copy_until(const char* p, char* out, u32 room, int (*stop)(char)) {
    u32 n = 0;
    while (!stop(*p)) {
        if (n + 1 < room) out[n++] = *p;
        ++p;
    }
    out[n] = 0;
    return p;
}

static int ends_line(char c) { return c == 0 || c == '\r' || c == '\n'; }

static void parse_boot(const char* v, BootConfig* c) {
    v = copy_until(v, c->path, sizeof c->path, ends_token);
    copy_until(skip_blanks(v), c->argument, sizeof c->argument, ends_line);
    for (u32 n = bios_strlen(c->argument); n && (c->argument[n - 1] == ' ' || c->argument[n - 1] == '\t'); --n)
        c->argument[n - 1] = 0;
}

static void parse_config(const char* text, BootConfig* c) {
    for (const char* line = text; *line;) {
        line = skip_blanks(line);
        const char* v;
        if ((v = value_of(line, "BOOT"))) parse_boot(v, c);
        else if ((v = value_of(line, "TCB"))) c->tcb = bios_strtoul(v, NULL, 16);
        else if ((v = value_of(line, "EVENT"))) c->event = bios_strtoul(v, NULL, 16);
        else if ((v = value_of(line, "STACK"))) c->stack = bios_strtoul(v, NULL, 16);
        while (*line && *line != '\n') ++line;
        if (*line) ++line;
    }
}

/* Reads SYSTEM.CNF into c; false when the disc has none. */
static int read_config(BootConfig* c) {
    const s32 fd = file_open("cdrom:\\SYSTEM.CNF;1", 1);
    if (fd < 0) return 0;
    const s32 n = file_read(fd, s_cnf, CNF_BYTES);
    file_close(fd);
    s_cnf[n > 0 ? n : 0] = 0;
    parse_config(s_cnf, c);
    return 1;
}

static NORETURN void refuse(const char* what, const char* path) {
    bios_printf(what, path);
    bios_exit(1);
}

void boot_disc(ExecInfo* info) {
    if (!cd_disc_present()) {
        bios_printf("BIOS: no disc to boot\n");
        bios_exit(1);
    }
    static BootConfig c;
    bios_memset(&c, 0, sizeof c);
    bios_strcpy(c.path, "cdrom:\\PSX.EXE;1");
    c.tcb = DEFAULT_TCB_COUNT;
    c.event = DEFAULT_EVCB_COUNT;
    c.stack = DEFAULT_STACK;
    const int configured = read_config(&c);
    bios_memset((void*)BOOT_ARGUMENT, 0, ARGUMENT_BYTES);
    bios_strcpy((char*)BOOT_ARGUMENT, c.argument);
    set_conf(c.event, c.tcb, c.stack);
    switch (load_program(c.path, info)) {
    case LOAD_OK: return;
    case LOAD_NO_FILE:
        if (!configured) refuse("BIOS: the disc has neither SYSTEM.CNF nor %s\n", c.path);
        refuse("BIOS: cannot open %s\n", c.path);
    case LOAD_NOT_EXE: refuse("BIOS: %s is not a PS-X EXE\n", c.path);
    case LOAD_TOO_BIG: refuse("BIOS: %s does not fit in RAM\n", c.path);
    default: refuse("BIOS: %s is cut short\n", c.path);
    }
}
