/* The keypad: keys, clear, dial, answer, hang up, DTMF during a call (also while a command
   waits or a task runs), keyboard digits, caller numbers, a language change and the port's
   close, checked by its display and by the lines the core wrote. */
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "at_engine.h"
#include "capture.h"
#include "widget.h"

class TestKeypad : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void script_data();
    void script();
    void dtmfWaitsForTheCommandBefore();
    void dtmfWaitsForTheEscOfAnOpenEntry();
    void dtmfQueueFullRefusesTheKey();
    void dtmfKeysDroppedWhenTheCallEnds();
    void dtmfHeldWhileATaskIsRaised_data();
    void dtmfHeldWhileATaskIsRaised();
    void dtmfKeysDroppedWhenThePortCloses();
    void callPressWaitsForTheExchange_data();
    void callPressWaitsForTheExchange();
    void hangUpAfterTheKeysTypedBehindAMessage();
    void callPressForACallThatEndedIsDropped();
    void callPressesOfAKindCountOnce();
    void callPressesAgainstTheModule_data();
    void callPressesAgainstTheModule();
};

namespace {

QLabel *display(const Widget &pad)
{
    return pad.findChild<QLabel *>("label");
}

/* Keys on their buttons, digits only. */
void press(const Widget &pad, const QString &digits)
{
    static const char *const buttons[] = {
        "toolButton_16", "toolButton_5",  "toolButton_6",  "toolButton_7",  "toolButton_8",
        "toolButton_9",  "toolButton_10", "toolButton_11", "toolButton_12", "toolButton_13"};
    for (const QChar d : digits)
        pad.findChild<QToolButton *>(buttons[d.digitValue()])->click();
}

QStringList writtenLines()
{
    QStringList lines;
    for (const std::string &block : capture::blocks())
        lines << QString::fromLatin1(block.data(), int(block.size()));
    return lines;
}

QStringList tones(const QString &digits)
{
    QStringList lines;
    for (const QChar d : digits)
        lines << QStringLiteral("AT+VTS=\"%1\"\r\n").arg(d);
    return lines;
}

const int WAIT_MS = 10000; /* generous bound for a key that must go out */
const int QUIET_MS = 100;  /* ten of the keypad's polls, for a key that must not */

/* The module answers the outstanding command; then the next waiting key goes. */
bool answerAndWaitForKey()
{
    const size_t before = capture::blocks().size();
    at_waiting = 0;
    return QTest::qWaitFor([&] { return capture::blocks().size() > before; }, WAIT_MS);
}

/* The module answers the last key's command; nothing more may go. */
void answerLast()
{
    at_waiting = 0;
    QTest::qWait(QUIET_MS);
}

/* A keypad whose window has its port open, during a call. */
struct CallPad
{
    Widget pad{nullptr};
    CallPad()
    {
        pad.setLinkOpen(true);
        call_active = 1;
    }
};

} // namespace

void TestKeypad::init()
{
    core_reset_for_test();
    capture::install();
}

static const char PROMPT[] = "按键输入电话号码！";

