/*
 * The keypad on the phone tab: a display and sixteen buttons to dial, answer, hang up, clear
 * and key in digits, "*" and "#". During a call each key also goes out as DTMF. A press that
 * finds the core busy waits its turn and goes once it is free, in the order pressed: a key's
 * tone behind a command or a task under way, a dial, an answer or a hang-up behind a command
 * (it may go between two steps of a task). A hang-up takes back every dial, answer and key
 * waiting. Nothing reaches the core from the keypad while the window's port is closed.
 */
#ifndef WIDGET_H
#define WIDGET_H

#include <stdint.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

namespace Ui {
class Widget;
}

class QKeyEvent;
class QTimer;

class Widget : public QWidget
{
    Q_OBJECT

public:
    /* The dial command carries at most this many characters of number. */
    static constexpr int DIAL_MAX = 17;
    /* Keys that may wait for their DTMF command; one more is refused and not shown. A quick
       burst against a module that takes 400 ms a tone fits. */
    static constexpr int DTMF_QUEUE_MAX = 32;
    /* How often waiting presses look whether the core is free again. */
    static constexpr int DTMF_RETRY_MS = 10;

    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    /* The window's port opened or closed. Closed, the presses still waiting are dropped, and
       neither keys nor buttons reach the core until it is open again. Closed at first. */
    void setLinkOpen(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    /* Sends the first waiting press once the core is free for it, after dropping those whose
       moment has passed; polled while any wait. */
    void sendWaiting();
    void on_toolButton_15_clicked();
    void on_toolButton_14_clicked();
    void on_toolButton_16_clicked();
    void on_toolButton_13_clicked();
    void on_toolButton_12_clicked();
    void on_toolButton_11_clicked();
    void on_toolButton_10_clicked();
    void on_toolButton_9_clicked();
    void on_toolButton_8_clicked();
    void on_toolButton_7_clicked();
    void on_toolButton_6_clicked();
    void on_toolButton_5_clicked();
    void on_toolButton_4_clicked();
    void on_toolButton_3_clicked();
    void on_toolButton_2_clicked();
    void on_toolButton_clicked();

public slots:
    /* Shows a caller's number: the zero-terminated text at clipnr, as Latin-1. */
    void clipReceived(char *clipnr);

private:
    /* A press that has not gone out yet: a key's tone, or a dial with the number shown at its
       latest press, or an answer or a hang-up. ended and began are the core's call_ended and
       call_began at the press: the call an answer or a hang-up was pressed for, and whether a
       call began since a dial was pressed. */
    struct Press
    {
        enum Kind { Tone, Dial, Answer, HangUp } kind;
        QByteArray text;
        uint8_t ended;
        uint8_t began;
    };

    void keyInput(const QString &key);
    /* Queues a dial, answer or hang-up, once a kind (a later press of a kind waiting renews it in
       its place); sends it at once when nothing waits. */
    void callPress(Press::Kind kind, const QByteArray &text = QByteArray());
    /* Whether p is still wanted, and whether the core may take it now; the core's lock held. */
    static bool stillWanted(const Press &p);
    static bool mayGo(const Press &p);
    static void sendPress(const Press &p);
    int tonesWaiting() const;

    Ui::Widget *ui;
    /* The keys collected so far, in the order pressed; emptied only by clear. */
    QString number;
    /* Presses that have not gone out yet, first pressed first. */
    QList<Press> waiting;
    QTimer *dtmfTimer;
    /* From the window's opening of its port to its close. */
    bool linkOpen = false;
};

#endif
