/* The tabs end to end: the real window and worker thread against the simulated module. An
   SMS typed in the SMS tab reaches the module with the right length line and, read back by
   the tests' own reader, with the number and text typed, also after the port was closed and
   opened again; a delivered one shows in the receive boxes; a GPRS payload and a console line
   go out as typed; DTMF keys reach the module in the order typed; a lost port is told. Every
   message box is closed by the test. */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "capture.h"
#include "serial_port.h"
#include "sms_reader.h"
#include "tabs_rig.h"
#include "text_forms.h"

namespace {

/* The octets of a PDU body behind its service-centre part. */
int tpduOctets(const std::string &body)
{
    const int sca = std::stoi(body.substr(0, 2), nullptr, 16);
    return int(body.size()) / 2 - 1 - sca;
}

} // namespace

class TestTabsE2e : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void smsSend_data();
    void smsSend();
    void readerReadsRealUnits_data();
    void readerReadsRealUnits();
    void smsArrivesAsTyped_data();
    void smsArrivesAsTyped();
    void smsDeliveredShows();
    void smsDelivered7BitShows();
    void dtmfKeysReachTheModuleInOrder();
    void dtmfKeysWaitingAtACloseEndWithIt();
    void dtmfKeyWaitsForTheTaskUnderWay_data();
    void dtmfKeyWaitsForTheTaskUnderWay();
    void hangUpTakesBackTheKeysBehindTheMessage();
    void dialAndHangUpBehindAMessageTakeEachOtherBack();
    void closeWhileTheWorkerAndTheKeypadWrite();
    void lostPortIsTold();
    void anEntryLeftOpenIsEndedWithEsc_data();
    void anEntryLeftOpenIsEndedWithEsc();
    void aPayloadDueAtTheCloseGoesBeforeThePort();
    void gprsConnectAndClose_data();
    void gprsConnectAndClose();
    void gprsSendAndConsole();
    void gprsFramesReachTheBoxWhole();
    void gprsFramesInQuickSuccessionAllShow();
};

void TestTabsE2e::init()
{
    AtLock lock;
    core_reset_for_test();
}

void TestTabsE2e::smsSend_data()
{
    /* controls clicked and the message format the set-up they raise sends again; the text;
       the message's own lines; the end of its body. A PDU body is also checked by its length
       against the AT+CMGS line. */
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("bodyEnd");
    QTest::newRow("PDU UCS2") << QStringList{} << QStringList{} << "AB"
                              << QStringList{"AT+CSCS=\"UCS2\"", "AT+CMGS=19"}
                              << "0008000400410042";
    QTest::newRow("PDU hex 8-bit") << QStringList{"checkBox__Hex"} << QStringList{"AT+CMGF=0"}
                                   << "0a 1b" << QStringList{"AT+CSCS=\"UCS2\"", "AT+CMGS=17"}
                                   << "00040002"
                                      "0A1B";
    QTest::newRow("Text 8-bit") << QStringList{"radioButton_Text"}
                                << QStringList{"AT+CMGF=1", "AT+CSDH=1"} << "hi"
                                << QStringList{"AT+CSCS=\"GSM\"", "AT+CSMP=17,167,0,240",
                                               "AT+CMGS=\"+8613800138000\""}
                                << "hi";
}

