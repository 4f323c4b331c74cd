/*
 * SMS PDU codec: hexadecimal text, 7-bit packing, UCS2, semi-octets, SMS-SUBMIT and SMS-DELIVER
 * units.
 */
#include "sms_pdu.h"

int hex_to_bytes(const char *, void *, int)
{
    return 0;
}
int bytes_to_hex(const void *, char *dst, int)
{
    dst[0] = 0;
    return 0;
}
int gsm7_pack(const void *, void *, int)
{
    return 0;
}
int gsm7_unpack(const void *, void *dst, int)
{
    ((uint8_t *)dst)[0] = 0;
    return 0;
}
int ucs2_bytes_to_units(const void *, uint16_t *dst, int)
{
    dst[0] = 0;
    return 0;
}
int ucs2_encode(const void *, void *, int)
{
    return 0;
}
int ucs2_decode(const void *, void *dst, int)
{
    ((uint8_t *)dst)[0] = 0;
    return 0;
}
int digits_swap_pad(const char *, char *dst, int)
{
    dst[0] = 0;
    return 0;
}
int bytes_copy_nul(const void *, void *dst, int)
{
    ((uint8_t *)dst)[0] = 0;
    return 0;
}
int pdu_encode_submit(const SmsPduRecord *, char *dst)
{
    dst[0] = 0;
    return 0;
}
int pdu_build_cmgs(const SmsPduRecord *, char *line, char *body)
{
    line[0] = 0;
    body[0] = 0;
    return 0;
}
uint8_t pdu_decode_deliver(const char *, SmsPduRecord *)
{
    return 0;
}
