/* A monitor for the write hook that hands each text to a function, in the thread that writes
   and with the core's lock held, for tests of the host without the window. */
#ifndef TEST_MONITOR_SINK_H
#define TEST_MONITOR_SINK_H

#include <QString>

#include <functional>

#include "at_port.h"

struct FunctionSink : AtMonitorSink
{
    std::function<void(const QString &)> show;
    void emitAtSended(const QString &text) override
    {
        if (show)
            show(text);
    }
};

#endif