void TestTabsE2e::smsSend()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, format);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QString, bodyEnd);
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    const size_t before = rig.sim.commands().size();
    for (const QString &name : clicks)
        rig.w->findChild<QAbstractButton *>(name)->click();
    if (!format.isEmpty()) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::vector<std::string> c = rig.commandsFrom(before);
                return rig.idle() && !c.empty() && c.back() == "AT+CSCA?";
            },
            kSetUpMs));
        std::vector<std::string> setUp{"AT+CSCS=\"UCS2\"", "AT+CNMI=2,2,0,1"};
        for (const QString &line : format)
            setUp.push_back(line.toStdString());
        setUp.insert(setUp.end(), {"AT+CLIP=1", "AT+CSCA?"});
        QVERIFY(rig.commandsFrom(before) == setUp);
    }
    const size_t from = rig.sim.commands().size();
    rig.child<QLineEdit>("lineEdit")->setText("13800138000");
    rig.child<QPlainTextEdit>("sendinfoEdit")->setPlainText(text);
    rig.child<QPushButton>("messageButton")->click();
    QVERIFY(QTest::qWaitFor(
        [&] { return rig.idle() && rig.commandsFrom(from).size() >= size_t(lines.size() + 1); },
        kSetUpMs));

    std::vector<std::string> got = rig.commandsFrom(from);
    const std::string body = got.back(); /* the unit up to its Ctrl-Z */
    got.pop_back();
    QStringList gotLines;
    for (const std::string &c : got)
        gotLines << QString::fromStdString(c);
    QCOMPARE(gotLines, lines);
    QVERIFY2(QString::fromStdString(body).endsWith(bodyEnd), body.c_str());
    if (!lines.last().contains(QLatin1Char('"')))
        QCOMPARE(QStringLiteral("AT+CMGS=%1").arg(tpduOctets(body)), lines.last());
    QCOMPARE(rig.boxes.shown.size(), 1); /* the open box alone */
}

/* The reader itself, on units of other SMS codecs' test suites. */
void TestTabsE2e::readerReadsRealUnits_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("dcs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("7-bit, relative validity") << "0011000B916407281553F80000AA0AE8329BFD4697D9EC37"
                                              << "46708251358" << 0 << "hellohello" << QByteArray();
    QTest::newRow("7-bit, Latin letters and @")
        << "0001000B914356143254F6000009C2AD341104EDFB00"
        << "34654123456" << 0 << QString::fromUtf8("BÄRÇA äñ@") << QByteArray();
    QTest::newRow("7-bit, Greek")
        << "07919130079229F011000B915155551532F400000036C834888E2ECBCB2E978B5A2F8362373A1AA40CBB41"
           "32584C0682D57433982B8603C1DB20D4B1495DC552200804028100"
        << "15555551234" << 0
        << QString::fromUtf8("Hi there...Tue 17th Jan 2012 05:30.18 pm (GMT+1) ΔΔΔΔΔ")
        << QByteArray();
    QTest::newRow("UCS2") << "07914400000000F01100099121436587F90008F40A4E16754C60A8597DFF01"
                          << "123456789" << 8 << QString::fromUtf8("世界您好！") << QByteArray();
    QTest::newRow("8-bit") << "07914400000000F001000B811000000000F000040B48692074686572652E2E2E"
                           << "01000000000" << 4 << QString() << QByteArray("Hi there...");
}

void TestTabsE2e::readerReadsRealUnits()
{
    QFETCH(QString, unit);
    QFETCH(QString, number);
    QFETCH(int, dcs);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);
    const ReadMessage m = readSubmitUnit(unit.toStdString());
    QCOMPARE(m.error, QString());
    QCOMPARE(m.number, number);
    QCOMPARE(m.dcs, dcs);
    QCOMPARE(m.text, text);
    if (!data.isEmpty())
        QCOMPARE(m.data, data);
}

void TestTabsE2e::smsArrivesAsTyped_data()
{
    /* controls clicked; the text typed; what the module reads: the coding (-1 in Text mode),
       the text, or for 8-bit data its bytes */
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("dcs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");
    const QString septets160 = QString(158, QLatin1Char('x')) + QChar(0x20AC);
    QTest::newRow("PDU 7bit") << QStringList{"radioButton_7bit"}
                              << QString::fromUtf8("Hi _$[é]~{€|") << 0
                              << QString::fromUtf8("Hi _$[é]~{€|") << QByteArray();
    QTest::newRow("PDU 7bit @") << QStringList{"radioButton_7bit"} << QString::fromUtf8("@_$€[")
                                << 0 << QString::fromUtf8("@_$€[") << QByteArray();
    QTest::newRow("PDU 7bit 160 septets")
        << QStringList{"radioButton_7bit"} << septets160 << 0 << septets160 << QByteArray();
    QTest::newRow("PDU UCS2") << QStringList{} << QString::fromUtf8("你好，世界") << 8
                              << QString::fromUtf8("你好，世界") << QByteArray();
    QTest::newRow("PDU hex 8-bit") << QStringList{"checkBox__Hex"} << "0a 1b ff" << 4 << QString()
                                   << QByteArray("\x0a\x1b\xff");
    QTest::newRow("Text 8Bit") << QStringList{"radioButton_Text"} << "Hello" << -1 << "Hello"
                               << QByteArray();
    QTest::newRow("Text UCS2") << QStringList{"radioButton_Text", "radioButton_UCS2"}
                               << QString::fromUtf8("你好") << -1 << QString::fromUtf8("你好")
                               << QByteArray();
}

