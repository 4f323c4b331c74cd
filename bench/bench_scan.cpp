/* Scanner speed: one full read (4096 bytes) scanned as the window's poll scans it, for the
   worst contents found and for realistic traffic. The time of one iteration is the time of one
   read; bytes per second count the bytes of the read.

   The same file builds against another engine's sources for a baseline in the same run: see
   QUELMORA_BENCH_BASELINE in CMakeLists.txt. It uses only the scanner's public names. */
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>

#include "at_engine.h"

namespace {

/* text repeated up to n bytes, the last copy cut. */
std::string fill(const std::string &text, size_t n = AT_RX_BUF_SIZE)
{
    std::string s;
    while (s.size() < n)
        s += text;
    s.resize(n);
    return s;
}

const std::string pdu_unit =
    "0891683108200505F0040B813119325476F80008621215183012001C4F60597D00200057006F0072006C0064002100"
    "20004F004B000D000A";

struct Read
{
    const char *name;
    std::string bytes;
    int mode;              /* sms_mode */
    int expect;            /* the outstanding command's expect code */
    std::string written{}; /* written in front of the read, so that its echo may come */
    int kind = AT_WRITE_COMMAND; /* what the write is */
};

const std::string csdh_head =
    "\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\",145,4,0,0,\"+8613800100500\",145,";

/* A text of n bytes behind its header with the length. */
std::string csdh_indication(const std::string &text)
{
    return csdh_head + std::to_string(text.size()) + "\r\n" + text + "\r\n";
}

/* text with a zero byte behind every byte. */
std::string zero_between(const std::string &text)
{
    std::string s;
    for (char c : text) {
        s += c;
        s += '\0';
    }
    return s;
}

const std::string body160 = std::string(150, 'x') + "\rOK\rERROR";

Read reads[] = {
    /* worst cases */
    {"PromptsThenCmtWithoutLineEnd",
     std::string(1000, '>') + fill("+CMT:\r\n", AT_RX_BUF_SIZE - 1000), SMS_MODE_PDU, EXPECT_AT},
    {"PromptsNobodyAwaits", std::string(AT_RX_BUF_SIZE, '>'), SMS_MODE_PDU, EXPECT_AT},
    {"PromptsAwaited", std::string(AT_RX_BUF_SIZE, '>'), SMS_MODE_PDU, EXPECT_CMGS_PDU},
    {"OkLinesAndCmtHeaders", fill("OK\r\n+CMT: ,24\r\n"), SMS_MODE_PDU, EXPECT_AT},
    {"OkLinesThenCmtHeaders", fill("OK\r\n", 1200) + fill("+CMT: ,24\r\n", AT_RX_BUF_SIZE - 1200),
     SMS_MODE_PDU, EXPECT_AT},
    {"EmptyPduIndications", fill("+CMT:\r\n\r\n"), SMS_MODE_PDU, EXPECT_AT},
    {"EmptyTextIndications", fill("+CMT:\r\n\r\n"), SMS_MODE_TEXT, EXPECT_AT},
    {"KeywordStartsOnly", fill("+EOCRNAS"), SMS_MODE_PDU, EXPECT_AT},
    {"LineWithoutEnd", "ERROR" + std::string(AT_RX_BUF_SIZE - 5, 'x'), SMS_MODE_PDU, EXPECT_AT},
    {"TinyFrames", fill("+IPD,1:x"), SMS_MODE_PDU, EXPECT_AT},
    {"CutFrameHeaders", fill("+IPD,12\r"), SMS_MODE_PDU, EXPECT_AT},
    {"RingLines", fill("RING\r\n"), SMS_MODE_PDU, EXPECT_AT},
    {"ZeroBytesBetweenAll", fill(zero_between("OK\r\n+CLIP: \"1\",129\r\n")), SMS_MODE_PDU,
     EXPECT_AT},
    {"ZeroRunsInOneLine", "+CLIP: \"" + fill(zero_between("1"), AT_RX_BUF_SIZE - 10) + "\",1\r",
     SMS_MODE_PDU, EXPECT_AT},
    {"ZeroRunsInFrameHeaders", fill("+IPD" + std::string(20, '\0') + ",1:x"), SMS_MODE_PDU,
     EXPECT_AT},
    {"CmtHeadersCrZeroLf", fill("+CMT: ,24\r\0\0\0\0\0\n\r\0\n"), SMS_MODE_PDU, EXPECT_AT},
    {"CsdhHeadersWithoutText", fill(csdh_head + "160\r\n", AT_RX_BUF_SIZE), SMS_MODE_TEXT,
     EXPECT_AT},
    {"EchoOfALongBody", fill("A", 40) + body160, SMS_MODE_PDU, EXPECT_TEXT_BODY, body160 + "\x1A"},
    {"EchoStartsEverywhere", fill("AT+CSQ\r"), SMS_MODE_PDU, EXPECT_NONE, "AT+CSQ\r\n"},
    /* a payload's echo is looked for behind whatever begins as it does */
    {"PayloadEchoStartsEverywhere", std::string(AT_RX_BUF_SIZE, 'a'), SMS_MODE_PDU,
     EXPECT_GPRS_DATA, std::string(GPRS_TX_MAX - 1, 'a') + "b", AT_WRITE_PAYLOAD},
    {"PayloadEchoPeriodicStarts", fill("\r\n"), SMS_MODE_PDU, EXPECT_GPRS_DATA,
     fill("\r\n", GPRS_TX_MAX - 1) + "x", AT_WRITE_PAYLOAD},
    {"PayloadEchoStartsInZeroRuns", fill(zero_between("a\r")), SMS_MODE_PDU, EXPECT_GPRS_DATA,
     fill("a\r", GPRS_TX_MAX - 1) + "x", AT_WRITE_PAYLOAD},
    /* the header's form decides while the module's mode is not known */
    {"CmtHeadersOfManyFields", fill("+CMT: \"1\",\"a,b\"," + std::string(60, ',') + "\r\n"),
     SMS_MODE_PDU, EXPECT_AT},
    /* realistic traffic */
    {"Answers",
     fill("AT+CSCS=\"UCS2\"\r\r\nOK\r\n\r\n+CSCA: \"002B0038003600310033003800300030003100300035"
          "00300030\",145\r\n\r\nOK\r\n\r\nRING\r\n\r\n+CLIP: \"13800138000\",129,\"\",,\"\",0\r\n"
          "\r\n+CMGS: 12\r\n\r\nOK\r\n\r\nNO CARRIER\r\n\r\nSEND OK\r\n"),
     SMS_MODE_PDU, EXPECT_NONE},
    {"PduIndications", fill("\r\n+CMT: ,44\r\n" + pdu_unit + "\r\n"), SMS_MODE_PDU, EXPECT_NONE},
    {"TextIndications",
     fill("\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\"\r\nSee you at 8, OK?\r\n"),
     SMS_MODE_TEXT, EXPECT_NONE},
    {"Frames1K", fill("\r\n+IPD,1024:" + std::string(1024, 'd')), SMS_MODE_PDU, EXPECT_NONE},
    {"CsdhTextIndications", fill(csdh_indication("Status:\r\nERROR 42\r\nSee you at 8, OK?")),
     SMS_MODE_TEXT, EXPECT_NONE},
    {"EchoedAnswers",
     fill("AT+CSQ\r\r\n+CSQ: 20,0\r\n\r\nOK\r\n\r\nRING\r\n\r\n+CLIP: \"13800138000\",129\r\n"),
     SMS_MODE_PDU, EXPECT_AT, "AT+CSQ\r\n"},
};

bool sink(const char *, int)
{
    return true;
}

void BM_ScanRead(benchmark::State &state, const Read *r)
{
    at_rx_buf = at_rx_buf_store;
    at_rx_len = &at_rx_len_store;
    at_rx_fill = &at_rx_fill_store;
    at_keyword_count = AT_KEYWORD_COUNT;
    at_write_hook = sink;
    sms_mode = (uint8_t)r->mode;
    for (auto _ : state) {
        if (!r->written.empty()) {
            state.PauseTiming();
            at_send(r->written.data(), (int)r->written.size(), r->kind, r->expect, 5);
            state.ResumeTiming();
        }
        at_waiting = 1;
        at_expect = r->expect;
        memcpy(at_rx_buf, r->bytes.data(), r->bytes.size());
        *at_rx_len = (uint32_t)r->bytes.size();
        *at_rx_fill = (int32_t)r->bytes.size();
        at_scan(at_rx_buf, at_rx_len, at_rx_fill);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)r->bytes.size());
}

