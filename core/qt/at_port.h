/*
 * Where the core meets its host: the binding of its buffers and the write hook, which shows
 * every block in the window's monitor and writes it to the window's serial port.
 */
#ifndef AT_PORT_H
#define AT_PORT_H

class tele;

/* The one main window; set by its constructor. */
extern tele *g_main_window;

/* Points the core's buffer pointers at their storage and installs at_serial_write. */
void at_bind_port(void);
/* The write hook. Returns false when no port is open. */
bool at_serial_write(const char *data, int len);

#endif
