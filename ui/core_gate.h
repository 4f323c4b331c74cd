/*
 * The window side's one way into the core. Every call from the window thread into the core,
 * and every read or write of the core's globals there, runs inside withCore, which holds the
 * core's lock for the length of the call, so the worker thread never sees half of a change.
 *
 * The lock is not recursive. A core call can reach back into the window through the write
 * hook (the atSended signal, delivered at once in this thread): code run from there must not
 * enter withCore again.
 */
#ifndef CORE_GATE_H
#define CORE_GATE_H

#include "at_engine.h"

template <typename F> auto withCore(F &&f) -> decltype(f())
{
    AtLock lock;
    return f();
}

#endif
