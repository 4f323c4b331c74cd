/* Collects the debug lines written while it lives, for tests of what goes to the debug
   output. */
#ifndef TEST_DEBUG_LINES_H
#define TEST_DEBUG_LINES_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct DebugLines
{
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        if (type == QtDebugMsg)
            lines() << msg;
    }
    QtMessageHandler previous;
    DebugLines()
    {
        lines().clear();
        previous = qInstallMessageHandler(handler);
    }
    ~DebugLines() { qInstallMessageHandler(previous); }
    DebugLines(const DebugLines &) = delete;
    DebugLines &operator=(const DebugLines &) = delete;
};

#endif