/* Sent once after the controls were clicked, and once more after the port was closed and
   opened again, which runs the module set-up anew. */
void TestTabsE2e::smsArrivesAsTyped()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, typed);
    QFETCH(int, dcs);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    for (const QString &name : clicks)
        rig.w->findChild<QAbstractButton *>(name)->click();
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kSetUpMs));
    for (int round = 0; round < 2; ++round) {
        const char *when = round == 0 ? "after the clicks" : "after a reopen";
        if (round == 1)
            QVERIFY(rig.reopenUntilSetUp());
        QVERIFY2(rig.sendSms("13800138000", typed), when);
        const ReadMessage m = readLastMessage(rig.sim.commands());
        QVERIFY2(
            m.error.isEmpty() && m.text == text && m.dcs == dcs,
            qPrintable(
                QStringLiteral("%1: %2 \"%3\" coding %4").arg(when, m.error, m.text).arg(m.dcs)));
        /* the same international number in either mode: the unit says so by its type, the
           Text-mode line by its "+" */
        QCOMPARE(m.number, QString::fromLatin1(dcs < 0 ? "+8613800138000" : "8613800138000"));
        if (!data.isEmpty())
            QCOMPARE(m.data, data);
    }
}

void TestTabsE2e::smsDeliveredShows()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    /* from 13912345678, UCS2 "你好" */
    rig.sim.sendCmtPdu("0891683108200505F0040B813119325476F80008621215183012000"
                       "4"
                       "4F60597D");
    const QString header = QStringLiteral("13912345678 26/21/51,81:03:21+00\n");
    auto *box = rig.child<QPlainTextEdit>("recinfoEdit");
    QTRY_COMPARE_WITH_TIMEOUT(box->toPlainText(), header + QString::fromUtf8("你好"), kSetUpMs);
    QCOMPARE(rig.child<QLineEdit>("lineEdit_2")->text(), QStringLiteral("13912345678"));

    rig.child<QCheckBox>("checkBox__Hex")->setChecked(true);
    rig.sim.sendCmtPdu("0891683108200505F0040B813119325476F80008621215183012000"
                       "2"
                       "0041");
    QTRY_COMPARE_WITH_TIMEOUT(box->toPlainText(),
                              header + QString::fromUtf8("你好\n") + header + "0041", kSetUpMs);
}

/* A delivered 7-bit message shows through the alphabet; in hex its septet values. */
void TestTabsE2e::smsDelivered7BitShows()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    const QByteArray septets = QByteArray::fromHex("0011021b651b3c");
    const std::string unit = "0891683108200505F0040B813119325476F80000621215183012000" +
                             std::string("7") + packSeptetsHex(septets);
    rig.sim.sendCmtPdu(unit);
    const QString header = QStringLiteral("13912345678 26/21/51,81:03:21+00\n");
    auto *box = rig.child<QPlainTextEdit>("recinfoEdit");
    QTRY_COMPARE_WITH_TIMEOUT(box->toPlainText(), header + QString::fromUtf8("@_$€["), kSetUpMs);
    QCOMPARE(rig.child<QLineEdit>("lineEdit_2")->text(), QStringLiteral("13912345678"));

    rig.child<QCheckBox>("checkBox__Hex")->setChecked(true);
    rig.sim.sendCmtPdu(unit);
    QTRY_COMPARE_WITH_TIMEOUT(box->toPlainText(),
                              header + QString::fromUtf8("@_$€[\n") + header + "0011021B651B3C",
                              kSetUpMs);
}

