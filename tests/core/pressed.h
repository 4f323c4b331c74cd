/* The "AT+CMGS=" line and body of a message as the core's coder makes them of its fields: what
   a send pressed with those fields must write, for tests. */
#ifndef TEST_PRESSED_H
#define TEST_PRESSED_H

#include <string.h>

#include <string>

#include "at_engine.h"

/* A body as the coder built it, through its Ctrl-Z: a GSM-set text may hold code 0 ("@"). */
inline std::string body_through_ctrl_z(const char *body)
{
    const void *end = memchr(body, AT_CTRL_Z, SMS_BODY_SIZE);
    size_t n =
        end != nullptr ? (size_t)((const char *)end - body) + 1 : strnlen(body, SMS_BODY_SIZE);
    return std::string(body, n);
}

/* mode: SMS_MODE_PDU (coding is the TP-DCS, sca the service centre) or SMS_MODE_TEXT (coding is
   the Text-mode character set); tpa as the unit or line must address it; line holds
   AT_LINE_CMGS_SIZE bytes, body SMS_BODY_SIZE. */
inline void pressed_message(int mode, const char *tpa, const void *data, int len, int coding,
                            const char *sca, char *line, char *body)
{
    if (mode == SMS_MODE_PDU) {
        SmsPduRecord rec;
        memset(&rec, 0, sizeof rec);
        strncpy(rec.sca, sca, sizeof rec.sca - 1);
        strncpy(rec.tpa, tpa, sizeof rec.tpa - 1);
        rec.dcs = (uint8_t)coding;
        memcpy(rec.ud, data, (size_t)len);
        rec.ud_len = (uint8_t)len;
        pdu_build_cmgs(&rec, line, body);
    } else {
        SmsTextRecord rec;
        memset(&rec, 0, sizeof rec);
        strncpy(rec.tpa, tpa, sizeof rec.tpa - 1);
        rec.coding = (uint8_t)coding;
        memcpy(rec.text, data, (size_t)len);
        rec.len = (uint8_t)len;
        sms_text_build_cmgs(&rec, line, body);
    }
}

#endif
