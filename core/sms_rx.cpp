/*
 * SMS receive store: a ring of whole messages.
 */
#include "sms_rx.h"

#include <string.h>

static_assert(sizeof(SmsPduRecord::scts) <= SMS_RX_STAMP_SIZE, "a TP-SCTS fits the stamp");
static_assert(sizeof(SmsPduRecord::ud) == sizeof(SmsRxMessage::data), "the user data fits");
static_assert(sizeof(SmsTextRecord::text) == sizeof(SmsRxMessage::data), "a text fits");

SmsRxMessage sms_rx_store[SMS_RX_STORE_COUNT];
uint32_t sms_rx_first;
uint32_t sms_rx_count;
uint32_t sms_rx_lost;

void sms_rx_clear(void)
{
    sms_rx_first = 0;
    sms_rx_count = 0;
    sms_rx_lost = 0;
}

void sms_rx_put(const SmsRxMessage *m)
{
    // When the ring is full the oldest slot is freed first, so the new message lands in it at
    // (first + count) % SMS_RX_STORE_COUNT; with first 5 and count 64, first becomes 6, count 63,
    // and the slot written is 69 % 64 = 5.
    if (sms_rx_count == SMS_RX_STORE_COUNT) {
        sms_rx_first = (sms_rx_first + 1) % SMS_RX_STORE_COUNT;
        sms_rx_count--;
        // The lost count stops at UINT32_MAX instead of wrapping back to 0.
        if (sms_rx_lost < UINT32_MAX)
            sms_rx_lost++;
    }
    sms_rx_store[(sms_rx_first + sms_rx_count) % SMS_RX_STORE_COUNT] = *m;
    sms_rx_count++;
}

/* A record's count, never past the data field. */
static uint8_t data_len(uint8_t len)
{
    return len < sizeof(SmsRxMessage::data) ? len : (uint8_t)sizeof(SmsRxMessage::data);
}

/* A number field of a record into the message's, read no further than the field. */
static void copy_number(char *dst, const char *src)
{
    // The copy is capped at SMS_NUMBER_SIZE - 1 so the zero byte still fits in dst.
    size_t n = strnlen(src, SMS_NUMBER_SIZE - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void sms_rx_put_pdu(const SmsPduRecord *rec)
{
    SmsRxMessage m;
    // Zeroing first leaves stamp terminated, since memcpy copies no zero byte.
    memset(&m, 0, sizeof m);
    m.kind = SMS_MODE_PDU;
    m.coding = rec->dcs;
    copy_number(m.sender, rec->tpa);
    size_t n = strnlen(rec->scts, sizeof rec->scts - 1);
    memcpy(m.stamp, rec->scts, n);
    // The whole field is copied whatever ud_len says; the static_assert above keeps both sizes
    // equal.
    memcpy(m.data, rec->ud, sizeof m.data);
    m.len = data_len(rec->ud_len);
    sms_rx_put(&m);
}

void sms_rx_put_text(const SmsTextRecord *rec, int coding, const char *stamp)
{
    SmsRxMessage m;
    memset(&m, 0, sizeof m);
    m.kind = SMS_MODE_TEXT;
    m.coding = (uint8_t)coding;
    copy_number(m.sender, rec->tpa);
    if (stamp != nullptr)
        memcpy(m.stamp, stamp, strnlen(stamp, sizeof m.stamp - 1));
    memcpy(m.data, rec->text, sizeof m.data);
    m.len = data_len(rec->len);
    sms_rx_put(&m);
}

bool sms_rx_take(SmsRxMessage *dst, uint32_t *lost)
{
    *lost = sms_rx_lost;
    // The lost count is handed out and reset even when no message is stored, so each drop is
    // reported once.
    sms_rx_lost = 0;
    if (sms_rx_count == 0)
        return false;
    *dst = sms_rx_store[sms_rx_first];
    sms_rx_first = (sms_rx_first + 1) % SMS_RX_STORE_COUNT;
    sms_rx_count--;
    return true;
}
