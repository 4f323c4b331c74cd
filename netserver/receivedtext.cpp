#include "receivedtext.h"

#include <QPlainTextEdit>

#include <string.h>

ReceivedText::ReceivedText(int max) : ring(max), next(0), count(0), fresh(false) {}

void ReceivedText::add(const char *data, int len)
{
    /* Never past the block: a receiver may have overwritten the zero that follows it. */
    int n = data && len > 0 ? int(qstrnlen(data, uint(len))) : 0;
    /* The slot keeps its storage from one block to the next. */
    QByteArray &slot = ring[next];
    slot.resize(n);
    if (n > 0)
        memcpy(slot.data(), data, size_t(n));
    next = (next + 1) % int(ring.size());
    count = qMin(count + 1, int(ring.size()));
    fresh = true;
}

QString ReceivedText::text() const
{
    const int max = int(ring.size());
    qsizetype size = count;
    for (const QByteArray &b : ring)
        size += b.size();
    QString out;
    out.reserve(size);
    for (int i = 0; i < count; ++i) {
        const QByteArray &b = ring[(next - count + i + max) % max];
        if (i > 0)
            out += QLatin1Char('\n');
        /* CR LF, CR and LF end a paragraph of the box; inside a block they break the line. */
        for (qsizetype j = 0; j < b.size(); ++j) {
            char c = b[j];
            if (c == '\r' || c == '\n') {
                if (c == '\r' && j + 1 < b.size() && b[j + 1] == '\n')
                    ++j;
                out += QChar(QChar::LineSeparator);
            } else {
                out += QChar(uchar(c));
            }
        }
    }
    return out;
}

void ReceivedText::showIn(QPlainTextEdit *box)
{
    /* Rebuilt whole: taking the oldest paragraphs out of a box costs more than a new text. */
    box->setPlainText(text());
    fresh = false;
}
