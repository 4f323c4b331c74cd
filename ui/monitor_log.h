/*
 * The AT monitor's text, in the form's text browser: every entry a paragraph of plain text at
 * the end, and only the newest KEEP_CHARS characters of them kept, in whole paragraphs, so
 * that a module streaming for hours costs no more memory than a few minutes of it.
 *
 * Entries that come faster than one every GATHER_MS are shown together, in one edit of the
 * document, at the next flush: a streaming module then costs one layout of the new text and
 * one repaint a gathering rather than one a read. An entry after a pause is shown at once.
 */
#ifndef MONITOR_LOG_H
#define MONITOR_LOG_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTextEdit;

class MonitorLog : public QObject
{
public:
    /* One character a byte received: minutes of streaming at line rate, days of dialogue. */
    static const int KEEP_CHARS = 4 * 1024 * 1024;
    static const int GATHER_MS = 100;

    /* Owned by the view. */
    explicit MonitorLog(QTextEdit *view);

    /* Adds text as a new paragraph, never taken for markup; its line ends break its lines as
       a plain-text insert would. cursorToEnd moves the view's cursor behind it once shown.
       now: shown at once, with whatever waits before it. */
    void append(const QString &text, bool cursorToEnd, bool now);
    /* Shows what waits once GATHER_MS have passed since the last showing. */
    void flushDue();
    /* Shows what waits. A view scrolled to its end stays there. */
    void flush();

private:
    void dropOldest();

    QTextEdit *view;
    QString waiting; /* entries not shown yet, a paragraph separator before each */
    bool cursorWaits = false;
    QElapsedTimer lastShown;
    int dropped = 0; /* characters dropped since the allocator was last trimmed */
};

#endif
