/*
 * The worker thread: binds the core, starts the module set-up, then runs one scheduler pass
 * every AT_PASS_MS and raises the one-second tick after every AT_PASSES_PER_TICK passes.
 *
 * It stops when interruption is requested, looked at once before each pass, so it never stops
 * inside a pass; the window requests it, waits for the thread, and only then closes the port.
 *
 * The set-up puts the SMS coding back to its defaults; a coding handed over before the start
 * is written in its place within the same locked section, before any pass can send.
 */
#ifndef AT_THREAD_H
#define AT_THREAD_H

#include <QThread>

#include <stdint.h>

#define AT_PASS_MS 100
#define AT_PASSES_PER_TICK 10

class AtThread : public QThread
{
public:
    AtThread();
    ~AtThread() override;

    /* The PDU coding and Text-mode character set to be in force once the set-up has started;
       called before start. */
    void setSmsCoding(uint8_t dcs, uint8_t textCoding);

    /* Passes since the last one-second tick; the worker's own. */
    int tickCount = 0;

protected:
    void run() override;

private:
    bool codingGiven = false;
    uint8_t codingDcs = 0;
    uint8_t codingText = 0;
};

#endif