/* During a call, keys typed 30 ms apart while the module takes 400 ms to play each tone: every
   one reaches it, in order. */
void TestTabsE2e::dtmfKeysReachTheModuleInOrder()
{
    Rig rig;
    QVERIFY(rig.started);
    rig.slowTones(400);
    QVERIFY(rig.openUntilSetUp());
    QVERIFY(rig.dialUntilCall());
    QCOMPARE(rig.sim.commands().back(), std::string("ATD10086;"));

    const size_t from = rig.sim.commands().size();
    const char typed[] = "12345678900987654321";
    std::vector<std::string> tones;
    for (const char *d = typed; *d != '\0'; ++d) {
        rig.press(std::string(1, *d).c_str());
        tones.push_back(std::string("AT+VTS=\"") + *d + "\"");
        QTest::qWait(30);
    }
    QCOMPARE(rig.padDisplay(), QStringLiteral("10086") + typed);
    QVERIFY(QTest::qWaitFor(
        [&] { return rig.commandsFrom(from).size() >= tones.size() && rig.idle(); }, kSetUpMs));
    QTest::qWait(kQuietMs); /* nothing more comes */
    QCOMPARE(rig.commandsFrom(from), tones);
}

/* Closed while keys wait for their tones: the next opening runs its set-up at once, and keys
   typed on the new line are no tones, since the call ended with the old one. */
void TestTabsE2e::dtmfKeysWaitingAtACloseEndWithIt()
{
    Rig rig;
    QVERIFY(rig.started);
    rig.slowTones(400);
    QVERIFY(rig.openUntilSetUp());
    QVERIFY(rig.dialUntilCall());
    const size_t from = rig.sim.receivedSize();
    rig.press("123");
    QVERIFY(rig.received("AT+VTS=\"1\"\r\n", from));
    rig.child<QPushButton>("closeButton")->click();
    QTest::qWait(kQuietMs); /* the keypad's poll runs while closed */
    rig.sim.discardUnread();
    {
        AtLock lock;
        QCOMPARE(int(call_active), 0);
        QCOMPARE(int(call_ringing), 0);
        QCOMPARE(int(at_waiting), 0);
    }

    const size_t before = rig.sim.commands().size();
    rig.child<QPushButton>("openButton")->click();
    QVERIFY(rig.setUpRanFrom(before));
    rig.press("5");
    QTest::qWait(kQuietMs);
    QCOMPARE(rig.commandsFrom(before), kSetUp);
    QVERIFY(rig.padDisplay().endsWith(QLatin1Char('5')));
}

/* A key typed while a task runs (here while its command waits for the module's prompt) goes
   out behind the task, never between the prompt and what the task sends next. */
void TestTabsE2e::dtmfKeyWaitsForTheTaskUnderWay_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<bool>("echo"); /* the module echoes what it reads */
    for (const bool echo : {false, true}) {
        const char *with = echo ? ", echo on" : "";
        QTest::addRow("SMS send%s", with) << "sms" << echo;
        QTest::addRow("GPRS send%s", with) << "gprs" << echo;
        QTest::addRow("set-up%s", with) << "setup" << echo;
    }
}

