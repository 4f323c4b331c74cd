/*
 * AT core: global state and the command exchange.
 *
 * Every piece of the core's state is a plain global of fixed size that lives for the whole run;
 * nothing is allocated. One command is outstanding at a time: it is sent with an expect code
 * and a number of one-second ticks, and stays outstanding until a response completes or
 * cancels it (scanner) or its ticks run out (at_tick). Every byte leaves through at_write_hook.
 * One task at a time holds the exchange (at_task); a task pressed meanwhile is held until the
 * exchange is free (at_tasks.h).
 *
 * This file knows nothing of Qt or of the serial port.
 */
#ifndef AT_CORE_H
#define AT_CORE_H

#include <stdint.h>

/* ---- sizes ---- */
#define AT_LINE_SIZE 64        /* at_line, including the zero byte */
#define AT_CALL_BUF_SIZE 4096  /* at_call_buf_store */
#define AT_RX_BUF_SIZE 4096    /* receive buffer; the storage has one byte more for the
                                  zero byte the scanner writes behind a full buffer */
#define SMS_BODY_SIZE 392      /* PDU as hex text or Text-mode body, Ctrl-Z and zero byte */
#define SMS_NUMBER_SIZE 16     /* record numbers: 15 characters and the zero byte */
#define SMS_UD_MAX 160         /* user data bytes in a record */
#define SMS_UD_SIZE 163        /* user data field: 160 bytes and two zero bytes, with room */
#define CLIP_NUMBER_SIZE 20    /* 19 characters and the zero byte */
#define GPRS_HOST_SIZE 26      /* 25 characters and the zero byte */
#define GPRS_PORT_SIZE 8       /* 7 characters and the zero byte */
#define GPRS_TX_MAX 256        /* payload of one GPRS send */
#define GPRS_RX_MAX 255        /* payload of one "+IPD," report */
#define AT_KEYWORD_COUNT 14

#define AT_CTRL_Z 0x1A

/* ---- value sets shared with the main window ---- */
enum {
    SMS_MODE_PDU = 0,
    SMS_MODE_TEXT = 1,
};

enum {
    SMS_DCS_7BIT = 0,
    SMS_DCS_8BIT = 4,
    SMS_DCS_UCS2 = 8,
};

enum {
    SMS_TEXT_GSM = 4,
    SMS_TEXT_UCS2 = 8,
};

/* Expect codes: what the outstanding command waits for. */
enum {
    EXPECT_AT = 0,
    EXPECT_CSCA = 1,
    EXPECT_CNMI = 2,
    EXPECT_CMGF = 3,
    EXPECT_CLIP = 4,
    EXPECT_CSCS = 5,
    EXPECT_CMGS_PDU = 6,
    EXPECT_PDU_BODY = 7,
    EXPECT_NONE = 8,
    EXPECT_DIAL = 9,
    EXPECT_ANSWER = 10,
    EXPECT_HANG_UP = 11,
    EXPECT_DTMF = 12,
    EXPECT_CMGS_TEXT = 13,
    EXPECT_TEXT_BODY = 14,
    EXPECT_CSMP = 15,
    EXPECT_CGCLASS = 16,
    EXPECT_CGDCONT = 17,
    EXPECT_CGATT = 18,
    EXPECT_CIPCSGP = 19,
    EXPECT_CIPSTART = 20,
    EXPECT_CIPSEND = 21,
    EXPECT_CIPCLOSE = 22,
    EXPECT_CIPSHUT = 23,
    EXPECT_GPRS_DATA = 24,
    EXPECT_CIPHEAD = 25,
    EXPECT_CSDH = 26,
};

/* ---- records ---- */
struct SmsPduRecord {
    char sca[SMS_NUMBER_SIZE];   /* service centre, digits without "+" */
    char tpa[SMS_NUMBER_SIZE];   /* destination or originator */
    uint8_t pid;
    uint8_t dcs;
    uint8_t dcs_extra;           /* OR-ed into TP-DCS when encoding; nothing sets it */
    char scts[SMS_NUMBER_SIZE];  /* 14 time stamp digits of a received message */
    uint8_t ud[SMS_UD_SIZE];     /* 7-bit: the septets; 8-bit: the octets; UCS2: byte pairs */
    uint8_t ud_len;              /* septets or octets in ud */
};

struct SmsTextRecord {
    char tpa[SMS_NUMBER_SIZE];
    uint8_t coding; /* set a received text was read in; 0 before the first */
    uint8_t text[SMS_UD_SIZE];
    uint8_t len;
};

typedef bool (*at_write_fn)(const char *data, int len);

/* ---- the command exchange ---- */
extern uint8_t at_waiting;
extern int32_t at_expect;
extern uint8_t at_ticks;
/* The last command completed with success; cleared by every send and by a reset. */
extern uint8_t at_step_ok;
extern at_write_fn at_write_hook;
extern char at_line[AT_LINE_SIZE];
extern char *at_call_buf;
extern char at_call_buf_store[AT_CALL_BUF_SIZE];
extern char sms_body[SMS_BODY_SIZE];
extern uint8_t at_second_tick;

