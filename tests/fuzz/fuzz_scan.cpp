/* The scanner fed a stream cut into reads as the window cuts them, with the scheduler, the
   tick, the starters and the call functions between the reads.

   The input is the stream, with escapes: 0xFF 0xFF is a stream byte 0xFF, 0xFF and any other
   byte ends the read and then does what the table below says. A read also ends when the
   receive buffer is full, as the window's poll takes no more than there is room for.

   Checked after every read: the receive count stays inside its buffer, the records' strings end
   inside their fields, the held presses are each pressed once, and no message is decoded more
   often than "+CMT:" came (zero bytes left out). */
#include <stdint.h>
#include <string.h>

#include <string>

#include "../core/capture.h"
#include "at_engine.h"
#include "fuzz_check.h"

namespace {

constexpr size_t INPUT_MAX = 32768;
constexpr uint8_t ESCAPE = 0xFF;

bool sink(const char *, int)
{
    return true;
}

/* Between two reads: what the window, the keypad or the worker does. */
void act(uint8_t op)
{
    static const uint8_t payload[GPRS_TX_MAX] = {'O', 'K', '\r', '\n', 0};
    static const char prompted[] = "\r>SEND OK\r\n+IPD,3:abc";
    switch (op % 22) {
    case 0:
        break; /* only the read ends */
    case 1:
        at_poll();
        break;
    case 2:
        at_second_tick = 1;
        at_poll();
        break;
    case 3:
        sms_send_start("13800138000", "hi", 2, SMS_DCS_7BIT);
        break;
    case 4:
        sms_send_start("+8613800138000", "\x4F\x60", 2, SMS_DCS_UCS2);
        break;
    case 5:
        gprs_send_start(payload, op);
        break;
    case 6:
        gprs_connect_start();
        break;
    case 7:
        gprs_close_start();
        break;
    case 8:
        call_dial("10086");
        break;
    case 9:
        call_answer();
        break;
    case 10:
        call_hang_up();
        break;
    case 11:
        call_send_dtmf("5");
        break;
    case 12:
        sms_mode = sms_mode == SMS_MODE_PDU ? SMS_MODE_TEXT : SMS_MODE_PDU;
        at_init_press();
        break;
    case 13:
        sms_text_coding = sms_text_coding == SMS_TEXT_UCS2 ? SMS_TEXT_GSM : SMS_TEXT_UCS2;
        break;
    case 14:
        at_init_start();
        break;
    case 15:
        at_console_send("at+cscs=\"gsm\"\r\n");
        break;
    case 16:
        at_console_send("AT+CMGF=1\r\n");
        break;
    case 17:
        at_close_link(); /* and open again */
        at_init_start();
        break;
    case 18:
        gprs_send_start(prompted, (int)(op % sizeof prompted) + 1);
        break;
    case 19:
        at_console_send("AT+CMGF=0\r\n");
        break;
    case 20:
        at_console_send("AT+CSMP=17,167,0,0\r\n");
        break;
    default:
        at_console_send("AT+CSQ\r\n");
    }
}

const char CMT[] = "+CMT:";

size_t count_of(const std::string &s, const char *needle)
{
    size_t n = 0;
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1))
        n++;
    return n;
}

struct Seen
{
    std::string tail;   /* the last bytes fed, in which a "+CMT:" may begin */
    size_t cmt = 0;     /* "+CMT:" in every byte fed */
    size_t decoded = 0; /* messages decoded */
};

void check_records()
{
    FUZZ_CHECK(strnlen(clip_number, CLIP_NUMBER_SIZE) < CLIP_NUMBER_SIZE);
    FUZZ_CHECK(strnlen(sms_pdu_rec.sca, SMS_NUMBER_SIZE) < SMS_NUMBER_SIZE);
    FUZZ_CHECK(strnlen(sms_pdu_rec.tpa, SMS_NUMBER_SIZE) < SMS_NUMBER_SIZE);
    FUZZ_CHECK(strnlen(sms_pdu_rec.scts, SMS_NUMBER_SIZE) < SMS_NUMBER_SIZE);
    FUZZ_CHECK(strnlen(sms_text_rec.tpa, SMS_NUMBER_SIZE) < SMS_NUMBER_SIZE);
    FUZZ_CHECK(sms_pdu_rec.ud_len <= SMS_UD_MAX && sms_text_rec.len <= SMS_UD_MAX);
    FUZZ_CHECK(gprs_rx_len >= 0 && gprs_rx_len <= GPRS_RX_MAX);
    for (const char *c = sms_pdu_rec.sca; *c != '\0'; ++c)
        FUZZ_CHECK((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'F'));
    /* each held task once, pressed, and not the one running unless it is the set-up */
    FUZZ_CHECK(at_held_count <= AT_TASK_COUNT);
    for (int i = 0; i < at_held_count; ++i) {
        FUZZ_CHECK(at_held[i] < AT_TASK_COUNT && *at_task_flag[at_held[i]] == 1);
        FUZZ_CHECK(at_held[i] != at_task || at_task == AT_TASK_INIT);
        for (int j = 0; j < i; ++j)
            FUZZ_CHECK(at_held[j] != at_held[i]);
    }
    FUZZ_CHECK(at_entry <= AT_ENTRY_PAYLOAD);
    FUZZ_CHECK(at_echo_from <= *at_rx_len);
    FUZZ_CHECK(!at_echo_kept || *at_rx_len > 0);
    FUZZ_CHECK(sms_recheck <= 1);
    FUZZ_CHECK(sms_recheck == 0 || at_task == AT_TASK_SMS_SEND);
    FUZZ_CHECK(sms_cmgf == SMS_MODE_UNKNOWN || sms_cmgf <= SMS_MODE_TEXT);
}

/* One read as the window's poll does it: append, scan, take the received event. */
void read_and_scan(const std::string &read, Seen *seen)
{
    std::string text(at_rx_buf, *at_rx_len);
    text += read;
    memcpy(at_rx_buf + *at_rx_fill, read.data(), read.size());
    *at_rx_fill += (int32_t)read.size();
    *at_rx_len += (uint32_t)read.size();
    at_scan(at_rx_buf, at_rx_len, at_rx_fill);
    /* zero bytes count as absent outside data: without them there are no fewer "+CMT:" */
    std::string fed = seen->tail;
    for (char c : read)
        if (c != '\0')
            fed += c;
    seen->cmt += count_of(fed, CMT);
    seen->tail = fed.substr(fed.size() > sizeof CMT - 2 ? fed.size() - (sizeof CMT - 2) : 0);

    FUZZ_CHECK(*at_rx_len < AT_RX_BUF_SIZE);
    FUZZ_CHECK((uint32_t)*at_rx_fill == *at_rx_len);
    check_records();
    if (evt_sms_received == 1) {
        evt_sms_received = 0;
        seen->decoded++;
    }
    FUZZ_CHECK(seen->decoded <= seen->cmt);
}

void reset()
{
    core_reset_for_test();
    at_write_hook = sink;
    at_init_start();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INPUT_MAX)
        return 0;
    reset();
    Seen seen;
    std::string read;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == ESCAPE && i + 1 < size) {
            if (data[++i] != ESCAPE) {
                read_and_scan(read, &seen);
                read.clear();
                act(data[i]);
                continue;
            }
        }
        read += (char)data[i];
        if (read.size() == (size_t)at_rx_room()) {
            read_and_scan(read, &seen);
            read.clear();
        }
    }
    read_and_scan(read, &seen);
    return 0;
}
