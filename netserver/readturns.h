#ifndef READTURNS_H
#define READTURNS_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

/* The sockets of a thread read in slices of READ_SLICE_MS, so that a fast peer cannot hold up
 * the thread's timers (the serial poll among them). A reader that finds the slice spent asks
 * for a turn and returns; once the event loop has come round, the turns run in the order
 * asked, within a new slice, and a reader whose turn finds it spent again waits at the back. */
class ReadTurns : public QObject
{
public:
    enum { READ_SLICE_MS = 5 };

    /* The turns of the calling thread, which must run an event loop. */
    static ReadTurns &current();

    /* Whether the running slice has time left; the first reading after a pause opens one. */
    bool hasTime();
    /* Runs `resume` at `reader`'s turn; nothing if `reader` has been destroyed by then. */
    void waitTurn(QObject *reader, std::function<void()> resume);

private:
    explicit ReadTurns(QObject *parent);
    void endSlice();

    struct Turn
    {
        QPointer<QObject> reader;
        std::function<void()> resume;
    };

    QElapsedTimer slice;
    bool sliceOpen;
    QList<Turn> turns;
};

#endif