void TestKeypad::script_data()
{
    /* A script is a list of steps separated by blanks:
         1 ... 9 0 * #   the key's button
         kN              digit N on the keyboard, to the keypad
         K* K#           "*" or "#" on the keyboard
         fN gN           digit N on the keyboard while the dial (f) or answer (g) button has it
         C D A H         clear, dial, answer, hang up
         L               a language change
         c:TEXT          the window reports the caller's number TEXT
         + -             the call comes up (call_active 1) or ends
         r               the module reports "RING" (call_ringing 1)
         x o             the window's port closes or opens (open at the start)
       After each step the core is free again, as if the module had answered. */
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("written");
    const QString ones17(17, QLatin1Char('1'));
    const QString keys17 = QStringList(17, QStringLiteral("1")).join(QLatin1Char(' '));

    QTest::newRow("keys") << "1 2 3"
                          << "123" << QStringList{};
    QTest::newRow("star zero hash") << "* 0 #"
                                    << "*0#" << QStringList{};
    QTest::newRow("clear shows nothing") << "1 C"
                                         << "" << QStringList{};
    QTest::newRow("clear then key") << "1 2 C 5"
                                    << "5" << QStringList{};
    QTest::newRow("DTMF only during a call") << "1 2 + 5 - 6"
                                             << "1256" << QStringList{"AT+VTS=\"5\"\r\n"};
    QTest::newRow("dial passes the display") << "1 2 3 D"
                                             << "123" << QStringList{"ATD123;\r\n"};
    QTest::newRow("dial twice") << "4 D D"
                                << "4" << QStringList{"ATD4;\r\n", "ATD4;\r\n"};
    QTest::newRow("dial the prompt") << "D" << PROMPT << QStringList{"ATD?????????;\r\n"};
    QTest::newRow("dial after clear") << "C D"
                                      << "" << QStringList{"ATD;\r\n"};
    QTest::newRow("dial during a call") << "+ 9 D"
                                        << "9" << QStringList{"AT+VTS=\"9\"\r\n", "ATD9;\r\n"};
    QTest::newRow("keyboard digits") << "k7 k8 k0"
                                     << "780" << QStringList{};
    QTest::newRow("keyboard digits send DTMF") << "+ k3"
                                               << "3" << QStringList{"AT+VTS=\"3\"\r\n"};
    QTest::newRow("keyboard star and hash ignored") << "1 K* K#"
                                                    << "1" << QStringList{};
    QTest::newRow("digits on dial and answer buttons") << "f5 g6"
                                                       << "56" << QStringList{};
    QTest::newRow("answer a ringing call") << "r A" << PROMPT << QStringList{"ATA\r\n"};
    QTest::newRow("answer without ringing") << "A" << PROMPT << QStringList{};
    QTest::newRow("hang up a call") << "+ H" << PROMPT << QStringList{"ATH\r\n"};
    QTest::newRow("caller number shown") << "1 c:13800138000"
                                         << "13800138000" << QStringList{};
    QTest::newRow("key after caller number") << "1 c:13800138000 7"
                                             << "17" << QStringList{};
    QTest::newRow("dial a caller number") << "c:13800138000 D"
                                          << "13800138000" << QStringList{"ATD13800138000;\r\n"};
    QTest::newRow("language change") << "5 5 L" << PROMPT << QStringList{};
    QTest::newRow("language change keeps the keys") << "5 5 L 1"
                                                    << "551" << QStringList{};
    QTest::newRow("17 keys dial") << keys17 + " D" << ones17
                                  << QStringList{"ATD" + ones17 + ";\r\n"};
    QTest::newRow("18th key refused") << keys17 + " 2 k2" << ones17 << QStringList{};
    QTest::newRow("past 17 during a call DTMF goes on, dial refused")
        << keys17 + " + 2 - D" << ones17 + "2" << QStringList{"AT+VTS=\"2\"\r\n"};
    QTest::newRow("caller number too long to dial") << "c:1234567890123456789 D"
                                                    << "1234567890123456789" << QStringList{};
    QTest::newRow("port closed: keys shown, nothing reaches the core") << "+ r x 5 D A H k6"
                                                                       << "56" << QStringList{};
    QTest::newRow("port open again") << "x o + 5 D"
                                     << "5" << QStringList{"AT+VTS=\"5\"\r\n", "ATD5;\r\n"};
}

