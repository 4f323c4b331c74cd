#include "at_port.h"

#include "at_core.h"
#include "serial_port.h"
#include "tele.h"

tele *g_main_window;

void at_bind_port(void)
{
    at_rx_buf = at_rx_buf_store;
    at_call_buf = at_call_buf_store;
    at_rx_len = &at_rx_len_store;
    at_rx_fill = &at_rx_fill_store;
    at_keyword_count = AT_KEYWORD_COUNT;
    at_write_hook = at_serial_write;
}

/* Runs with the core's lock held, in the worker thread or the window thread. It never waits
   for the other thread: from the worker, the monitor text goes out as a queued signal and the
   bytes are queued to the port's thread behind it, so the window shows the block, then writes
   it. */
bool at_serial_write(const char *data, int len)
{
    if (len < 0)
        len = 0;
    tele *w = g_main_window;
    if (w == nullptr || w->serialPort == nullptr || !w->serialPort->isOpen())
        return false;
    w->emitAtSended(QString::fromLatin1(data, len));
    if (len == 0)
        return true;
    return w->serialPort->write(data, len) == len;
}
