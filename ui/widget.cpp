#include "widget.h"

#include <QKeyEvent>
#include <QTimer>

#include "core_gate.h"
#include "text_forms.h"
#include "ui_widget.h"

Widget::Widget(QWidget *parent) : QWidget(parent), ui(new Ui::Widget)
{
    ui->setupUi(this);
    /* A caller's number comes from the module: show it as it is, never as markup. */
    ui->label->setTextFormat(Qt::PlainText);
    ui->toolButton->installEventFilter(this);
    ui->toolButton_2->installEventFilter(this);
    dtmfTimer = new QTimer(this);
    dtmfTimer->setInterval(DTMF_RETRY_MS);
    connect(dtmfTimer, &QTimer::timeout, this, &Widget::sendWaitingDtmf);
}

Widget::~Widget()
{
    delete ui;
}

void Widget::setLinkOpen(bool open)
{
    linkOpen = open;
    if (open)
        return;
    dtmfWaiting.clear();
    dtmfTimer->stop();
}

namespace {

/* A raised flag means pressed, held or running. A tone sent while one is up may land between
   a command of the task and its next step (the prompt of "AT+CMGS" and the message body),
   where the module takes it for that step. */
bool taskRaised()
{
    for (int task = 0; task < AT_TASK_COUNT; ++task)
        if (*at_task_flag[task] != 0)
            return true;
    return false;
}

} // namespace

/* A digit, "*" or "#". Outside a call the display takes no more keys once it holds a number as
   long as the dial command can carry; during a call every key still goes out as DTMF, unless
   the keys waiting for theirs fill the queue. */
void Widget::keyInput(const QString &key)
{
    const bool inCall = linkOpen && withCore([] { return call_active == 1; });
    if (!inCall && number.size() >= DIAL_MAX)
        return;
    if (inCall && dtmfWaiting.size() >= DTMF_QUEUE_MAX)
        return;
    number += key;
    ui->label->setText(number);
    if (inCall) {
        dtmfWaiting += key;
        sendWaitingDtmf();
    }
}

/* One key a command: the core refuses DTMF while any command waits. */
void Widget::sendWaitingDtmf()
{
    if (!dtmfWaiting.isEmpty()) {
        const QByteArray digit = textforms::eightBit(dtmfWaiting.left(1));
        withCore([&] {
            if (call_active != 1) {
                dtmfWaiting.clear();
            } else if (!taskRaised() && at_exchange_free()) {
                /* not while an entry the module may be in is being ended with ESC */
                call_send_dtmf(digit.constData());
                dtmfWaiting.remove(0, 1);
            }
        });
    }
    if (dtmfWaiting.isEmpty())
        dtmfTimer->stop();
    else if (!dtmfTimer->isActive())
        dtmfTimer->start();
}

void Widget::on_toolButton_15_clicked()
{
    keyInput(QStringLiteral("#"));
}
void Widget::on_toolButton_14_clicked()
{
    keyInput(QStringLiteral("*"));
}
void Widget::on_toolButton_16_clicked()
{
    keyInput(QStringLiteral("0"));
}
void Widget::on_toolButton_13_clicked()
{
    keyInput(QStringLiteral("9"));
}
void Widget::on_toolButton_12_clicked()
{
    keyInput(QStringLiteral("8"));
}
void Widget::on_toolButton_11_clicked()
{
    keyInput(QStringLiteral("7"));
}
void Widget::on_toolButton_10_clicked()
{
    keyInput(QStringLiteral("6"));
}
void Widget::on_toolButton_9_clicked()
{
    keyInput(QStringLiteral("5"));
}
void Widget::on_toolButton_8_clicked()
{
    keyInput(QStringLiteral("4"));
}
void Widget::on_toolButton_7_clicked()
{
    keyInput(QStringLiteral("3"));
}
void Widget::on_toolButton_6_clicked()
{
    keyInput(QStringLiteral("2"));
}
void Widget::on_toolButton_5_clicked()
{
    keyInput(QStringLiteral("1"));
}

/* Clear: the display shows nothing (not the prompt). */
void Widget::on_toolButton_4_clicked()
{
    ui->label->clear();
    number.clear();
}

void Widget::on_toolButton_3_clicked()
{
    if (linkOpen)
        withCore([] { call_hang_up(); });
}

void Widget::on_toolButton_2_clicked()
{
    if (linkOpen)
        withCore([] { call_answer(); });
}

/* Dial whatever the display shows, in its 8-bit form (a character above U+00FF becomes "?").
   A text longer than the dial command carries (a caller's number, or keys pressed during a
   call) is refused rather than cut, so that no wrong number is dialled. */
void Widget::on_toolButton_clicked()
{
    const QByteArray text = textforms::eightBit(ui->label->text());
    if (!linkOpen || text.size() > DIAL_MAX)
        return;
    withCore([&] { call_dial(text.constData()); });
}

void Widget::clipReceived(char *clipnr)
{
    ui->label->setText(textforms::fromEightBit(clipnr, int(qstrnlen(clipnr, CLIP_NUMBER_SIZE))));
}

/* Digits from the keyboard, as their buttons; "*" and "#" only by their buttons. */
void Widget::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        keyInput(QString(QChar('0' + (key - Qt::Key_0))));
        return;
    }
    QWidget::keyPressEvent(event);
}

/* On the dial and answer buttons a digit key must not reach the button: it is the keypad's. */
bool Widget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (keyEvent->key() >= Qt::Key_0 && keyEvent->key() <= Qt::Key_9) {
            keyPressEvent(keyEvent);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Widget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