void TestKeypad::script()
{
    QFETCH(QString, steps);
    QFETCH(QString, display);
    QFETCH(QStringList, written);

    Widget pad(nullptr);
    pad.setLinkOpen(true);
    auto button = [&](const char *name) {
        auto *b = pad.findChild<QToolButton *>(QString::fromLatin1(name));
        if (b == nullptr)
            qFatal("no button %s", name);
        return b;
    };
    const QString keys = QStringLiteral("1234567890*#");
    const char *keyButtons[] = {"toolButton_5",  "toolButton_6",  "toolButton_7",  "toolButton_8",
                                "toolButton_9",  "toolButton_10", "toolButton_11", "toolButton_12",
                                "toolButton_13", "toolButton_16", "toolButton_14", "toolButton_15"};
    auto keyCode = [](QChar c) {
        return c == QLatin1Char('*')   ? Qt::Key_Asterisk
               : c == QLatin1Char('#') ? Qt::Key_NumberSign
                                       : Qt::Key(Qt::Key_0 + (c.unicode() - '0'));
    };

    QByteArray clip;
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar s = step[0];
        if (step.size() == 1 && keys.contains(s)) {
            button(keyButtons[keys.indexOf(s)])->click();
        } else if (s == QLatin1Char('k') || s == QLatin1Char('K')) {
            QTest::keyClick(&pad, keyCode(step[1]));
        } else if (s == QLatin1Char('f')) {
            QTest::keyClick(button("toolButton"), keyCode(step[1]));
        } else if (s == QLatin1Char('g')) {
            QTest::keyClick(button("toolButton_2"), keyCode(step[1]));
        } else if (step == QLatin1String("C")) {
            button("toolButton_4")->click();
        } else if (step == QLatin1String("D")) {
            button("toolButton")->click();
        } else if (step == QLatin1String("A")) {
            button("toolButton_2")->click();
        } else if (step == QLatin1String("H")) {
            button("toolButton_3")->click();
        } else if (step == QLatin1String("L")) {
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(&pad, &change);
        } else if (step.startsWith(QLatin1String("c:"))) {
            clip = step.mid(2).toLatin1();
            QMetaObject::invokeMethod(&pad, "clipReceived", Q_ARG(char *, clip.data()));
            clip.fill('x'); /* the keypad keeps no pointer to the core's buffer */
        } else if (s == QLatin1Char('+') || s == QLatin1Char('-')) {
            call_active = s == QLatin1Char('+');
        } else if (s == QLatin1Char('r')) {
            call_ringing = 1;
        } else if (s == QLatin1Char('x') || s == QLatin1Char('o')) {
            pad.setLinkOpen(s == QLatin1Char('o'));
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
        at_waiting = 0;
    }

    QCOMPARE(pad.findChild<QLabel *>("label")->text(), display);
    QStringList lines;
    for (const std::string &block : capture::blocks())
        lines << QString::fromLatin1(block.data(), int(block.size()));
    QCOMPARE(lines, written);
}

/* Keys typed while a command waits go out one by one, each after the answer to the one before,
   in the order typed; the display shows them at once. */
void TestKeypad::dtmfWaitsForTheCommandBefore()
{
    CallPad c;
    at_waiting = 1;
    press(c.pad, "123");
    QCOMPARE(display(c.pad)->text(), QStringLiteral("123"));
    QTest::qWait(QUIET_MS);
    QVERIFY(capture::blocks().empty());
    QVERIFY(answerAndWaitForKey());
    QCOMPARE(writtenLines(), tones("1"));
    QTest::qWait(QUIET_MS); /* "1" waits for its own answer now */
    QCOMPARE(writtenLines(), tones("1"));
    QVERIFY(answerAndWaitForKey());
    press(c.pad, "4");
    QVERIFY(answerAndWaitForKey());
    QVERIFY(answerAndWaitForKey());
    QCOMPARE(writtenLines(), tones("1234"));
    answerLast();
    QCOMPARE(writtenLines(), tones("1234"));
}

/* A key while a message's entry the module may be in is still open: ESC goes first, and the
   key goes once ESC's wait has ended, not into the entry. */
void TestKeypad::dtmfWaitsForTheEscOfAnOpenEntry()
{
    CallPad c;
    at_entry = AT_ENTRY_MESSAGE;
    press(c.pad, "7");
    QCOMPARE(writtenLines(), QStringList{QStringLiteral("\x1B")});
    QCOMPARE(int(at_expect), int(EXPECT_ESC));
    QTest::qWait(QUIET_MS);
    QCOMPARE(writtenLines(), QStringList{QStringLiteral("\x1B")});
    QVERIFY(answerAndWaitForKey());
    QCOMPARE(writtenLines(), QStringList{QStringLiteral("\x1B")} + tones("7"));
}

/* The queue holds 32 keys: one more is refused and not shown. */
void TestKeypad::dtmfQueueFullRefusesTheKey()
{
    CallPad c;
    at_waiting = 1;
    QString held;
    for (int i = 0; i < 32; ++i)
        held += QChar('0' + (i * 7) % 10);
    press(c.pad, held);
    press(c.pad, "9");
    QTest::keyClick(&c.pad, Qt::Key_9);
    QCOMPARE(display(c.pad)->text(), held);
    for (int i = 0; i < held.size(); ++i)
        QVERIFY(answerAndWaitForKey());
    answerLast();
    QCOMPARE(writtenLines(), tones(held));
    press(c.pad, "5");
    QCOMPARE(writtenLines(), tones(held) + tones("5"));
}

