/*
 * AT core: global state and the command exchange.
 *
 * Every piece of the core's state is a plain global of fixed size that lives for the whole run;
 * nothing is allocated. One command is outstanding at a time: it is sent with an expect code
 * and a number of one-second ticks, and stays outstanding until a response completes or
 * cancels it (scanner) or its ticks run out (at_tick). Every byte leaves through at_write_hook.
 * One task at a time holds the exchange (at_task); a task pressed meanwhile is held until the
 * exchange is free, behind those pressed before it (at_tasks.h). A command no task sent (a call
 * function, a console line, the ESC that ends a message's entry) ends by its own answer or
 * timeout and leaves the running task as it was.
 *
 * This file knows nothing of Qt or of the serial port.
 */
#ifndef AT_CORE_H
#define AT_CORE_H

#include <stdint.h>

/* ---- sizes ---- */
#define AT_LINE_SIZE 64       /* at_line, including the zero byte */
#define AT_CALL_BUF_SIZE 4096 /* at_call_buf_store */
#define AT_RX_BUF_SIZE                                                                             \
    4096                  /* receive buffer; the storage has one byte more for the                 \
                             zero byte the scanner writes behind a full buffer */
#define SMS_BODY_SIZE 392 /* PDU as hex text or Text-mode body, Ctrl-Z and zero byte */
#define SMS_NUMBER_SIZE                                                                            \
    22                      /* record numbers: "+", 20 digits (TP-OA, TP-DA) and the zero          \
                               byte */
#define SMS_UD_MAX 160      /* user data bytes in a record */
#define SMS_UD_SIZE 163     /* user data field: 160 bytes and two zero bytes, with room */
#define CLIP_NUMBER_SIZE 20 /* 19 characters and the zero byte */
#define GPRS_HOST_SIZE 26   /* 25 characters and the zero byte */
#define GPRS_PORT_SIZE 8    /* 7 characters and the zero byte */
#define GPRS_TX_MAX 256     /* payload of one GPRS send */
#define GPRS_RX_MAX                                                                                \
    255 /* gprs_rx_data: a frame up to this long is also copied there, as                          \
           the last one received; every frame goes to the receive store                            \
           (gprs_rx.h) */
#define AT_KEYWORD_COUNT 14

#define AT_LINE_CMGS_SIZE                                                                          \
    96                       /* an "AT+CMGS=" line: a Text-mode UCS2 number of "+" and 20          \
                                digits, 4 hex characters each, within AT+CMGS="..." CR */
#define AT_CONSOLE_SIZE 4096 /* a console line waiting for the exchange */

#define AT_CTRL_Z 0x1A
#define AT_ESC 0x1B /* ends a message's entry without sending it */

/* What a write is, as the scanner must know it: only a command line's "AT+CSCS=" or
   "AT+CMGF=" sets anything, and the kind decides how the module's echo of it looks. */
enum {
    AT_WRITE_COMMAND,
    AT_WRITE_BODY,    /* a message body, ended by Ctrl-Z */
    AT_WRITE_PAYLOAD, /* a GPRS payload, as many bytes as its "AT+CIPSEND=" said */
    AT_WRITE_ESC,
};

/* Where the module may be after what was written (at_entry). */
enum {
    AT_ENTRY_NONE,
    AT_ENTRY_MESSAGE, /* "AT+CMGS=" went and its body has not: everything up to Ctrl-Z is the
                         message, so nothing else may go before ESC */
    AT_ENTRY_PAYLOAD, /* "AT+CIPSEND=" went and its payload has not */
};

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
    EXPECT_ESC = 27,     /* ESC, ending a message's entry: "OK" or "ERROR" */
    EXPECT_CONSOLE = 28, /* a console line: its final answer */
    EXPECT_COUNT
};

/* The SMS mode the module is in is not known (sms_cmgf). */
#define SMS_MODE_UNKNOWN 0xFF

