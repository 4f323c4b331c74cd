/* SMS codec speed: 7-bit packing and unpacking, SMS-SUBMIT encoding, SMS-DELIVER decoding. */
#include <benchmark/benchmark.h>

#include <string.h>

#include "sms_pdu.h"

namespace {

/* A full message: 160 characters, passed as 161 so that the zero byte fills the last octet. */
void BM_Gsm7Pack160(benchmark::State &state)
{
    uint8_t text[SMS_SEPTETS_MAX + 1], packed[SMS_UD_OCTETS_MAX];
    for (int i = 0; i < SMS_SEPTETS_MAX; i++)
        text[i] = (uint8_t)('a' + i % 26);
    text[SMS_SEPTETS_MAX] = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gsm7_pack(text, packed, SMS_SEPTETS_MAX + 1));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * SMS_SEPTETS_MAX);
}
BENCHMARK(BM_Gsm7Pack160);

void BM_Gsm7Unpack140(benchmark::State &state)
{
    uint8_t packed[SMS_UD_OCTETS_MAX], text[SMS_SEPTETS_MAX + 2];
    for (int i = 0; i < SMS_UD_OCTETS_MAX; i++)
        packed[i] = (uint8_t)(i * 37);
    for (auto _ : state) {
        benchmark::DoNotOptimize(gsm7_unpack(packed, text, SMS_UD_OCTETS_MAX));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * SMS_UD_OCTETS_MAX);
}
BENCHMARK(BM_Gsm7Unpack140);

/* Encode with the command line, as the send task does: 0 = 7-bit, 4 = 8-bit, 8 = UCS2. */
void BM_PduBuildCmgs(benchmark::State &state)
{
    SmsPduRecord rec;
    memset(&rec, 0, sizeof rec);
    strcpy(rec.sca, "8613800100500");
    strcpy(rec.tpa, "+8613900000000");
    rec.dcs = (uint8_t)state.range(0);
    for (int i = 0; i < SMS_UD_MAX; i++)
        rec.ud[i] = (uint8_t)('A' + i % 26);
    rec.ud_len = SMS_UD_OCTETS_MAX;
    char line[AT_LINE_SIZE], body[SMS_BODY_SIZE];
    pdu_build_cmgs(&rec, line, body);
    line[strcspn(line, "\r")] = '\0';
    state.SetLabel(line); /* the TPDU count, a check that the unit is whole */
    for (auto _ : state) {
        benchmark::DoNotOptimize(pdu_build_cmgs(&rec, line, body));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PduBuildCmgs)->Arg(SMS_DCS_7BIT)->Arg(SMS_DCS_8BIT)->Arg(SMS_DCS_UCS2);

/* Decode a full unit of each coding: 160 septets, 140 octets, 70 UCS2 characters. */
void BM_PduDecodeDeliver(benchmark::State &state)
{
    const int dcs = (int)state.range(0);
    char unit[SMS_BODY_SIZE + 64];
    int n = sprintf(unit, "0891683108100005F0040D91683109000000F000%02X62101231235959%02X", dcs,
                    dcs == SMS_DCS_7BIT ? SMS_SEPTETS_MAX : SMS_UD_OCTETS_MAX);
    for (int i = 0; i < SMS_UD_OCTETS_MAX; i++)
        n += sprintf(unit + n, "%02X", (i * 37) & 0xFF);
    SmsPduRecord rec;
    const int udl = dcs == SMS_DCS_7BIT ? SMS_SEPTETS_MAX : SMS_UD_OCTETS_MAX;
    if (pdu_decode_deliver(unit, &rec) != udl || strcmp(rec.tpa, "8613900000000") != 0) {
        state.SkipWithError("unit not decoded whole");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(pdu_decode_deliver(unit, &rec));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PduDecodeDeliver)->Arg(SMS_DCS_7BIT)->Arg(SMS_DCS_8BIT)->Arg(SMS_DCS_UCS2);

} // namespace

BENCHMARK_MAIN();
