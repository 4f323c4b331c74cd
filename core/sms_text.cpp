/*
 * Text-mode SMS: the AT+CMGS line and body, and the +CMT: indication.
 */
#include "sms_text.h"

int sms_text_build_cmgs(const SmsTextRecord *, char *line, char *body)
{
    line[0] = 0;
    body[0] = 0;
    return 0;
}
int sms_text_decode(const char *, SmsTextRecord *)
{
    return 0;
}
int ucs2_hex_number(const char *, char *dst)
{
    dst[0] = 0;
    return 0;
}