/* Keys still waiting when the call ends are not sent, in this call or a later one. */
void TestKeypad::dtmfKeysDroppedWhenTheCallEnds()
{
    CallPad c;
    at_waiting = 1;
    press(c.pad, "45");
    call_active = 0;
    at_waiting = 0;
    QTest::qWait(QUIET_MS);
    call_active = 1;
    QTest::qWait(QUIET_MS);
    QVERIFY(capture::blocks().empty());
    QCOMPARE(display(c.pad)->text(), QStringLiteral("45"));
    press(c.pad, "6");
    QCOMPARE(writtenLines(), tones("6"));
}

/* A raised task flag (pressed, held or running) holds the keys even while no command waits,
   as between a prompt and the step behind it; they go in order once it is down. */
void TestKeypad::dtmfHeldWhileATaskIsRaised_data()
{
    QTest::addColumn<int>("task");
    QTest::newRow("set-up") << 0;
    QTest::newRow("SMS send") << 1;
    QTest::newRow("GPRS connect") << 2;
    QTest::newRow("GPRS close") << 3;
    QTest::newRow("GPRS send") << 4;
}

void TestKeypad::dtmfHeldWhileATaskIsRaised()
{
    QFETCH(int, task);
    uint8_t *const flags[] = {&task_init, &task_sms_send, &task_gprs_connect, &task_gprs_close,
                              &task_gprs_send};
    CallPad c;
    *flags[task] = 1;
    press(c.pad, "12");
    QTest::qWait(QUIET_MS);
    QVERIFY(capture::blocks().empty());
    *flags[task] = 0;
    QVERIFY(QTest::qWaitFor([] { return !capture::blocks().empty(); }, WAIT_MS));
    QVERIFY(answerAndWaitForKey());
    answerLast();
    QCOMPARE(writtenLines(), tones("12"));
}

/* The port closes with keys waiting: they are dropped, and none goes on the next opening,
   also while the core is free and a call flag is still up there. */
void TestKeypad::dtmfKeysDroppedWhenThePortCloses()
{
    CallPad c;
    at_waiting = 1;
    press(c.pad, "789");
    c.pad.setLinkOpen(false);
    at_waiting = 0;
    QTest::qWait(QUIET_MS);
    c.pad.setLinkOpen(true);
    QTest::qWait(QUIET_MS);
    QVERIFY(capture::blocks().empty());
    QCOMPARE(display(c.pad)->text(), QStringLiteral("789"));
    press(c.pad, "1");
    QCOMPARE(writtenLines(), tones("1"));
}

/* ---- call presses against a module that does as it is asked ---- */

namespace {

void feedModule(const std::string &bytes)
{
    memcpy(at_rx_buf + *at_rx_fill, bytes.data(), bytes.size());
    *at_rx_fill += (int32_t)bytes.size();
    *at_rx_len += (uint32_t)bytes.size();
    at_scan(at_rx_buf, at_rx_len, at_rx_fill);
}

/* The module's answer to a block; after is the block written before it. */
std::string answerFor(const std::string &block, const std::string &before)
{
    auto starts = [&](const char *p) { return block.compare(0, strlen(p), p) == 0; };
    if (starts("AT+CMGS=") || starts("AT+CIPSEND="))
        return "\r\n> ";
    if (before.compare(0, 11, "AT+CIPSEND=") == 0)
        return "\r\nSEND OK\r\n";
    if (!block.empty() && block.back() == '\x1A')
        return "\r\n+CMGS: 7\r\n\r\nOK\r\n";
    if (starts("AT+CIPSTART="))
        return "\r\nCONNECT OK\r\n";
    if (starts("AT+CIPCLOSE"))
        return "\r\nCLOSE OK\r\n";
    if (starts("AT+CIPSHUT"))
        return "\r\nSHUT OK\r\n";
    if (starts("AT+CSCA?"))
        return "\r\n+CSCA: \"002B0031003200330034\",145\r\n\r\nOK\r\n";
    return "\r\nOK\r\n";
}

bool opensPrompt(const std::string &block)
{
    return block.compare(0, 8, "AT+CMGS=") == 0 || block.compare(0, 11, "AT+CIPSEND=") == 0;
}

/* The tasks a call press may meet, started as the window starts them. */
void startTask(int task)
{
    gprs_set_server("127.0.0.1", "3000");
    switch (task) {
    case 0:
        at_init_start();
        break;
    case 1:
        sms_cmgf = SMS_MODE_PDU;
        sms_send_start("12345", "a", 1, SMS_DCS_7BIT);
        break;
    case 2:
        sms_mode = sms_cmgf = SMS_MODE_TEXT;
        sms_text_coding = SMS_TEXT_GSM;
        sms_send_start("12345", "a", 1, SMS_DCS_7BIT);
        break;
    case 3:
        gprs_connect_start();
        break;
    case 4:
        gprs_close_start();
        break;
    default:
        gprs_send_start("a", 1);
    }
}

/* Runs the task to its end, each round the keypad's poll first and then a pass of the
   scheduler, answering every block once; press is made while block pressAt waits for its
   answer (waiting) or right behind that answer. Result every block written. */
std::vector<std::string> runTask(Widget &pad, int task, int pressAt, bool waiting,
                                 const std::function<void()> &press)
{
    startTask(task);
    const std::vector<std::string> &blocks = capture::blocks();
    size_t answered = 0;
    for (int round = 0, quiet = 0; round < 200 && quiet < 5; ++round) {
        QMetaObject::invokeMethod(&pad, "sendWaiting", Qt::DirectConnection);
        at_poll();
        if (press && waiting && blocks.size() == (size_t)pressAt + 1 &&
            answered == blocks.size() - 1) {
            press();
            waiting = false;
            pressAt = -1;
        }
        if (answered < blocks.size()) {
            const std::string before = answered > 0 ? blocks[answered - 1] : std::string();
            feedModule(answerFor(blocks[answered], before));
            if (press && !waiting && (int)answered == pressAt)
                press();
            answered++;
            quiet = 0;
        } else if (!any_task_raised() && at_waiting == 0) {
            quiet++;
        }
    }
    return blocks;
}

} // namespace

