/*
 * Where the core meets its host: the binding of the core's buffers and the write hook, which
 * shows every block in a monitor and then writes it to a serial port. The window hands both
 * over while its port is open; the host knows nothing else of it.
 */
#ifndef AT_PORT_H
#define AT_PORT_H

class QString;
class SerialPort;

/* Where the write hook shows each block before the block is written. Called with the core's
   lock held, from the worker or the window thread: it must neither wait for another thread
   nor enter the core. From the worker, a sink that queues the text to the port's thread ahead
   of the bytes (a queued signal) has the block shown there before it is written. */
class AtMonitorSink
{
public:
    virtual void emitAtSended(const QString &text) = 0;

protected:
    ~AtMonitorSink() = default;
};

/* Points the core's buffer pointers at their storage and installs at_serial_write. */
void at_bind_port(void);
/* Hands the write hook its port and monitor (either may be null: no port writes nothing).
   Called with the core's lock held, as the hook runs, so that no write is under way across
   the change: a port withdrawn by at_detach_port may be deleted once the lock is released. */
void at_attach_port(SerialPort *port, AtMonitorSink *monitor);
void at_detach_port(void);
/* The write hook. Returns false when no open port is attached. */
bool at_serial_write(const char *data, int len);

#endif
