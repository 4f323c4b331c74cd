/*
 * Scheduler and tasks: module set-up, SMS send, GPRS connect, close and send.
 */
#include "at_tasks.h"

#include <stdio.h>
#include <string.h>

#include "sms_pdu.h"
#include "sms_text.h"

#define AT_TICKS 5       /* most commands */
#define AT_TICKS_LONG 25 /* message bodies, payloads and the TCP/IP commands */

/* One step of a task: the command and argument that at_build_line joins in at_line, or a
   send function for a step whose line is made otherwise. */
struct AtStep
{
    const char *cmd;
    const char *arg;
    int expect;
    int ticks;
    void (*send)(const AtStep *s);
};

static void send_line(const AtStep *s, const char *arg)
{
    at_build_line(at_line, s->cmd, arg);
    at_send_command(at_line, s->expect, s->ticks);
}

/* The common task form over the shared counter. */
static void at_run_task(uint8_t *flag, const AtStep *steps, int count)
{
    if (at_waiting == 1 || *flag == 0)
        return;
    if (at_step_ok == 0) {
        if (at_step != 0) {
            at_step = 0; /* the wait ended without success: step 0 in the next pass */
            return;
        }
    } else if (at_step >= count) {
        *flag = 0;
        at_step = 1;
        return;
    }
    const AtStep *s = &steps[at_step];
    if (s->send != nullptr)
        s->send(s);
    else
        send_line(s, s->arg);
    at_step++;
}

/* The set is noted before the line goes: its "OK" may be scanned while the write runs. */
static void send_cscs(const AtStep *s, uint8_t set)
{
    sms_cscs_asked = set;
    send_line(s, set == SMS_TEXT_UCS2 ? "\"UCS2\"" : "\"GSM\"");
}

static void send_cscs_ucs2(const AtStep *s)
{
    send_cscs(s, SMS_TEXT_UCS2);
}

/* ---- module set-up ---- */

static void send_cmgf(const AtStep *s)
{
    send_line(s, sms_mode == SMS_MODE_PDU ? "0" : "1");
}

static void send_csca(const AtStep *)
{
    at_set_sca("?");
}

static const AtStep init_steps[] = {
    {"AT", "", EXPECT_AT, AT_TICKS, nullptr},
    {"AT+CSCS=", nullptr, EXPECT_CSCS, AT_TICKS, send_cscs_ucs2},
    {"AT+CNMI=", "2,2,0,1", EXPECT_CNMI, AT_TICKS, nullptr},
    {"AT+CMGF=", nullptr, EXPECT_CMGF, AT_TICKS, send_cmgf},
    {"AT+CLIP=", "1", EXPECT_CLIP, AT_TICKS, nullptr},
    {"AT+CSCA", "?", EXPECT_CSCA, AT_TICKS, send_csca},
};

void at_set_sca(const char *arg)
{
    at_build_line(at_line, "AT+CSCA", arg);
    at_send_command(at_line, EXPECT_CSCA, AT_TICKS);
}

void at_init_start(void)
{
    at_step = 0;
    at_step_ok = 0;
    sms_pdu_dcs = SMS_DCS_UCS2;
    sms_text_coding = SMS_TEXT_GSM;
    sms_cscs = 0; /* not known again until the set-up's "AT+CSCS=" is accepted */
    strcpy(gprs_host, AT_DEFAULT_HOST);
    strcpy(gprs_port, AT_DEFAULT_PORT);
    task_init = 1;
}

void at_init_step(void)
{
    at_run_task(&task_init, init_steps, (int)(sizeof init_steps / sizeof init_steps[0]));
}

void at_poll(void)
{
    if (task_init == 1)
        at_init_step();
    if (task_sms_send == 1)
        sms_send_step();
    if (task_gprs_connect == 1)
        gprs_connect_step();
    if (task_gprs_close == 1)
        gprs_close_step();
    if (task_gprs_send == 1)
        gprs_send_step();
    if (at_second_tick == 1) {
        at_second_tick = 0;
        at_tick();
    }
}

/* ---- starters ---- */

static void task_start(uint8_t *flag)
{
    at_expect = EXPECT_NONE;
    at_step = 0;
    at_step_ok = 0;
    *flag = 1;
}