/* ---- receive buffer (filled by the window, consumed by the scanner) ---- */
extern char *at_rx_buf;
extern char at_rx_buf_store[AT_RX_BUF_SIZE + 1];
extern uint32_t *at_rx_len;
extern uint32_t at_rx_len_store;
extern int32_t *at_rx_fill;
extern int32_t at_rx_fill_store;
extern int32_t at_keyword_count;

/* ---- task and event flags ---- */
/* A raised task flag means pressed: the task runs or is held. The window raises task_init
   itself (the SMS mode controls) and reads the flags. */
extern uint8_t task_init;
extern uint8_t task_sms_send;
extern uint8_t evt_sms_received;
extern uint8_t evt_gprs_data;
extern uint8_t task_gprs_connect;
extern uint8_t task_gprs_close;
extern uint8_t task_gprs_send;

/* ---- tasks ---- */
/* In poll order: the order in which held tasks get the exchange. */
enum {
    AT_TASK_INIT,
    AT_TASK_SMS_SEND,
    AT_TASK_GPRS_CONNECT,
    AT_TASK_GPRS_CLOSE,
    AT_TASK_GPRS_SEND,
    AT_TASK_COUNT,
};
#define AT_TASK_NONE AT_TASK_COUNT

/* Each task's flag (task_init ... task_gprs_send), by task. */
extern uint8_t *const at_task_flag[AT_TASK_COUNT];
/* The task that holds the exchange, or AT_TASK_NONE. */
extern uint8_t at_task;
/* Steps each task has gone through since it got the exchange; 0 for a task not running. */
extern uint8_t at_task_step[AT_TASK_COUNT];

/* ---- call state ---- */
extern uint8_t call_ringing;
extern uint8_t call_active;
extern char clip_number[CLIP_NUMBER_SIZE];
extern uint8_t clip_ready;

/* ---- SMS settings and records ---- */
/* The module's character set: the one named by the last "AT+CSCS=" it accepted, as a
   Text-mode coding (SMS_TEXT_GSM or SMS_TEXT_UCS2); 0 while none was since the set-up
   started. A Text-mode indication is read in it and its coding stored with it in
   sms_text_rec; while it is 0, in sms_cscs_asked, else in the GSM set. */
extern uint8_t sms_cscs;
/* The set named by the "AT+CSCS=" last sent; its "OK" makes it sms_cscs. */
extern uint8_t sms_cscs_asked;
extern uint8_t sms_mode;
extern uint8_t sms_pdu_dcs;
extern uint8_t sms_text_coding;
/* The last message received; the window shows every message from the receive store
   (sms_rx.h). A send takes only the service centre stored in sms_pdu_rec.sca and changes
   nothing of either. */
extern SmsPduRecord sms_pdu_rec;
extern SmsTextRecord sms_text_rec;
/* The message being sent, fixed when it was pressed: the mode whose steps it follows, the
   Text-mode coding, and its "AT+CMGS=" line; the body is in sms_body. */
extern uint8_t sms_out_mode;
extern uint8_t sms_out_coding;
extern char sms_out_line[AT_LINE_SIZE];

/* ---- GPRS ---- */
extern uint8_t gprs_udp;
extern char gprs_host[GPRS_HOST_SIZE];
extern char gprs_port[GPRS_PORT_SIZE];
extern uint8_t gprs_tx_data[GPRS_TX_MAX];
extern int32_t gprs_tx_len;
extern uint8_t gprs_rx_data[GPRS_RX_MAX + 1];
extern int32_t gprs_rx_len;

/* ---- operations ---- */

/* Makes line the outstanding command and writes it (without its zero byte). */
bool at_send_command(const char *line, int expect, int ticks);
/* The same for exactly len bytes, zero bytes included (GPRS payload). */
bool at_send_data(const char *data, int expect, int len, int ticks);
/* cmd + arg + "\r\n" into dst, which holds AT_LINE_SIZE bytes. A line that would not fit is
   cut inside arg so that it still ends in CR LF and its zero byte. */
void at_build_line(char *dst, const char *cmd, const char *arg);
/* The one-second tick: counts the outstanding command down and times it out. */
void at_tick(void);
/* Drops the outstanding command and the running task. Held tasks stay (they start once the
   exchange is free), and so do the receive events not yet shown. */
void at_reset_all(void);
/* Lowers task's flag and forgets its progress; frees the exchange if task held it. A command
   still outstanding stays outstanding. */
void at_task_end(int task);
/* The port was closed (the worker has stopped): drops the outstanding command and every task,
   held or running, the call state and the part of a response kept for the next read. Received
   events, the records and received GPRS data stay for the window. */
void at_close_link(void);

/*
 * The core's lock. The core itself takes no lock; its host holds this one around every entry
 * into the core from either thread: a scheduler pass (at_poll), a scan (at_scan together with
 * the append before it), each task starter, each call function, the console's send, and any
 * read or write of the core's globals by the window (records, flags, coding settings).
 * The write hook runs with the lock held and must never wait for another thread.
 * Not recursive: an entry must not be nested inside another.
 */
void at_lock(void);
void at_unlock(void);

#ifdef __cplusplus
/* Scoped form of the lock, for the host. */
struct AtLock {
    AtLock() { at_lock(); }
    ~AtLock() { at_unlock(); }
    AtLock(const AtLock &) = delete;
    AtLock &operator=(const AtLock &) = delete;
};
#endif

#endif
