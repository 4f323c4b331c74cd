/*
 * The worker thread that drives the scheduler.
 */
#include "at_thread.h"

#include "at_port.h"
#include "at_tasks.h"

AtThread::AtThread() = default;

AtThread::~AtThread() = default;

void AtThread::setSmsCoding(uint8_t dcs, uint8_t textCoding)
{
    codingGiven = true;
    codingDcs = dcs;
    codingText = textCoding;
}

void AtThread::run()
{
    {
        AtLock lock;
        at_bind_port();
        at_init_start();
        // Written after at_init_start, inside the same lock, so these values replace the set-up's
        // defaults before the first pass.
        if (codingGiven) {
            sms_pdu_dcs = codingDcs;
            sms_text_coding = codingText;
        }
    }
    while (!isInterruptionRequested()) {
        {
            AtLock lock;
            at_poll();
        }
        QThread::msleep(AT_PASS_MS);
        // With 100 ms sleeps, ten passes make the tick about one second, plus the time the passes
        // take.
        if (++tickCount >= AT_PASSES_PER_TICK) {
            tickCount = 0;
            AtLock lock;
            at_second_tick = 1;
        }
    }
}
