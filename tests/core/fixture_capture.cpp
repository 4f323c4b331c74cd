/*
 * Records every block the engine writes and puts the core back to its start state before each
 * test. The recorder stores each block as a string and reports success, so the engine takes every
 * write as done. core_reset_for_test zeroes the scalars, buffers, records and flags, rebinds the
 * receive and call buffer pointers to their own storage, and clears the receive parsers and the
 * scanner. It ends by installing the recorder, so any hook a test set earlier is replaced.
 */
#include "capture.h"

#include <string.h>

#include "gprs_rx.h"
#include "sms_rx.h"
#include "at_scan.h"

namespace capture {

std::vector<std::string> &blocks()
{
    static std::vector<std::string> b;
    return b;
}

std::string all()
{
    std::string s;
    for (const std::string &b : blocks())
        s += b;
    return s;
}

bool record(const char *data, int len)
{
    // The length is taken from len, not from a terminator, so zero bytes inside a block are kept;
    // e.g. "@" coded as 0 in a body survives.
    blocks().emplace_back(data, (size_t)len);
    return true;
}

void install()
{
    blocks().clear();
    at_write_hook = record;
}

} // namespace capture

void core_reset_for_test()
{
    at_waiting = 0;
    at_expect = 0;
    at_ticks = 0;
    at_step_ok = 0;
    at_cmd_task = AT_TASK_NONE;
    at_entry = AT_ENTRY_NONE;
    at_task = AT_TASK_NONE;
    memset(at_task_step, 0, sizeof at_task_step);
    memset(at_held, 0, sizeof at_held);
    at_held_count = 0;
    memset(at_console_line, 0, sizeof at_console_line);
    at_console_waiting = 0;
    memset(at_line, 0, sizeof at_line);
    memset(at_call_buf_store, 0, sizeof at_call_buf_store);
    memset(sms_body, 0, sizeof sms_body);
    at_second_tick = 0;
    memset(at_rx_buf_store, 0, sizeof at_rx_buf_store);
    at_rx_len_store = 0;
    at_rx_fill_store = 0;
    // The pointers are rebound only after their stores are zeroed, so a test that pointed them at
    // other storage leaves nothing behind.
    at_rx_buf = at_rx_buf_store;
    at_call_buf = at_call_buf_store;
    at_rx_len = &at_rx_len_store;
    at_rx_fill = &at_rx_fill_store;
    at_keyword_count = AT_KEYWORD_COUNT;
    task_init = task_sms_send = evt_sms_received = evt_gprs_data = 0;
    task_gprs_connect = task_gprs_close = task_gprs_send = 0;
    call_ringing = call_active = clip_ready = call_ended = call_began = 0;
    memset(clip_number, 0, sizeof clip_number);
    sms_cscs = sms_cscs_asked = 0;
    sms_cmgf = sms_cmgf_asked = SMS_MODE_UNKNOWN;
    sms_mode = 0;
    sms_pdu_dcs = 0;
    sms_text_coding = 0;
    memset(&sms_pdu_rec, 0, sizeof sms_pdu_rec);
    memset(&sms_text_rec, 0, sizeof sms_text_rec);
    sms_out_mode = 0;
    memset(&sms_out_pdu, 0, sizeof sms_out_pdu);
    memset(&sms_out_text, 0, sizeof sms_out_text);
    memset(sms_out_line, 0, sizeof sms_out_line);
    sms_recheck = 0;
    gprs_udp = 0;
    memset(gprs_host, 0, sizeof gprs_host);
    memset(gprs_port, 0, sizeof gprs_port);
    memset(gprs_tx_data, 0, sizeof gprs_tx_data);
    gprs_tx_len = 0;
    memset(gprs_rx_data, 0, sizeof gprs_rx_data);
    gprs_rx_len = 0;
    gprs_rx_clear();
    sms_rx_clear();
    at_scan_reset();
    // Called last, so every test starts with an empty record and the recorder as the write hook.
    capture::install();
}

bool any_task_raised()
{
    for (int task = 0; task < AT_TASK_COUNT; ++task)
        if (*at_task_flag[task] == 1)
            return true;
    return false;
}
