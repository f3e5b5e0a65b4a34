// State shared by the SIO0 port's files (registers and routing, transfer
// timing, pad protocol, card protocol, state blob). Nothing outside input/
// includes this header except tests.
#pragma once
#include "input/sio/sio.h"

// SIO_STAT bits the port drives.
constexpr u16 SIO_STAT_TX_READY = 1u << 0;
constexpr u16 SIO_STAT_RX_READY = 1u << 1;
constexpr u16 SIO_STAT_TX_IDLE = 1u << 2;
constexpr u16 SIO_STAT_ACK = 1u << 7;   // ACK input level, seen by two STAT reads
constexpr u16 SIO_STAT_IRQ = 1u << 9;
constexpr u16 SIO_STAT_RESET_VALUE = SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
constexpr u16 SIO_STAT_READY_BITS = SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_IDLE;

// SIO_CTRL bits the port acts on.
constexpr u16 SIO_CTRL_TX_ENABLE = 1u << 0;
constexpr u16 SIO_CTRL_SELECT = 1u << 1;    // DTR: an exchange is open
constexpr u16 SIO_CTRL_ACK = 1u << 4;       // write 1: clear STAT bits 7 and 9
constexpr u16 SIO_CTRL_RESET = 1u << 6;     // write 1: port and protocols back to idle
constexpr u16 SIO_CTRL_ACK_IRQ = 1u << 12;  // an ACK raises interrupt 7
constexpr u16 SIO_CTRL_PORT2 = 1u << 13;    // 0: pad port / card slot 0, 1: the second

// Guest cycles at 33,868,800 Hz.
constexpr i32 SIO_BYTE_CYCLES = 1088;
constexpr i32 SIO_ACK_DELAY = 170;                                 // after the end of the byte
constexpr i32 SIO_SYNC_ACK_DELAY = SIO_BYTE_CYCLES + SIO_ACK_DELAY; // after the write, synchronous pad mode

enum SioDevice : u32 { SIO_DEV_NONE = 0, SIO_DEV_PAD = 1, SIO_DEV_CARD = 2 };
// First byte of an exchange.
enum SioClass : u32 { SIO_CLASS_NONE = 0, SIO_CLASS_CARD = 1, SIO_CLASS_PAD = 2, SIO_CLASS_OTHER = 3 };

struct SioTiming {
    bool in_flight;
    u8 byte;               // the byte in flight
    i32 cycles_left;       // until it is exchanged
    bool queued;
    u8 queued_byte;
    bool irq_snap;         // CTRL bit 12 when the byte in flight was written
    bool queued_irq_snap;  // ... when the queued byte was written
    bool ack_pending;
    i32 ack_cycles_left;
    bool ack_irq;          // the pending ACK raises interrupt 7
    bool busy;             // something in flight, queued or pending: step the port
};

struct SioLastAck {   // kept only for the state blob
    u8 kind;          // 1 card, 2 pad
    u8 port;
    u8 delay;         // always SIO_ACK_DELAY
    u8 card_state;
    u32 sequence;
};

struct SioPortState {
    u8 tx, rx;
    u16 stat, mode, ctrl, baud;
    u32 device;          // SioDevice
    u32 latched_port;    // CTRL bit 13 when a byte reached the router with no device selected
    u32 exchange_class;  // SioClass
    u32 exchange_count;  // bytes written with TX enabled since select went on
    u32 sequence;        // bytes handed to the router
    SioTiming t;
    i32 ack_level_reads;     // STAT reads before bit 7 drops
    bool poll_ack_pending;   // an ACK counting register accesses (restored states only)
    i32 polls_left;
    SioLastAck last_ack;
    bool device_acked;       // the device acknowledged the byte just routed
    u32 tx_count;            // DATA writes since start
};
extern SioPortState g_sio;

// The device answers the byte just routed (and acknowledges it when ack).
void sio_device_answer(u8 value, bool ack);
void sio_raise_irq7(void);
void sio_clear_timing(void);
void sio_run_timing(s64 cycles);
void sio_route_byte(u8 b);
void sio_data_write(u8 b);   // a guest write to DATA

// ---- Pad protocol (pad_protocol.cpp, pad_port.cpp) ----
enum PadType : u8 { PAD_DIGITAL = 0, PAD_ANALOG = 1, PAD_JOGCON = 2, PAD_NEGCON = 3 };
constexpr u8 PAD_NO_TYPE = 0xFF;

struct PadPortState {
    u8 type;           // PadType
    u8 pending_type;   // PAD_NO_TYPE: none; applied at the next exchange
    u8 restore_type;   // 1 or 2: what command 0x44 with 0x01 switches to
    u8 dualshock;      // the configuration commands are answered
    u16 buttons;       // active low
    u8 sticks[4];      // lx, ly, rx, ry; 0x80 centre
    u8 config_mode, analog_lock;
    u8 rumble_small, rumble_large;
    u8 rumble_map[6];  // poll bytes 2..7: 0x00 small motor, 0x01 large, else none
    s8 jog_last;       // JogCon dial position of the last frame
    u8 jog_force;      // JogCon force nibble
    u8 negcon_i, negcon_ii, negcon_l;
};

enum PadProtoState : u32 { PAD_IDLE = 0, PAD_ADDRESSED = 1, PAD_REPLYING = 2 };
struct PadProtocol {
    u32 state;
    i32 port;      // the port of this exchange; -1 none
    u8 reply[8];
    u8 length, index, command;
};

extern PadPortState g_pads[2];
extern u8 g_pad_connected;   // bit n: port n
extern PadProtocol g_pad_proto;
extern u8 g_pad_legacy_config;

void pad_protocol_byte(u8 b);
void pad_protocol_idle(void);
void pad_init_port(PadPortState* p);         // the values both resets give
void pad_change_type_rule(int port, u8 new_type);

// ---- Card protocol (memcard_protocol.cpp) ----
constexpr u8 CARD_FLAG_FRESH = 0x08;   // FLAG until the first write on the slot
constexpr i32 CARD_STATE_LAST = 22;

struct CardTransaction {
    i32 state;        // 0..22
    u8 command;       // 'R', 'W' or 'S'
    u16 address;      // sector, 0..0x3FF valid
    u8 msb, lsb;
    u8 data[128];
    i32 index;        // 0..128
    u8 checksum;      // read checksum, or a write's end status
    u8 flag;
};
struct CardProtocol {
    CardTransaction cur;
    u32 slot;                // slot of the current transaction
    CardTransaction records[2];
    i32 max_state;
};
extern CardProtocol g_card;

void memcard_protocol_byte(u8 b);
