/* The Text-mode indication decoder, the header's length, the text's coding and its time stamp on
   any bytes in each coding, and the Text-mode command line and body on any record. The first
   byte picks the coding. */
#include <stdint.h>
#include <string.h>

#include "fuzz_check.h"
#include "sms_text.h"

namespace {

constexpr size_t TEXT_MAX = 2048;

void decode(const char *text, int len, uint8_t coding)
{
    Guarded<SmsTextRecord> g;
    g.rec.coding = coding;
    int r = sms_text_decode(text, len, &g.rec);
    FUZZ_CHECK(g.intact());
    FUZZ_CHECK(r >= 0 && r <= SMS_UD_MAX);
    FUZZ_CHECK(g.rec.text[r] == 0);
    FUZZ_CHECK(strnlen(g.rec.tpa, SMS_NUMBER_SIZE) < SMS_NUMBER_SIZE);
    FUZZ_CHECK(g.rec.coding == coding);
    int data = sms_text_data_coding(text, len, coding);
    FUZZ_CHECK(data == SMS_DCS_7BIT || data == SMS_DCS_8BIT || data == SMS_DCS_UCS2);
    if (data == SMS_DCS_UCS2)
        FUZZ_CHECK(r % 2 == 0);
    int length = sms_text_length(text, len, coding);
    FUZZ_CHECK(length >= -1 && length <= SMS_UD_MAX);
    if (length >= 0)
        FUZZ_CHECK(data == SMS_DCS_7BIT);
    char stamp[8 + 1];
    stamp[8] = 0x5A;
    int n = sms_text_stamp(text, len, stamp, 8);
    FUZZ_CHECK(stamp[8] == 0x5A && n >= 0 && n < 8 && strlen(stamp) <= (size_t)n);
    /* the time stamp is read from the header, in front of its first CR LF */
    const char *header_end = (const char *)memmem(text, (size_t)len, "\r\n", 2);
    const size_t header_len = header_end != nullptr ? (size_t)(header_end - text) : (size_t)len;
    FUZZ_CHECK(n == 0 || memmem(text, header_len, stamp, (size_t)n) != nullptr);
}

void build(const uint8_t *data, size_t size, uint8_t coding)
{
    SmsTextRecord rec;
    memset(&rec, 0, sizeof rec);
    memcpy(&rec, data, size < sizeof rec ? size : sizeof rec);
    rec.coding = coding;
    char line[AT_LINE_CMGS_SIZE + 1];
    char body[SMS_BODY_SIZE + 1];
    line[AT_LINE_CMGS_SIZE] = body[SMS_BODY_SIZE] = 0x5A;
    int n = sms_text_build_cmgs(&rec, line, body);
    FUZZ_CHECK(line[AT_LINE_CMGS_SIZE] == 0x5A && body[SMS_BODY_SIZE] == 0x5A);
    FUZZ_CHECK(n >= 0 && n < AT_LINE_CMGS_SIZE && strlen(line) == (size_t)n);
    FUZZ_CHECK(strnlen(body, SMS_BODY_SIZE) < SMS_BODY_SIZE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > TEXT_MAX + 1)
        return 0;
    static const uint8_t codings[] = {0, SMS_TEXT_GSM, SMS_TEXT_UCS2};
    uint8_t coding = codings[data[0] % 3];
    /* the indication's bytes as they stand, zero bytes included and none behind them */
    decode((const char *)data + 1, (int)size - 1, coding);
    build(data + 1, size - 1, coding);
    return 0;
}