/* Dial, answer and hang-up pressed at every step of every task, while the step waits or right
   behind its answer: the call's line goes once, at the first moment no command is outstanding
   (behind the body where the step opens a prompt), and the task writes each of its steps once. */
void TestKeypad::callPressWaitsForTheExchange_data()
{
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("pressAt");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<int>("kind");
    const char *const tasks[] = {"set-up", "SMS", "Text SMS", "connect", "close", "GPRS send"};
    const int steps[] = {6, 3, 4, 6, 2, 2};
    const char *const kinds[] = {"dial", "answer", "hang up"};
    for (int task = 0; task < 6; ++task)
        for (int at = 0; at < steps[task]; ++at)
            for (bool waiting : {true, false})
                for (int kind = 0; kind < 3; ++kind)
                    QTest::addRow("%s %s step %d, %s", kinds[kind],
                                  waiting ? "while waits" : "behind", at, tasks[task])
                        << task << at << waiting << kind;
}

void TestKeypad::callPressWaitsForTheExchange()
{
    QFETCH(int, task);
    QFETCH(int, pressAt);
    QFETCH(bool, waiting);
    QFETCH(int, kind);
    const char *const buttons[] = {"toolButton", "toolButton_2", "toolButton_3"};
    const std::string lines[] = {"ATD5;\r\n", "ATA\r\n", "ATH\r\n"};
    auto callState = [kind] {
        call_ringing = kind == 1;
        call_active = kind == 2;
    };

    Widget pad(nullptr);
    pad.setLinkOpen(true);
    press(pad, "5");
    callState();
    const std::vector<std::string> alone = runTask(pad, task, -1, false, {});
    QVERIFY(!any_task_raised());
    QVERIFY((size_t)pressAt < alone.size());

    core_reset_for_test();
    callState();
    QToolButton *button = pad.findChild<QToolButton *>(buttons[kind]);
    std::vector<std::string> want = alone;
    const size_t after = (size_t)pressAt + (opensPrompt(alone[pressAt]) ? 2 : 1);
    want.insert(want.begin() + (long)after, lines[kind]);
    const std::vector<std::string> got =
        runTask(pad, task, pressAt, waiting, [button] { button->click(); });
    QVERIFY(!any_task_raised());
    auto join = [](const std::vector<std::string> &v) {
        QStringList l;
        for (const std::string &b : v)
            l << QString::fromLatin1(b.data(), int(b.size()));
        return l;
    };
    QCOMPARE(join(got), join(want));
}

/* During a call a message is pressed, and while the module holds its prompt the keys 7 and 8
   and hang-up are pressed. The body goes, then the hang-up, which took the tones back. */
