/*
 * SMS receive store: every message the scanner decodes, whole and in the order it came, kept
 * until the window takes it, so that no message is lost between two looks of the window
 * however close together messages come (the parts of a long message, the backlog a network
 * delivers after registration).
 *
 * The messages stand in a ring of SMS_RX_STORE_COUNT slots. A message that finds the ring full
 * drops the oldest one; the dropped are counted, and the count is handed out with the first
 * message taken after them, where they stood. The store has no lock of its own (the core's
 * lock guards it as the rest of the core's state) and neither the engine's reset nor a close
 * touches it: nothing that has arrived is thrown away. sms_pdu_rec and sms_text_rec still hold
 * the last message decoded.
 */
#ifndef SMS_RX_H
#define SMS_RX_H

#include <stdint.h>

#include "at_core.h"

/* Two seconds of the longest indications at 115200 baud. */
#define SMS_RX_STORE_COUNT 64
#define SMS_RX_STAMP_SIZE 32 /* a Text-mode header's time stamp: "yy/MM/dd,hh:mm:ss+zz" */

/* One message as it came. coding says how data reads, by its dcs_alphabet (sms_pdu.h): 7-bit
   one GSM default-alphabet code a byte (septets of a PDU unit, characters of a Text-mode text in
   the GSM set), UCS2 big-endian pairs, 8-bit bytes. A Text-mode message's coding is that
   alphabet itself (SMS_DCS_7BIT, SMS_DCS_8BIT or SMS_DCS_UCS2). */
struct SmsRxMessage
{
    uint8_t kind;                  /* SMS_MODE_PDU or SMS_MODE_TEXT: how the module gave it */
    uint8_t coding;                /* a PDU's TP-DCS as received; for Text mode as above */
    char sender[SMS_NUMBER_SIZE];  /* as the record holds it */
    char stamp[SMS_RX_STAMP_SIZE]; /* PDU: the 14 TP-SCTS digits; Text: the header's */
    uint8_t data[SMS_UD_SIZE];
    uint8_t len;
};

extern SmsRxMessage sms_rx_store[SMS_RX_STORE_COUNT];
extern uint32_t sms_rx_first; /* slot of the oldest message */
extern uint32_t sms_rx_count; /* messages stored */
extern uint32_t sms_rx_lost;  /* messages dropped in front of the oldest */

/* Empties the store and its lost count. */
void sms_rx_clear(void);
/* Stores a copy of m, dropping the oldest message when the store is full. */
void sms_rx_put(const SmsRxMessage *m);
/* The message the PDU decoder left in rec. */
void sms_rx_put_pdu(const SmsPduRecord *rec);
/* The message the Text-mode decoder left in rec, with how its text reads and its time stamp as
   the decoder found them (sms_text_read). */
void sms_rx_put_text(const SmsTextRecord *rec, int coding, const char *stamp);
/* Takes the oldest message into dst. *lost gets the messages dropped in front of it since the
   last take (0 when none). False when no message is stored (*lost may still count some). */
bool sms_rx_take(SmsRxMessage *dst, uint32_t *lost);

#endif
