/*
 * The worker thread: binds the core, starts the module set-up, then runs one scheduler pass
 * every AT_PASS_MS and raises the one-second tick after every AT_PASSES_PER_TICK passes.
 *
 * It stops when interruption is requested, looked at once before each pass, so it never stops
 * inside a pass; the window requests it, waits for the thread, and only then closes the port.
 */
#ifndef AT_THREAD_H
#define AT_THREAD_H

#include <QThread>

#define AT_PASS_MS 100
#define AT_PASSES_PER_TICK 10

class AtThread : public QThread
{
public:
    AtThread();
    ~AtThread() override;

    /* Passes since the last one-second tick; the worker's own. */
    int tickCount = 0;

protected:
    void run() override;
};

#endif