void TestTabsE2e::dtmfKeyWaitsForTheTaskUnderWay()
{
    QFETCH(QString, task);
    QFETCH(bool, echo);
    Rig rig;
    QVERIFY(rig.started);
    rig.sim.setEcho(echo);
    const int pauseMs = 300;
    auto slowRule = [&](const char *prefix, const char *prompt, SimThen then,
                        const std::vector<std::string> &after) {
        rig.sim.setRule({prefix, {"", prompt}, then, after, pauseMs});
    };
    std::vector<std::string> want;
    std::string awaited; /* what the module has received when the key is pressed */
    size_t from = 0;
    if (task == "setup") {
        rig.sim.setRule({"AT+CNMI=", {"", SimModule::line("OK")}, SimThen::Nothing, {}, pauseMs});
        rig.child<QComboBox>("portNameComboBox")
            ->setEditText(QString::fromStdString(rig.sim.slavePath()));
        rig.child<QPushButton>("openButton")->click();
        QVERIFY(rig.received("AT+CNMI="));
        AtLock lock;
        call_active = 1; /* a call that came up while the set-up ran */
        want = kSetUp;
    } else {
        QVERIFY(rig.openUntilSetUp());
        QVERIFY(rig.dialUntilCall());
        from = rig.sim.commands().size();
        const size_t fromByte = rig.sim.receivedSize();
        if (task == "sms") {
            slowRule("AT+CMGS=", "\r\n> ", SimThen::SmsBody,
                     {SimModule::line("+CMGS: 1"), SimModule::line("OK")});
            rig.child<QLineEdit>("lineEdit")->setText("13800138000");
            rig.child<QPlainTextEdit>("sendinfoEdit")->setPlainText("AB");
            rig.child<QPushButton>("messageButton")->click();
            QVERIFY(rig.received("AT+CMGS=", fromByte));
            want = {"AT+CSCS=\"UCS2\"", "AT+CMGS=19", "0008000400410042"};
        } else {
            slowRule("AT+CIPSEND", "> ", SimThen::Payload, {SimModule::line("SEND OK")});
            rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Send")->setPlainText("AB");
            rig.child<QPushButton>("pushButton_GPRS_Send")->click();
            QVERIFY(rig.received("AT+CIPSEND=", fromByte));
            want = {"AT+CIPSEND=4", std::string("\0A\0B", 4)};
        }
    }
    rig.press("1");
    want.push_back("AT+VTS=\"1\"");
    QVERIFY(QTest::qWaitFor(
        [&] { return rig.commandsFrom(from).size() >= want.size() && rig.idle(); }, kSetUpMs));
    QTest::qWait(kQuietMs);
    std::vector<std::string> got = rig.commandsFrom(from);
    if (task == "sms" && got.size() == want.size() && got[2].size() >= want[2].size())
        got[2] = got[2].substr(got[2].size() - want[2].size()); /* the body's tail: its text */
    QCOMPARE(got, want);
}

namespace {

/* Sends "AB" to 13800138000 against a module that holds its prompt 300 ms, until the module
   has the AT+CMGS= line. */
bool sendWithAHeldPrompt(Rig &rig)
{
    const size_t fromByte = rig.sim.receivedSize();
    rig.sim.setRule({"AT+CMGS=",
                     {"", "\r\n> "},
                     SimThen::SmsBody,
                     {SimModule::line("+CMGS: 1"), SimModule::line("OK")},
                     300});
    rig.child<QLineEdit>("lineEdit")->setText("13800138000");
    rig.child<QPlainTextEdit>("sendinfoEdit")->setPlainText("AB");
    rig.child<QPushButton>("messageButton")->click();
    return rig.received("AT+CMGS=", fromByte);
}

/* The module's units from `from` on once it has `count` of them, the core is idle and nothing
   more came for a while; the message body shortened to its text. */
std::vector<std::string> unitsWhenIdle(Rig &rig, size_t from, size_t count)
{
    /* a wait that runs out shows in what the caller compares */
    static_cast<void>(QTest::qWaitFor(
        [&] { return rig.commandsFrom(from).size() >= count && rig.idle(); }, kSetUpMs));
    QTest::qWait(kQuietMs);
    std::vector<std::string> got = rig.commandsFrom(from);
    const std::string text = "0008000400410042";
    if (got.size() >= 3 && got[2].size() >= text.size())
        got[2] = got[2].substr(got[2].size() - text.size());
    return got;
}

} // namespace

/* During a call a message is sent; while the module holds its prompt the keys 7 and 8 and the
   hang-up button are pressed: the body goes, then the hang-up, which took the tones back, and
   the call ends. */