void TestKeypad::hangUpAfterTheKeysTypedBehindAMessage()
{
    CallPad c;
    sms_cmgf = SMS_MODE_PDU;
    sms_send_start("12345", "a", 1, SMS_DCS_7BIT);
    at_poll();
    feedModule("\r\nOK\r\n");
    at_poll();
    feedModule("\r\n> ");
    press(c.pad, "78");
    c.pad.findChild<QToolButton *>("toolButton_3")->click();
    QTest::qWait(QUIET_MS);
    QCOMPARE(capture::blocks().size(), size_t(2));
    at_poll();
    QCOMPARE(capture::blocks().size(), size_t(3)); /* the body */
    feedModule("\r\n+CMGS: 7\r\n\r\nOK\r\n");
    at_poll(); /* the send ends */
    QVERIFY(answerAndWaitForKey());
    feedModule("\r\nOK\r\n");
    QTest::qWait(QUIET_MS);
    const QStringList lines = writtenLines();
    QCOMPARE(lines.mid(3), QStringList{QStringLiteral("ATH\r\n")});
    QCOMPARE(call_active, uint8_t(0));
}

/* A waiting answer or hang-up is for the call it was pressed for: once that ringing or call has
   ended it is dropped, and a later call is neither answered nor rejected. A waiting dial is
   dropped when a call rings or is up by its turn. The number dialled is the one shown at the
   press. */
void TestKeypad::callPressForACallThatEndedIsDropped()
{
    Widget pad(nullptr);
    pad.setLinkOpen(true);
    auto click = [&](const char *name) { pad.findChild<QToolButton *>(name)->click(); };

    at_waiting = 1;
    call_ringing = 1;
    click("toolButton_2"); /* answer */
    click("toolButton_3"); /* reject */
    feedModule("\r\nNO CARRIER\r\n");
    feedModule("\r\nRING\r\n");
    at_waiting = 0;
    QTest::qWait(QUIET_MS);
    QCOMPARE(writtenLines(), QStringList{});

    call_ringing = 0;
    call_active = 1;
    at_waiting = 1;
    click("toolButton_3");
    feedModule("\r\nNO CARRIER\r\n");
    call_active = 1; /* the next call is up */
    at_waiting = 0;
    QTest::qWait(QUIET_MS);
    QCOMPARE(writtenLines(), QStringList{});

    call_active = 0;
    press(pad, "123");
    at_waiting = 1;
    click("toolButton");
    press(pad, "45");
    feedModule("\r\nRING\r\n");
    at_waiting = 0;
    QTest::qWait(QUIET_MS);
    QCOMPARE(writtenLines(), QStringList{});

    call_ringing = 0;
    at_waiting = 1;
    click("toolButton");
    click("toolButton_4"); /* clear */
    press(pad, "9");
    QVERIFY(answerAndWaitForKey());
    QCOMPARE(writtenLines(), QStringList{QStringLiteral("ATD12345;\r\n")});
}

/* Presses of one kind while one waits count once; a close drops what waits. */
void TestKeypad::callPressesOfAKindCountOnce()
{
    CallPad c;
    at_waiting = 1;
    for (int i = 0; i < 3; ++i)
        c.pad.findChild<QToolButton *>("toolButton_3")->click();
    QVERIFY(answerAndWaitForKey());
    answerLast();
    QCOMPARE(writtenLines(), QStringList{QStringLiteral("ATH\r\n")});

    capture::blocks().clear();
    call_active = 1;
    at_waiting = 1;
    c.pad.findChild<QToolButton *>("toolButton_3")->click();
    c.pad.findChild<QToolButton *>("toolButton")->click();
    c.pad.setLinkOpen(false);
    c.pad.setLinkOpen(true);
    at_waiting = 0;
    QTest::qWait(QUIET_MS);
    QCOMPARE(writtenLines(), QStringList{});
}

/* Presses taken back, renewed and held against what the module says, each line of it through
   the scanner. A script is a list of steps separated by blanks:
     0 ... 9 C D A H  a key, clear, dial, answer, hang up
     busy             a command goes and waits for its "OK" ("AT+CSQ")
     sms poll         a PDU message is pressed; a pass of the scheduler
     <TEXT>           the module says TEXT ("<NO_CARRIER>" for "NO CARRIER"); "<A|B>" says
                      A and B in one read, so that the keypad looks only behind both
   After each step the keypad looks at its waiting presses once, as its timer would. */
