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
    connect(dtmfTimer, &QTimer::timeout, this, &Widget::sendWaiting);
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
    waiting.clear();
    dtmfTimer->stop();
}

int Widget::tonesWaiting() const
{
    int n = 0;
    for (const Press &p : waiting)
        n += p.kind == Press::Tone;
    return n;
}

/* A digit, "*" or "#". Outside a call the display takes no more keys once it holds a number as
   long as the dial command can carry; during a call every key still goes out as DTMF, unless
   the keys waiting for theirs fill the queue. */
void Widget::keyInput(const QString &key)
{
    const bool inCall = linkOpen && withCore([] { return call_active == 1; });
    if (!inCall && number.size() >= DIAL_MAX)
        return;
    if (inCall && tonesWaiting() >= DTMF_QUEUE_MAX)
        return;
    number += key;
    ui->label->setText(number);
    if (inCall) {
        waiting.append(Press{Press::Tone, textforms::eightBit(key), 0, 0});
        sendWaiting();
    }
}

/* A dial goes with the number of its latest press unless a call began since (a ringing, or a
   dial or an answer that got its "OK"); the call state that stood at the press does not hold it
   back. An answer or a hang-up goes only for the call it was pressed for, never for a later one;
   a hang-up also for the call that a dial or an answer waiting for its "OK" brings up. */
bool Widget::stillWanted(const Press &p)
{
    switch (p.kind) {
    case Press::Tone:
        return call_active == 1;
    case Press::Dial:
        return p.began == call_began;
    case Press::Answer:
        return p.ended == call_ended && call_ringing == 1;
    case Press::HangUp:
        return p.ended == call_ended && (call_active == 1 || call_ringing == 1 || call_coming());
    }
    return false;
}

/* The core refuses a call command while any command waits. A tone also waits for a task: one
   sent while a task is raised may land between a command of the task and its next step. Not
   while an entry the module may be in is being ended with ESC (at_exchange_free sends it). */
bool Widget::mayGo(const Press &p)
{
    if (p.kind == Press::Tone)
        for (int task = 0; task < AT_TASK_COUNT; ++task)
            if (*at_task_flag[task] != 0)
                return false;
    return at_exchange_free();
}

void Widget::sendPress(const Press &p)
{
    switch (p.kind) {
    case Press::Tone:
        call_send_dtmf(p.text.constData());
        break;
    case Press::Dial:
        call_dial(p.text.constData());
        break;
    case Press::Answer:
        call_answer();
        break;
    case Press::HangUp:
        call_hang_up();
        break;
    }
}

/* One press a command. */
void Widget::sendWaiting()
{
    withCore([&] {
        while (!waiting.isEmpty()) {
            if (!stillWanted(waiting.first())) {
                waiting.removeFirst();
                continue;
            }
            if (mayGo(waiting.first())) {
                sendPress(waiting.first());
                waiting.removeFirst();
            }
            break;
        }
    });
    if (waiting.isEmpty())
        dtmfTimer->stop();
    else if (!dtmfTimer->isActive())
        dtmfTimer->start();
}

/* A press made while nothing waits is tried at once, as the core takes it: a dial goes whatever
   the call state, an answer only while ringing, a hang-up only during a call or its ringing. A
   press the core would refuse for the call state is dropped (a hang-up not while a dial or an
   answer waits for its "OK"); one that finds the core busy waits. A hang-up first takes back
   every dial, answer and tone waiting: the user wants the call over, not placed, answered or
   keyed. A dial while one waits for its "OK" is dropped, so that a double press dials once. A
   press of a kind already waiting renews that one in its place. */
void Widget::callPress(Press::Kind kind, const QByteArray &text)
{
    if (!linkOpen)
        return;
    withCore([&] {
        if (kind == Press::HangUp)
            waiting.removeIf([](const Press &w) { return w.kind != Press::HangUp; });
        if (kind == Press::Dial && at_waiting == 1 && at_expect == EXPECT_DIAL)
            return;
        const Press p{kind, text, call_ended, call_began};
        if (!stillWanted(p))
            return;
        for (Press &w : waiting)
            if (w.kind == kind) {
                w = p;
                return;
            }
        if (!waiting.isEmpty() || !mayGo(p))
            waiting.append(p);
        else
            sendPress(p);
    });
    sendWaiting();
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
    callPress(Press::HangUp);
}

void Widget::on_toolButton_2_clicked()
{
    callPress(Press::Answer);
}

/* Dial whatever the display shows, in its 8-bit form (a character above U+00FF becomes "?").
   A text longer than the dial command carries (a caller's number, or keys pressed during a
   call) is refused rather than cut, so that no wrong number is dialled. */
void Widget::on_toolButton_clicked()
{
    const QByteArray text = textforms::eightBit(ui->label->text());
    if (text.size() > DIAL_MAX)
        return;
    callPress(Press::Dial, text);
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