void TestTabsE2e::hangUpTakesBackTheKeysBehindTheMessage()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    QVERIFY(rig.dialUntilCall());
    const size_t from = rig.sim.commands().size();
    QVERIFY(sendWithAHeldPrompt(rig));
    rig.press("78");
    rig.pad()->findChild<QToolButton *>("toolButton_3")->click();
    const std::vector<std::string> want = {"AT+CSCS=\"UCS2\"", "AT+CMGS=19", "0008000400410042",
                                           "ATH"};
    QCOMPARE(unitsWhenIdle(rig, from, want.size()), want);
    AtLock lock;
    QCOMPARE(int(call_active), 0);
}

/* No call: while a message's prompt is held, a number is dialled and the dial then hung up. The
   hang-up takes the waiting dial back and has no call to end: the message goes once and
   neither line is written. */
void TestTabsE2e::dialAndHangUpBehindAMessageTakeEachOtherBack()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    const size_t from = rig.sim.commands().size();
    QVERIFY(sendWithAHeldPrompt(rig));
    rig.pad()->findChild<QToolButton *>("toolButton_4")->click();
    rig.press("10086");
    rig.pad()->findChild<QToolButton *>("toolButton")->click();
    rig.pad()->findChild<QToolButton *>("toolButton_3")->click();
    const std::vector<std::string> want = {"AT+CSCS=\"UCS2\"", "AT+CMGS=19", "0008000400410042"};
    QCOMPARE(unitsWhenIdle(rig, from, want.size()), want);
    AtLock lock;
    QCOMPARE(int(call_active), 0);
}

/* Closes at moments spread over what the keypad and the worker write (the tones of a call,
   answered at once, then a GPRS connect's steps, which hold the keys still waiting), then
   opens again: under the sanitizers no write reaches a deleted port, and every opening runs
   its whole set-up. */
void TestTabsE2e::closeWhileTheWorkerAndTheKeypadWrite()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    for (int round = 0; round < 10; ++round) {
        const QString name = QStringLiteral("round %1").arg(round);
        QVERIFY2(rig.dialUntilCall(), qPrintable(name));
        rig.press("1234567890");
        rig.child<QPushButton>("pushButton_Connect")->click();
        QTest::qWait(round * 47);
        rig.child<QPushButton>("closeButton")->click();
        QVERIFY(rig.quiet());
        rig.sim.discardUnread();
        const size_t before = rig.sim.commands().size();
        rig.child<QPushButton>("openButton")->click();
        QVERIFY2(rig.setUpRanFrom(before), qPrintable(name));
        QCOMPARE(rig.commandsFrom(before), kSetUp);
    }
}

void TestTabsE2e::anEntryLeftOpenIsEndedWithEsc_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("the prompt never comes") << false;
    QTest::newRow("the port is closed while it waits") << true;
}

/* A module that takes "AT+CMGS=" into entry but sends no prompt: whether its wait times out or
   the port is closed meanwhile, ESC ends the entry before anything else goes, so the connect
   pressed meanwhile, and the next opening's set-up, reach the module as commands. */
void TestTabsE2e::anEntryLeftOpenIsEndedWithEsc()
{
    QFETCH(bool, close);
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    rig.sim.setRule({"AT+CMGS=", {}, SimThen::SmsBody, {}, 0});
    const size_t from = rig.sim.commands().size();
    rig.child<QLineEdit>("lineEdit")->setText("13800138000");
    rig.child<QPlainTextEdit>("sendinfoEdit")->setPlainText("hi");
    rig.child<QPushButton>("messageButton")->click();
    QVERIFY(rig.received("AT+CMGS="));
    rig.child<QPushButton>("pushButton_Connect")->click();
    if (close) {
        rig.child<QPushButton>("closeButton")->click();
        QVERIFY(rig.received("\x1B"));
        const size_t before = rig.sim.commands().size();
        rig.child<QPushButton>("openButton")->click();
        QVERIFY(rig.setUpRanFrom(before));
        QCOMPARE(rig.commandsFrom(before), kSetUp);
    } else {
        QVERIFY(Rig::taskEnded(task_gprs_connect));
    }
    const std::vector<std::string> units = rig.commandsFrom(from);
    QVERIFY(units.size() >= 4);
    QCOMPARE(QString::fromStdString(units[1]), QStringLiteral("AT+CMGS=19"));
    QCOMPARE(units[2], std::string("\x1B")); /* the entry ended unsent, nothing in it */
    QCOMPARE(QString::fromStdString(units[3]),
             close ? QStringLiteral("AT") : QStringLiteral("AT+CGCLASS=\"B\""));
}