void TestKeypad::callPressesAgainstTheModule_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("written");
    const QString csq = QStringLiteral("AT+CSQ\r\n");
    const QString atd5 = QStringLiteral("ATD5;\r\n");
    const QString ath = QStringLiteral("ATH\r\n");
    const QString cscs = QStringLiteral("AT+CSCS=\"UCS2\"\r\n");

    QTest::newRow("dial, then hang-up while busy: nothing goes")
        << "5 busy D H <OK>" << QStringList{csq};
    QTest::newRow("hang-up while the dial waits for its OK goes behind it")
        << "5 D H <OK>" << QStringList{atd5, ath};
    QTest::newRow("hang-up while the dial waits, then NO CARRIER: nothing goes")
        << "5 D H <NO_CARRIER>" << QStringList{atd5};
    QTest::newRow("key, then hang-up while a task's step waits: no tone")
        << "5 D <OK> sms poll 7 H <OK> <OK>" << QStringList{atd5, cscs, ath};
    QTest::newRow("key, then hang-up between a task's steps: no tone")
        << "5 D <OK> sms poll <OK> 7 H" << QStringList{atd5, cscs, ath};
    QTest::newRow("answer, then hang-up while ringing: no answer")
        << "<RING> busy A H <OK>" << QStringList{csq, ath};
    QTest::newRow("hang-up, dial, hang-up: the dial taken back")
        << "5 D <OK> busy H D H <OK> <OK>" << QStringList{atd5, csq, ath};
    QTest::newRow("hang-up, then dial during a call: the dial behind the hang-up's OK")
        << "5 D <OK> busy H D <OK> <OK>" << QStringList{atd5, csq, ath, atd5};
    QTest::newRow("a rejected call rings on: a dial pressed meanwhile goes")
        << "<RING> H <OK> 5 busy D <RING> <OK>" << QStringList{ath, csq, atd5};
    QTest::newRow("a dial that got BUSY: a dial pressed while busy goes")
        << "5 D <OK> <BUSY> busy D <OK>" << QStringList{atd5, csq, atd5};
    QTest::newRow("a call rings behind a waiting dial: dropped")
        << "5 busy D <RING> <OK>" << QStringList{csq};
    QTest::newRow("a call rang and ended behind a waiting dial: dropped")
        << "5 busy D <RING|NO_CARRIER> <OK>" << QStringList{csq};
    QTest::newRow("two dials with two numbers: the second number, once")
        << "1 busy D C 2 D <OK>" << QStringList{csq, QStringLiteral("ATD2;\r\n")};
    QTest::newRow("a double dial dials once") << "5 D D <NO_CARRIER>" << QStringList{atd5};
    QTest::newRow("a hang-up for a call that ended, then one for the call ringing now")
        << "5 D <OK> busy H <NO_CARRIER|RING> H <OK>" << QStringList{atd5, csq, ath};
}

void TestKeypad::callPressesAgainstTheModule()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, written);
    Widget pad(nullptr);
    pad.setLinkOpen(true);
    auto click = [&](const char *name) { pad.findChild<QToolButton *>(name)->click(); };
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step.size() == 1 && step[0].isDigit()) {
            press(pad, step);
        } else if (step.size() == 1 && QStringLiteral("CDAH").contains(step)) {
            const char *const buttons[] = {"toolButton_4", "toolButton", "toolButton_2",
                                           "toolButton_3"};
            click(buttons[QStringLiteral("CDAH").indexOf(step)]);
        } else if (step == QLatin1String("busy")) {
            QVERIFY(at_send_command("AT+CSQ\r\n", EXPECT_AT, 5));
        } else if (step == QLatin1String("sms")) {
            sms_cmgf = SMS_MODE_PDU;
            sms_send_start("12345", "a", 1, SMS_DCS_7BIT);
        } else if (step == QLatin1String("poll")) {
            at_poll();
        } else if (step.startsWith(QLatin1Char('<')) && step.endsWith(QLatin1Char('>'))) {
            std::string read;
            for (QString line : step.mid(1, step.size() - 2).split(QLatin1Char('|')))
                read += "\r\n" + line.replace(QLatin1Char('_'), QLatin1Char(' ')).toStdString() +
                        "\r\n";
            feedModule(read);
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
        QMetaObject::invokeMethod(&pad, "sendWaiting", Qt::DirectConnection);
    }
    QCOMPARE(writtenLines(), written);
}

QTEST_MAIN(TestKeypad)
#include "test_keypad.moc"
