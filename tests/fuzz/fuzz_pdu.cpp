/* The SMS-DELIVER decoder on any text, and the SMS-SUBMIT builder on any record. */
#include <stdint.h>
#include <string.h>

#include "fuzz_check.h"
#include "sms_pdu.h"

namespace {

constexpr size_t TEXT_MAX = 1024;

uint8_t octet(const char *hex, int i)
{
    uint8_t o;
    hex_to_bytes(hex + 2 * i, &o, 1);
    return o;
}

/* Refused: no first octet, a TP-MTI other than SMS-DELIVER's, or no hex text. */
bool refused(const char *hex)
{
    size_t chars = strcspn(hex, "\r\n");
    if (strspn(hex, "0123456789ABCDEF") < chars)
        return true;
    int total = (int)chars / 2;
    if (total == 0)
        return true;
    int first = 1 + octet(hex, 0);
    return first >= total || (octet(hex, first) & 0x03) != 0;
}

void decode(const char *text)
{
    Guarded<SmsPduRecord> g;
    g.rec.sca[0] = g.rec.tpa[0] = g.rec.scts[0] = '\0';
    const Guarded<SmsPduRecord> before = g;
    int r = pdu_decode_deliver(text, &g.rec);
    FUZZ_CHECK(g.intact());
    FUZZ_CHECK(r == PDU_REFUSED || (r >= 0 && r <= SMS_UD_MAX));
    if (refused(text)) {
        FUZZ_CHECK(r == PDU_REFUSED);
        FUZZ_CHECK(memcmp(&g, &before, sizeof g) == 0);
        return;
    }
    FUZZ_CHECK(r >= 0);
    FUZZ_CHECK(g.rec.ud[r] == 0 && g.rec.ud[r + 1] == 0);
    /* 7-bit data is septets, whichever coding group names the alphabet */
    if (dcs_alphabet(g.rec.dcs) == SMS_DCS_7BIT) {
        FUZZ_CHECK(r <= SMS_SEPTETS_MAX);
        for (int i = 0; i < r; i++)
            FUZZ_CHECK(g.rec.ud[i] < 0x80);
    } else {
        FUZZ_CHECK(r <= PDU_DEC_WORK_SIZE);
    }
    FUZZ_CHECK(strnlen(g.rec.sca, SMS_NUMBER_SIZE) < SMS_NUMBER_SIZE);
    FUZZ_CHECK(strnlen(g.rec.tpa, SMS_NUMBER_SIZE) < SMS_NUMBER_SIZE);
    FUZZ_CHECK(strnlen(g.rec.scts, SMS_NUMBER_SIZE) < SMS_NUMBER_SIZE);
}

/* A record made of the input's bytes: its unit and command line stay in their buffers. */
void encode(const uint8_t *data, size_t size)
{
    SmsPduRecord rec;
    memset(&rec, 0, sizeof rec);
    memcpy(&rec, data, size < sizeof rec ? size : sizeof rec);
    char line[AT_LINE_SIZE + 1];
    char body[SMS_BODY_SIZE + 1];
    line[AT_LINE_SIZE] = body[SMS_BODY_SIZE] = 0x5A;
    pdu_build_cmgs(&rec, line, body);
    FUZZ_CHECK(line[AT_LINE_SIZE] == 0x5A && body[SMS_BODY_SIZE] == 0x5A);
    FUZZ_CHECK(strnlen(body, SMS_BODY_SIZE) < SMS_BODY_SIZE);
    FUZZ_CHECK(strnlen(line, AT_LINE_SIZE) < AT_LINE_SIZE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > TEXT_MAX)
        return 0;
    char text[TEXT_MAX + 1];
    memcpy(text, data, size);
    text[size] = '\0';
    decode(text);
    encode(data, size);
    return 0;
}