int register_reads()
{
    for (const Read &r : reads)
        benchmark::RegisterBenchmark((std::string("BM_ScanRead/") + r.name).c_str(), BM_ScanRead,
                                     &r)
            ->Unit(benchmark::kMicrosecond);
    return 0;
}

const int registered = register_reads();

/* The cost against the size of the read, for the worst contents: it should grow linearly. */
void BM_ScanGrowth(benchmark::State &state, const char *unit)
{
    const std::string bytes = fill(unit, (size_t)state.range(0));
    at_rx_buf = at_rx_buf_store;
    at_rx_len = &at_rx_len_store;
    at_rx_fill = &at_rx_fill_store;
    at_keyword_count = AT_KEYWORD_COUNT;
    sms_mode = SMS_MODE_PDU;
    for (auto _ : state) {
        at_waiting = 1;
        at_expect = EXPECT_AT;
        memcpy(at_rx_buf, bytes.data(), bytes.size());
        *at_rx_len = (uint32_t)bytes.size();
        *at_rx_fill = (int32_t)bytes.size();
        at_scan(at_rx_buf, at_rx_len, at_rx_fill);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
BENCHMARK_CAPTURE(BM_ScanGrowth, Prompts, ">")
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScanGrowth, CmtHeaders, "+CMT: ,24\r\n")
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScanGrowth, KeywordStarts, "+EOCRNAS")
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);

/* The kept part of a full buffer cut again for every one-byte read. */
void BM_ScanKeptLineOneByteReads(benchmark::State &state)
{
    at_rx_buf = at_rx_buf_store;
    at_rx_len = &at_rx_len_store;
    at_rx_fill = &at_rx_fill_store;
    at_keyword_count = AT_KEYWORD_COUNT;
    const std::string line = "ERROR" + std::string(AT_RX_BUF_SIZE - 7, 'x');
    for (auto _ : state) {
        state.PauseTiming();
        memcpy(at_rx_buf, line.data(), line.size());
        *at_rx_len = (uint32_t)line.size();
        *at_rx_fill = (int32_t)line.size();
        at_scan(at_rx_buf, at_rx_len, at_rx_fill);
        at_rx_buf[(*at_rx_fill)++] = 'y';
        (*at_rx_len)++;
        state.ResumeTiming();
        at_scan(at_rx_buf, at_rx_len, at_rx_fill);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_ScanKeptLineOneByteReads)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