/* ---- records ---- */
struct SmsPduRecord
{
    char sca[SMS_NUMBER_SIZE]; /* service centre, digits without "+" */
    char tpa[SMS_NUMBER_SIZE]; /* destination or originator */
    uint8_t pid;
    uint8_t dcs;
    uint8_t dcs_extra;          /* OR-ed into TP-DCS when encoding; nothing sets it */
    char scts[SMS_NUMBER_SIZE]; /* 14 time stamp digits of a received message */
    uint8_t ud[SMS_UD_SIZE];    /* 7-bit: the septets; 8-bit: the octets; UCS2: byte pairs */
    uint8_t ud_len;             /* septets or octets in ud */
};

struct SmsTextRecord
{
    char tpa[SMS_NUMBER_SIZE];
    uint8_t coding; /* SMS_TEXT_GSM or SMS_TEXT_UCS2: the set a message is sent in, or a
                       received text was read in; 0 before the first */
    uint8_t text[SMS_UD_SIZE];
    uint8_t len;
};

typedef bool (*at_write_fn)(const char *data, int len);

/* ---- the command exchange ---- */
extern uint8_t at_waiting;
extern int32_t at_expect;
extern uint8_t at_ticks;
/* The last command a task sent completed with success; cleared by every send of a task and by
   a reset. */
extern uint8_t at_step_ok;
/* The task that sent the outstanding command, or AT_TASK_NONE for one no task sent. */
extern uint8_t at_cmd_task;
/* AT_ENTRY_*: kept across a close, so that the next opening can end an entry left open. */
extern uint8_t at_entry;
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
/* Held tasks in the order they were pressed; each at most once (the set-up may be held while
   it runs). */
extern uint8_t at_held[AT_TASK_COUNT];
extern uint8_t at_held_count;
/* A console line waiting for the exchange (at_console_waiting 1), with its zero byte. */
extern char at_console_line[AT_CONSOLE_SIZE];
extern uint8_t at_console_waiting;

/* ---- call state ---- */
extern uint8_t call_ringing;
extern uint8_t call_active;
extern char clip_number[CLIP_NUMBER_SIZE];
extern uint8_t clip_ready;
/* Counts the calls that ended (ringing or up, then neither), wrapping: a press made for a call
   tells by it whether that call is still the one there. */
extern uint8_t call_ended;
/* Counts the calls that began (a "RING" while none rang, the "OK" of a dial or an answer),
   wrapping: a press made before tells by it whether a call came since. */
extern uint8_t call_began;
/* Sets the call flags; a call that was ringing or up and is neither now has ended, a ringing
   that rises has begun. */
void call_set_state(uint8_t ringing, uint8_t active);
/* The "OK" of a dial or an answer: a call began and is up, the ringing over. */
void call_set_up(void);

/* ---- SMS settings and records ---- */
/* The module's character set: the one named by the last "AT+CSCS=" it accepted, as a
   Text-mode coding (SMS_TEXT_GSM or SMS_TEXT_UCS2); 0 while none was since the set-up
   started. A Text-mode indication is read in it and its coding stored with it in
   sms_text_rec; while it is 0, in sms_cscs_asked, else in the GSM set. */
extern uint8_t sms_cscs;
/* The set named by the "AT+CSCS=" last sent; its "OK" makes it sms_cscs, its "ERROR" makes it
   sms_cscs again (the module stayed in its set). */
extern uint8_t sms_cscs_asked;
/* The SMS mode the module is in: the one named by the last "AT+CMGF=" it accepted, whoever
   wrote it; SMS_MODE_UNKNOWN while none was since the opening or since one got no answer.
   Indications are read in it (while it is unknown, by their header's form, else in sms_mode),
   and a send whose mode it is not sets its own first. */
