#ifndef RECEIVEDTEXT_H
#define RECEIVEDTEXT_H

#include <QByteArray>
#include <QList>
#include <QString>

class QPlainTextEdit;

/* The text of the latest received blocks, for a text box that holds them. Adding to a text
 * box takes far longer than a block takes to arrive, so the blocks are kept here and the box
 * is rebuilt from them when asked. Each block is one paragraph of the box, its own line ends
 * kept as line breaks within it: the box's bound on paragraphs is then a bound on blocks. */
class ReceivedText
{
public:
    explicit ReceivedText(int max);

    /* One block: its bytes up to the first zero, but never past `len`; the oldest goes
     * once `max` are kept. */
    void add(const char *data, int len);
    /* Whether a block came since the box was last rebuilt. */
    bool hasNew() const { return fresh; }
    /* The kept blocks, oldest first, one character per byte, a line end between two. */
    QString text() const;
    void showIn(QPlainTextEdit *box);

private:
    QList<QByteArray> ring;
    int next;  /* the slot of the next block */
    int count; /* blocks kept */
    bool fresh;
};

#endif