/* The number as it goes into the record: blanks and dashes dropped, then the country prefix
   by length. Only digits behind an optional leading "+" reach a unit or a command line: the
   module would refuse anything else without saying why. */
static bool sms_destination(const char *number, char *dest)
{
    char typed[SMS_NUMBER_SIZE];
    size_t n = 0;
    for (const char *c = number; *c != '\0'; ++c) {
        if (*c == ' ' || *c == '-')
            continue;
        if (n == sizeof typed - 1)
            return false;
        typed[n++] = *c;
    }
    typed[n] = '\0';
    if (n <= SMS_LOCAL_NUMBER_MAX) {
        strcpy(dest, SMS_COUNTRY_PREFIX);
        if (strlen(dest) + n >= SMS_NUMBER_SIZE)
            return false;
        strcat(dest, typed);
    } else {
        strcpy(dest, typed);
    }
    for (const char *c = dest[0] == '+' ? dest + 1 : dest; *c != '\0'; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

void sms_send_start(const char *number, const void *data, unsigned char len, int dcs)
{
    if (task_sms_send == 1)
        return;
    if (number == nullptr)
        number = "";
    if (len > SMS_UD_MAX || (data == nullptr && len > 0))
        return;
    char dest[SMS_NUMBER_SIZE];
    if (!sms_destination(number, dest))
        return;
    if (sms_mode == SMS_MODE_PDU) {
        strcpy(sms_pdu_rec.tpa, dest);
        sms_pdu_rec.pid = 0;
        sms_pdu_rec.dcs = (uint8_t)dcs;
        if (len > 0)
            memcpy(sms_pdu_rec.ud, data, len);
        sms_pdu_rec.ud[len] = 0;
        sms_pdu_rec.ud[len + 1] = 0;
        sms_pdu_rec.ud_len = len;
    } else {
        /* every digit becomes four hex characters on the "AT+CMGS=" line */
        if (sms_text_coding == SMS_TEXT_UCS2 && strlen(dest) > SMS_UCS2_NUMBER_MAX)
            return;
        strcpy(sms_text_rec.tpa, dest);
        sms_text_rec.coding = sms_text_coding;
        if (len > 0)
            memcpy(sms_text_rec.text, data, len);
        sms_text_rec.text[len] = 0;
        sms_text_rec.text[len + 1] = 0;
        sms_text_rec.len = len;
    }
    task_start(&task_sms_send);
}

void gprs_connect_start(void)
{
    task_start(&task_gprs_connect);
}

void gprs_close_start(void)
{
    task_start(&task_gprs_close);
}

void gprs_send_start(const void *data, int len)
{
    if (len < 0 || len > GPRS_TX_MAX || (data == nullptr && len > 0))
        return;
    if (len > 0)
        memcpy(gprs_tx_data, data, (size_t)len);
    gprs_tx_len = len;
    task_start(&task_gprs_send);
}

bool gprs_set_server(const char *host, const char *port)
{
    if (host == nullptr || port == nullptr)
        return false;
    if (strlen(host) >= GPRS_HOST_SIZE || strlen(port) >= GPRS_PORT_SIZE)
        return false;
    strcpy(gprs_host, host);
    strcpy(gprs_port, port);
    return true;
}

/* ---- SMS send ---- */

static void send_pdu_cmgs(const AtStep *s)
{
    pdu_build_cmgs(&sms_pdu_rec, at_line, sms_body);
    at_send_command(at_line, s->expect, s->ticks);
}

static void send_text_cmgs(const AtStep *s)
{
    sms_text_build_cmgs(&sms_text_rec, at_line, sms_body);
    at_send_command(at_line, s->expect, s->ticks);
}

static void send_body(const AtStep *s)
{
    at_send_command(sms_body, s->expect, s->ticks);
}

static void send_text_cscs(const AtStep *s)
{
    send_cscs(s, sms_text_rec.coding == SMS_TEXT_UCS2 ? SMS_TEXT_UCS2 : SMS_TEXT_GSM);
}

static void send_text_csmp(const AtStep *s)
{
    send_line(s, sms_text_rec.coding == SMS_TEXT_UCS2 ? "17,167,0,24" : "17,167,0,240");
}

static const AtStep sms_pdu_steps[] = {
    {"AT+CSCS=", nullptr, EXPECT_CSCS, AT_TICKS, send_cscs_ucs2},
    {nullptr, nullptr, EXPECT_CMGS_PDU, AT_TICKS, send_pdu_cmgs},
    {nullptr, nullptr, EXPECT_PDU_BODY, AT_TICKS_LONG, send_body},
};

static const AtStep sms_text_steps[] = {
    {"AT+CSCS=", nullptr, EXPECT_CSCS, AT_TICKS, send_text_cscs},
    {"AT+CSMP=", nullptr, EXPECT_CSMP, AT_TICKS, send_text_csmp},
    {nullptr, nullptr, EXPECT_CMGS_TEXT, AT_TICKS, send_text_cmgs},
    {nullptr, nullptr, EXPECT_TEXT_BODY, AT_TICKS_LONG, send_body},
};

/* The mode is looked at afresh in every pass. */
void sms_send_step(void)
{
    if (sms_mode == SMS_MODE_PDU)
        at_run_task(&task_sms_send, sms_pdu_steps, 3);
    else
        at_run_task(&task_sms_send, sms_text_steps, 4);
}

/* ---- GPRS ---- */

/* Host and port as they stand now, each read no further than its field. */
static void send_cipstart(const AtStep *s)
{
    char arg[GPRS_START_ARG_SIZE];
    snprintf(arg, sizeof arg, "\"%s\",\"%.*s\",\"%.*s\"", gprs_udp == 1 ? "UDP" : "TCP",
             (int)strnlen(gprs_host, GPRS_HOST_SIZE - 1), gprs_host,
             (int)strnlen(gprs_port, GPRS_PORT_SIZE - 1), gprs_port);
    send_line(s, arg);
}

static const AtStep gprs_connect_steps[] = {
    {"AT+CGCLASS=", "\"B\"", EXPECT_CGCLASS, AT_TICKS, nullptr},
    {"AT+CGDCONT=", "1,\"IP\",\"CMNET\"", EXPECT_CGDCONT, AT_TICKS, nullptr},
    {"AT+CIPHEAD=", "1", EXPECT_CIPHEAD, AT_TICKS, nullptr},
    {"AT+CGATT=", "1", EXPECT_CGATT, AT_TICKS, nullptr},
    {"AT+CIPCSGP=", "1,\"CMNET\"", EXPECT_CIPCSGP, AT_TICKS, nullptr},
    {"AT+CIPSTART=", nullptr, EXPECT_CIPSTART, AT_TICKS_LONG, send_cipstart},
};

static const AtStep gprs_close_steps[] = {
    {"AT+CIPCLOSE", "", EXPECT_CIPCLOSE, AT_TICKS_LONG, nullptr},
    {"AT+CIPSHUT", "", EXPECT_CIPSHUT, AT_TICKS_LONG, nullptr},
};

static int gprs_tx_count(void)
{
    if (gprs_tx_len < 0)
        return 0;
    return gprs_tx_len > GPRS_TX_MAX ? GPRS_TX_MAX : gprs_tx_len;
}

/* "=<n>\r" and then at_build_line's CR LF: the line ends CR CR LF. */
static void send_cipsend(const AtStep *s)
{
    char arg[16];
    snprintf(arg, sizeof arg, "=%d\r", gprs_tx_count());
    send_line(s, arg);
}

static void send_payload(const AtStep *s)
{
    at_send_data((const char *)gprs_tx_data, s->expect, gprs_tx_count(), s->ticks);
}

static const AtStep gprs_send_steps[] = {
    {"AT+CIPSEND", nullptr, EXPECT_CIPSEND, AT_TICKS, send_cipsend},
    {nullptr, nullptr, EXPECT_GPRS_DATA, AT_TICKS_LONG, send_payload},
};

void gprs_connect_step(void)
{
    at_run_task(&task_gprs_connect, gprs_connect_steps, 6);
}

void gprs_close_step(void)
{
    at_run_task(&task_gprs_close, gprs_close_steps, 2);
}

void gprs_send_step(void)
{
    at_run_task(&task_gprs_send, gprs_send_steps, 2);
}