extern uint8_t sms_cmgf;
/* The mode named by the "AT+CMGF=" last sent; its "OK" makes it sms_cmgf. */
extern uint8_t sms_cmgf_asked;
/* The mode the window shows: the set-up's "AT+CMGF=" and the mode of a press. */
extern uint8_t sms_mode;
extern uint8_t sms_pdu_dcs;
extern uint8_t sms_text_coding;
/* The last message received; the window shows every message from the receive store
   (sms_rx.h). A send takes only the service centre stored in sms_pdu_rec.sca, when its unit is
   built, and changes nothing of either. */
extern SmsPduRecord sms_pdu_rec;
extern SmsTextRecord sms_text_rec;
/* The message being sent, fixed when it was pressed: the mode whose steps it follows and its
   record (destination, coding, data). Its "AT+CMGS=" line and body are built from it at the
   "AT+CMGS=" step, the PDU unit with the service centre known then. */
extern uint8_t sms_out_mode;
extern SmsPduRecord sms_out_pdu;
extern SmsTextRecord sms_out_text;
extern char sms_out_line[AT_LINE_CMGS_SIZE];
/* 1 once a console line went between the send's steps, until its "AT+CMGS=" line: the line may
   have changed the module's mode, set or coding scheme, so the send's own set-up steps go again
   right before that line, and from the first of them to it a console line waits. */
extern uint8_t sms_recheck;

/* ---- GPRS ---- */
extern uint8_t gprs_udp;
extern char gprs_host[GPRS_HOST_SIZE];
extern char gprs_port[GPRS_PORT_SIZE];
extern uint8_t gprs_tx_data[GPRS_TX_MAX];
extern int32_t gprs_tx_len;
extern uint8_t gprs_rx_data[GPRS_RX_MAX + 1];
extern int32_t gprs_rx_len;

/* ---- operations ---- */

/* Makes line the outstanding command and writes it (without its zero byte). Sent from a task's
   step, it is that task's command; otherwise no task's. */
bool at_send_command(const char *line, int expect, int ticks);
/* The same for exactly len bytes, zero bytes included (GPRS payload). */
bool at_send_data(const char *data, int expect, int len, int ticks);
/* The same for len bytes of the given kind (AT_WRITE_*). */
bool at_send(const char *data, int len, int kind, int expect, int ticks);
/* cmd + arg + "\r\n" into dst, which holds AT_LINE_SIZE bytes. A line that would not fit is
   cut inside arg so that it still ends in CR LF and its zero byte. */
void at_build_line(char *dst, const char *cmd, const char *arg);
/* The one-second tick: counts the outstanding command down and times it out. */
void at_tick(void);
/* The outstanding command succeeded: a task's command marks its step done. */
void at_complete(void);
/* The outstanding command failed ("ERROR", a timeout): a task's command drops the running task
   (at_reset_all); one no task sent ends alone. */
void at_fail(void);
/* Drops the outstanding command and the running task. Held tasks stay (they start once the
   exchange is free), and so do the receive events not yet shown. */
void at_reset_all(void);
/* Holds task behind those held before it, or in front of them all (first); a task already held
   moves. Raises its flag. */
void at_task_hold(int task, bool first);
bool at_task_held(int task);
/* Ends the running task, or forgets a held one: lowers its flag (unless it is held once more)
   and its progress. A command still outstanding stays outstanding. */
void at_task_end(int task);
/* Ends an entry the module may be in with ESC, which then waits its second for "OK" or
   "ERROR"; nothing when none is open. False when ESC could not be written: the entry is still
   taken for open. */
bool at_end_entry(void);
/* The port is about to close (the worker has stopped): a message's entry that may be open is
   ended with ESC and a payload that is due is written, while the port is still there; then the
   outstanding command, every task, held or running, a waiting console line, the call state and
   the part of a response kept for the next read are dropped. Received events, the records and
   received GPRS data stay for the window. An entry that could not be ended (the port is gone)
   is ended at the next opening. */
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
struct AtLock
{
    AtLock() { at_lock(); }
    ~AtLock() { at_unlock(); }
    AtLock(const AtLock &) = delete;
    AtLock &operator=(const AtLock &) = delete;
};
#endif

#endif
