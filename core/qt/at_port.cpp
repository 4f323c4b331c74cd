#include "at_port.h"

#include <QString>

#include "at_core.h"
#include "serial_port.h"

/* What the window handed over; read and changed only with the core's lock held. */
static SerialPort *at_port_target;
static AtMonitorSink *at_port_monitor;

void at_bind_port(void)
{
    at_rx_buf = at_rx_buf_store;
    at_call_buf = at_call_buf_store;
    at_rx_len = &at_rx_len_store;
    at_rx_fill = &at_rx_fill_store;
    at_keyword_count = AT_KEYWORD_COUNT;
    at_write_hook = at_serial_write;
}

void at_attach_port(SerialPort *port, AtMonitorSink *monitor)
{
    at_port_target = port;
    at_port_monitor = monitor;
}

void at_detach_port(void)
{
    at_attach_port(nullptr, nullptr);
}

/* Runs with the core's lock held, in the worker thread or the window thread. It never waits
   for the other thread: from the worker, the monitor text is handed to the sink first and the
   bytes are queued to the port's thread behind it, so a sink that queues its text there has
   the block shown, then written. */
bool at_serial_write(const char *data, int len)
{
    if (len < 0)
        len = 0;
    SerialPort *port = at_port_target;
    if (port == nullptr || !port->isOpen())
        return false;
    if (at_port_monitor != nullptr)
        at_port_monitor->emitAtSended(QString::fromLatin1(data, len));
    if (len == 0)
        return true;
    return port->write(data, len) == len;
}