/* A payload's entry ends by itself once its bytes are in: a close while the payload is due
   writes it before the port goes, and nothing of the next opening lands in it. */
void TestTabsE2e::aPayloadDueAtTheCloseGoesBeforeThePort()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    rig.sim.setRule({"AT+CIPSEND", {}, SimThen::Payload, {SimModule::line("SEND OK")}, 0});
    const size_t from = rig.sim.commands().size();
    rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Send")->setPlainText("A");
    rig.child<QPushButton>("pushButton_GPRS_Send")->click();
    QVERIFY(rig.received("AT+CIPSEND=2\r"));
    rig.child<QPushButton>("closeButton")->click();
    QVERIFY(rig.unitsCame(from + 2)); /* the payload written at the close */
    const size_t before = rig.sim.commands().size();
    rig.child<QPushButton>("openButton")->click();
    QVERIFY(rig.setUpRanFrom(before));
    const std::vector<std::string> units = rig.commandsFrom(from);
    QVERIFY(units.size() >= 2);
    QCOMPARE(QString::fromStdString(units[0]), QStringLiteral("AT+CIPSEND=2"));
    QCOMPARE(QByteArray::fromStdString(units[1]), QByteArray("\0A", 2));
    QCOMPARE(rig.commandsFrom(before), kSetUp);
}

/* The module's end goes away: the window closes the port and says so once, naming the port. */
void TestTabsE2e::lostPortIsTold()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    QCOMPARE(rig.boxes.shown.size(), 1);
    rig.sim.closeEnd();
    QTRY_COMPARE_WITH_TIMEOUT(rig.boxes.shown.size(), 2, kSetUpMs);
    const ShownBox lost = rig.boxes.shown.last();
    QCOMPARE(lost.icon, QMessageBox::Information);
    QCOMPARE(lost.title, QStringLiteral("串口断开"));
    QCOMPARE(lost.text,
             QStringLiteral("串口%1已断开！").arg(QString::fromStdString(rig.sim.slavePath())));
    QVERIFY(rig.child<QPushButton>("openButton")->isEnabled());
    QVERIFY(!rig.child<QPushButton>("closeButton")->isEnabled());
    QVERIFY(rig.w->serialPort == nullptr);
    QTest::qWait(300);
    QCOMPARE(rig.boxes.shown.size(), 2);
}

/* The typed host and port and the chosen protocol reach the module's AT+CIPSTART line, with
   echo off and on. */
void TestTabsE2e::gprsConnectAndClose_data()
{
    QTest::addColumn<bool>("echo"); /* the module echoes what it reads */
    QTest::newRow("echo off") << false;
    QTest::newRow("echo on") << true;
}

void TestTabsE2e::gprsConnectAndClose()
{
    QFETCH(bool, echo);
    Rig rig;
    QVERIFY(rig.started);
    rig.sim.setEcho(echo);
    QVERIFY(rig.openUntilSetUp());
    const size_t from = rig.sim.commands().size();
    auto *host = rig.child<QWidget>("groupBox_11")->findChild<QComboBox *>("comboBox_IP");
    host->setEditText("127.0.0.1");
    rig.child<QWidget>("groupBox_11")->findChild<QLineEdit *>("lineEdit_Port")->setText("5000");
    rig.child<QComboBox>("comboBox_Mod")->setCurrentIndex(1);
    rig.child<QPushButton>("pushButton_Connect")->click();
    QVERIFY(Rig::taskEnded(task_gprs_connect));
    rig.child<QPushButton>("pushButton_Break")->click();
    QVERIFY(Rig::taskEnded(task_gprs_close));
    const std::vector<std::string> expected = {"AT+CGCLASS=\"B\"",
                                               "AT+CGDCONT=1,\"IP\",\"CMNET\"",
                                               "AT+CIPHEAD=1",
                                               "AT+CGATT=1",
                                               "AT+CIPCSGP=1,\"CMNET\"",
                                               "AT+CIPSTART=\"UDP\",\"127.0.0.1\",\"5000\"",
                                               "AT+CIPCLOSE",
                                               "AT+CIPSHUT"};
    QCOMPARE(rig.commandsFrom(from), expected);
}

