#include "readturns.h"

#include <QAbstractEventDispatcher>

ReadTurns::ReadTurns(QObject *parent) : QObject(parent), sliceOpen(false) {}

ReadTurns &ReadTurns::current()
{
    /* Goes with the thread's event dispatcher, which outlives every socket of the thread. */
    thread_local QPointer<ReadTurns> turns;
    if (!turns)
        turns = new ReadTurns(QAbstractEventDispatcher::instance());
    return *turns;
}

bool ReadTurns::hasTime()
{
    if (!sliceOpen) {
        sliceOpen = true;
        slice.start();
        /* A call posted now runs once the event loop has come round, its due timers served. */
        QMetaObject::invokeMethod(this, &ReadTurns::endSlice, Qt::QueuedConnection);
    }
    return slice.nsecsElapsed() < qint64(READ_SLICE_MS) * 1000000;
}

void ReadTurns::waitTurn(QObject *reader, std::function<void()> resume)
{
    turns.append({reader, std::move(resume)});
}

void ReadTurns::endSlice()
{
    sliceOpen = false;
    /* Only the turns asked before now: a reader that asks again goes after the others. A
     * receiver may run the event loop inside a turn, so the list is read afresh each time. */
    for (qsizetype n = turns.size(); n > 0 && !turns.isEmpty() && hasTime(); --n) {
        Turn turn = turns.takeFirst();
        if (turn.reader)
            turn.resume();
    }
}
