/*
 * The keypad on the phone tab: a display and sixteen buttons to dial, answer, hang up, clear
 * and key in digits, "*" and "#". During a call each key also goes out as DTMF; a key typed
 * while a command waits or a task runs goes out after it, in the order typed. Nothing reaches
 * the core from the keypad while the window's port is closed.
 */
#ifndef WIDGET_H
#define WIDGET_H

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
    /* How often waiting keys look whether the core is free again. */
    static constexpr int DTMF_RETRY_MS = 10;

    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    /* The window's port opened or closed. Closed, the keys still waiting are dropped, and
       neither keys nor buttons reach the core until it is open again. Closed at first. */
    void setLinkOpen(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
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
    void keyInput(const QString &key);
    /* Sends the first waiting key when no command is outstanding and no task is raised;
       drops them all once the call has ended. */
    void sendWaitingDtmf();

    Ui::Widget *ui;
    /* The keys collected so far, in the order pressed; emptied only by clear. */
    QString number;
    /* Keys typed during the call that have not gone out yet, first typed first. */
    QString dtmfWaiting;
    QTimer *dtmfTimer;
    /* From the window's opening of its port to its close. */
    bool linkOpen = false;
};

#endif