/* The payload as pairs behind its length line; the console line is written as typed, and a
   block the module reports shows in the GPRS receive box. */
void TestTabsE2e::gprsSendAndConsole()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    const size_t from = rig.sim.receivedSize();
    rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Send")->setPlainText("AB");
    rig.child<QPushButton>("pushButton_GPRS_Send")->click();
    const std::string sent = std::string("AT+CIPSEND=4\r\r\n") + std::string("\0A\0B", 4);
    QVERIFY(
        rig.sim.waitForReceived(sent, kSetUpMs, from, [] { QCoreApplication::processEvents(); }));
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kSetUpMs));

    rig.sim.sendRaw(std::string("\r\n+IPD,4:") + std::string("\0O\0K", 4) + "\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Rec")->toPlainText(),
                              QStringLiteral("OK"), kSetUpMs);

    const size_t consoleFrom = rig.sim.receivedSize();
    rig.child<QLineEdit>("lineEdit_AT")->setText("AT+CSQ");
    rig.child<QPushButton>("pushButton_ATSend")->click();
    QVERIFY(rig.sim.waitForReceived("AT+CSQ\r\n", kSetUpMs, consoleFrom,
                                    [] { QCoreApplication::processEvents(); }));
}

namespace {

/* A frame of n bytes unlike a frame of another seed, zero bytes included. */
QByteArray framePattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + seed * 131) % 256);
    return b;
}

} // namespace

/* Frames of every length the module may send, each whole on its own line of the hex box. */
void TestTabsE2e::gprsFramesReachTheBoxWhole()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    rig.child<QCheckBox>("checkBox_GPRSHex")->setChecked(true);
    QStringList want;
    for (const int n : {1, 255, 256, 1460, 2048}) {
        const QByteArray data = framePattern(n, n);
        rig.sim.sendRaw(ipd(data));
        want << textforms::shownHex(data.constData(), int(data.size()));
    }
    auto *box = rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Rec");
    QTRY_COMPARE_WITH_TIMEOUT(box->toPlainText().split(QLatin1Char('\n')).size(), want.size(),
                              kSetUpMs);
    QCOMPARE(box->toPlainText().split(QLatin1Char('\n')), want);
}

/* Several frames a second, and the port closed behind the last: each shows once, whole and in
   order, what came before the close too. */
void TestTabsE2e::gprsFramesInQuickSuccessionAllShow()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    rig.child<QCheckBox>("checkBox_GPRSHex")->setChecked(true);
    QStringList want;
    for (int i = 0; i < 20; ++i) {
        const QByteArray data = framePattern(40 + i, i);
        rig.sim.sendRaw(ipd(data));
        want << textforms::shownHex(data.constData(), int(data.size()));
        QTest::qWait(50);
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            AtLock lock;
            return rig.sim.unreadByPeer() == 0 && rig.w->serialPort->bytesAvailable() == 0 &&
                   at_rx_len_store == 0;
        },
        kSetUpMs));
    rig.child<QPushButton>("closeButton")->click();
    auto *box = rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Rec");
    QTRY_COMPARE_WITH_TIMEOUT(box->toPlainText().split(QLatin1Char('\n')).size(), want.size(),
                              kSetUpMs);
    QTest::qWait(1500); /* a tick more shows nothing again */
    QCOMPARE(box->toPlainText().split(QLatin1Char('\n')), want);
}

QTEST_MAIN(TestTabsE2e)
#include "test_tabs_e2e.moc"
