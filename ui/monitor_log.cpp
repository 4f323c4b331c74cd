#include "monitor_log.h"

#include <QFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#ifdef __GLIBC__
#include <malloc.h>
#endif

MonitorLog::MonitorLog(QTextEdit *view) : QObject(view), view(view)
{
    /* a dropped paragraph must not live on in the undo history */
    view->document()->setUndoRedoEnabled(false);
    /* the module's Latin-1 text needs no shaping; kerning and ligatures would cost about
       half of the monitor's time while a module streams */
    QFont font = view->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    view->setFont(font);
}

/* The line ends become line separators inside the one paragraph (shown, and copied, as the
   line breaks that a plain-text insert makes of them), so that each entry is one block: the
   layout keeps a block an entry rather than one a line, and the oldest entries go whole. */
void MonitorLog::append(const QString &text, bool cursorToEnd, bool now)
{
    if (!waiting.isEmpty() || !view->document()->isEmpty())
        waiting += QChar::ParagraphSeparator;
    waiting.reserve(waiting.size() + text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QChar::LineSeparator;
        waiting += c;
    }
    cursorWaits = cursorWaits || cursorToEnd;
    if (now || !lastShown.isValid() || lastShown.elapsed() >= GATHER_MS)
        flush();
}

void MonitorLog::flushDue()
{
    if (!waiting.isEmpty() && lastShown.elapsed() >= GATHER_MS)
        flush();
}

void MonitorLog::flush()
{
    lastShown.start();
    if (waiting.isEmpty())
        return;
    QScrollBar *bar = view->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    end.insertText(waiting);
    waiting.clear();
    /* an edit of its own: one with both ends of the document would lay all of it out again */
    dropOldest();
    if (cursorWaits)
        view->moveCursor(QTextCursor::End);
    cursorWaits = false;
    if (atBottom)
        bar->setValue(bar->maximum());
}

/* Whole paragraphs from the front until the rest fits; the newest stays even when it alone
   is longer. */
void MonitorLog::dropOldest()
{
    QTextDocument *doc = view->document();
    int excess = doc->characterCount() - 1 - KEEP_CHARS;
    if (excess <= 0)
        return;
    QTextBlock block = doc->firstBlock();
    while (excess > 0 && block != doc->lastBlock()) {
        excess -= block.length();
        block = block.next();
    }
    QTextCursor front(doc);
    front.setPosition(block.position(), QTextCursor::KeepAnchor);
    dropped += block.position();
    front.removeSelectedText();
#ifdef __GLIBC__
    /* The document keeps dropped text until it copies what is left into a new store; the old
       one and the gaps its growth leaves stay with the allocator unless handed back, about
       as much again as the text kept. */
    if (dropped >= KEEP_CHARS / 16) {
        dropped = 0;
        malloc_trim(0);
    }
#endif
}
