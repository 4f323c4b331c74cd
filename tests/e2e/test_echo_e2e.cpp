/* The whole program against a module with echo on, as modules come (ATE1, which the program
   never turns off): the set-up, a message in either mode, a GPRS payload, a call with its keys
   and a console line each reach the module once; the module's echo of them, words such as "OK"
   and "ERROR" in a body or a payload included, is never taken for its answer, and every run
   ends as the same run with echo off ends, idle and with its last answer taken. Each run is
   made with echo off, on, and on a byte a write so that the window's reads cut the echo
   everywhere. Every message box is closed by the test. */
#include <QCheckBox>
#include <QRadioButton>
#include <QTextBrowser>

#include <string>
#include <vector>

#include "capture.h"
#include "sms_reader.h"
#include "tabs_rig.h"
#include "text_forms.h"

using namespace std::string_literals;

namespace {

const int kNoEcho = -1;
const int kSlowEchoMs = 15;   /* a byte a write: longer than the window's 10 ms poll */
const int kShowTickMs = 1500; /* the window shows what was received once a second */

/* A message body and a payload that hold answers and line ends. */
const QString kTyped = QStringLiteral("Status:\r\nERROR 42\r\nOK");
/* what the window sends of it: the send box keeps a line end as LF */
const QString kSent = QStringLiteral("Status:\nERROR 42\nOK");
const QByteArray kPayload("OK\r\n+IPD,2:hi");

const struct
{
    const char *name;
    int gapMs;
} kEchoes[] = {{"echo off", kNoEcho}, {"echo on", 0}, {"echo a byte a write", kSlowEchoMs}};

/* One row a setting of the echo, named behind name; the echo is the first column. */
template <typename Columns> void echoRows(const char *name, Columns columns)
{
    for (const auto &echo : kEchoes) {
        QTestData &row = QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, echo.name)));
        row << echo.gapMs;
        columns(row);
    }
}

/* Bytes with line ends, zero bytes and Ctrl-Z spelled out. */
QString spelled(const std::string &bytes)
{
    QString s;
    for (const char c : bytes) {
        if (c == '\r')
            s += QStringLiteral("\\r");
        else if (c == '\n')
            s += QStringLiteral("\\n");
        else if (c == '\0')
            s += QStringLiteral("\\0");
        else if (c == '\x1A')
            s += QStringLiteral("^Z");
        else
            s += QLatin1Char(c);
    }
    return s;
}

QTextBrowser *monitor(const Rig &rig)
{
    return rig.child<QTextBrowser>("textBrowser");
}

/* ok, with the monitor and the module's record shown when it is false: a failed check's own
   message is cut short. */
bool orShow(const Rig &rig, bool ok)
{
    if (!ok)
        qInfo().noquote() << "--- monitor ---\n"
                          << monitor(rig)->toPlainText() << "\n--- module received ---\n"
                          << spelled(rig.sim.received());
    return ok;
}

/* Everything the monitor shows as read from the module, joined, without line ends. */
QString monitorReceived(const Rig &rig)
{
    static const QString sentMark = QStringLiteral("[AT SENDED:]");
    static const QString readMark = QStringLiteral("[AT RESPONSED:]");
    QString text;
    bool reading = false;
    for (const QString &p : monitor(rig)->toPlainText().split(QChar::LineFeed)) {
        if (p.startsWith(sentMark) || p.startsWith(readMark))
            reading = p.startsWith(readMark);
        if (reading)
            text += p.startsWith(readMark) ? p.mid(readMark.size()) : p;
    }
    return text.remove(QLatin1Char('\r')).remove(QChar::ParagraphSeparator);
}

/* Idle, with the last command answered: a reset on the way (an answer taken from the echo, a
   timeout) ends the task too, but leaves at_step_ok cleared. */
bool endedWell()
{
    AtLock lock;
    return task_init == 0 && task_sms_send == 0 && task_gprs_send == 0 && at_waiting == 0 &&
           at_task == AT_TASK_NONE && at_step_ok == 1;
}

/* Clicks the Text-mode control and waits until the set-up it raises has run. */
bool toTextMode(Rig &rig)
{
    const size_t before = rig.sim.commands().size();
    rig.child<QRadioButton>("radioButton_Text")->click();
    return QTest::qWaitFor(
        [&] {
            const std::vector<std::string> c = rig.commandsFrom(before);
            return rig.idle() && !c.empty() && c.back() == "AT+CSCA?";
        },
        kSetUpMs);
}

/* Sets the module's echo, opens the port until the set-up has run, and goes to Text mode
   when asked. */
bool opened(Rig &rig, int echoGapMs, bool textMode)
{
    if (echoGapMs != kNoEcho)
        rig.sim.setEcho(true, echoGapMs);
    return rig.openUntilSetUp() && (!textMode || toTextMode(rig));
}

/* What the module gets for a message to 13800138000 before its body, by mode; the PDU line's
   count is checked by the reader. */
std::vector<std::string> messageLines(bool text)
{
    if (text)
        return {"AT+CSCS=\"GSM\"", "AT+CSMP=17,167,0,240", "AT+CMGS=\"+8613800138000\""};
    return {"AT+CSCS=\"UCS2\"", "AT+CMGS="};
}

/* The units from `from` on are lines as given (a line given as "AT+CMGS=" stands for one
   that starts so) and the body of a message to the international number 8613800138000 (with
   "+" in Text mode) whose text the reader reads as `text`; nothing else came. */
bool sentOnce(const Rig &rig, size_t from, bool textMode, const QString &text)
{
    const std::vector<std::string> got = rig.commandsFrom(from);
    const std::vector<std::string> lines = messageLines(textMode);
    if (got.size() != lines.size() + 1)
        return false;
    for (size_t i = 0; i < lines.size(); ++i)
        if (got[i] != lines[i] && !(lines[i] == "AT+CMGS=" && got[i].rfind(lines[i], 0) == 0))
            return false;
    const ReadMessage m = readLastMessage(rig.sim.commands());
    const QString number =
        textMode ? QStringLiteral("+8613800138000") : QStringLiteral("8613800138000");
    return m.error.isEmpty() && m.number == number && m.text == text;
}

/* A message typed now goes out once, as sentOnce says, and ends by its own answer. */
bool goesOutOnce(Rig &rig, bool textMode, const QString &typed, const QString &sent)
{
    const size_t from = rig.sim.commands().size();
    if (!rig.sendSms("13800138000", typed))
        return false;
    QTest::qWait(kQuietMs);
    return sentOnce(rig, from, textMode, sent) && endedWell();
}

/* A Text-mode indication as a module shows it under AT+CSDH=1: the header's last field is the
   text's length, which lets the text hold line ends. */
std::string cmtWithLength(const std::string &number, const std::string &text)
{
    return "\r\n+CMT: \"+" + number + "\",,\"24/12/01,10:00:00+32\",145,4,0,0,\"+8613800100500\"," +
           "145," + std::to_string(text.size()) + "\r\n" + text + "\r\n";
}

/* The window writes every read to the debug output; Qt Test stops printing after 2000 lines,
   which would hide what a failed check shows. Debug lines are dropped, the rest goes on. */
QtMessageHandler testHandler = nullptr;

void dropDebugLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && testHandler != nullptr)
        testHandler(type, context, text);
}

} // namespace

class TestEchoE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testHandler = qInstallMessageHandler(dropDebugLines); }
    void cleanupTestCase() { qInstallMessageHandler(testHandler); }
    void init();
    void setUpRunsItsLines_data();
    void setUpRunsItsLines();
    void messageGoesOutOnce_data();
    void messageGoesOutOnce();
    void payloadGoesOutOnce_data();
    void payloadGoesOutOnce();
    void callAndKeysGoOutOnce_data();
    void callAndKeysGoOutOnce();
    void consoleLineAndItsAnswer_data();
    void consoleLineAndItsAnswer();
    void textMessageArrives_data();
    void textMessageArrives();
    void messageBeforeAReset_data();
    void messageBeforeAReset();
    void closedWhileTheEchoComes_data();
    void closedWhileTheEchoComes();
    void echoSetFromTheConsole_data();
    void echoSetFromTheConsole();
};

void TestEchoE2e::init()
{
    AtLock lock;
    core_reset_for_test();
}

void TestEchoE2e::setUpRunsItsLines_data()
{
    QTest::addColumn<int>("echo");
    QTest::addColumn<bool>("textMode");
    echoRows("PDU mode", [](QTestData &row) { row << false; });
    echoRows("Text mode", [](QTestData &row) { row << true; });
}

/* Each line once and in order, the set-up ended by its last answer, and what it learnt kept:
   the module's character set and the service centre. The monitor shows the echo as read. */
void TestEchoE2e::setUpRunsItsLines()
{
    QFETCH(int, echo);
    QFETCH(bool, textMode);
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(orShow(rig, opened(rig, echo, textMode)));
    std::vector<std::string> want = kSetUp;
    if (textMode)
        want.insert(want.end(), {"AT+CSCS=\"UCS2\"", "AT+CNMI=2,2,0,1", "AT+CMGF=1", "AT+CSDH=1",
                                 "AT+CLIP=1", "AT+CSCA?"});
    QTest::qWait(kQuietMs);
    QVERIFY(orShow(rig, rig.sim.commands() == want));
    QVERIFY(orShow(rig, endedWell()));
    {
        AtLock lock;
        QCOMPARE(int(sms_cscs), int(SMS_TEXT_UCS2));
        QCOMPARE(QString::fromLatin1(sms_pdu_rec.sca), QStringLiteral("8613800138500"));
    }
    const QString lastAnswer =
        QStringLiteral("+CSCA: \"%1\",145OK").arg(SimModule::kDefaultScaUcs2);
    const QString shown = monitorReceived(rig);
    QVERIFY(orShow(rig, shown.endsWith((echo == kNoEcho ? QString() : QStringLiteral("AT+CSCA?")) +
                                       lastAnswer)));
    QCOMPARE(shown.contains(QStringLiteral("AT+CNMI=2,2,0,1")), echo != kNoEcho);
}

void TestEchoE2e::messageGoesOutOnce_data()
{
    setUpRunsItsLines_data();
}

/* A message whose text holds "ERROR", "OK" and line ends goes out once and is read back as
   sent; "+CMGS:" and "OK" end the send as they end it with echo off, and a later press still
   goes out. */
void TestEchoE2e::messageGoesOutOnce()
{
    QFETCH(int, echo);
    QFETCH(bool, textMode);
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(orShow(rig, opened(rig, echo, textMode)));

    QVERIFY(orShow(rig, goesOutOnce(rig, textMode, kTyped, kSent)));
    QCOMPARE(rig.child<QPlainTextEdit>("sendinfoEdit")->toPlainText(), kSent);
    QVERIFY(orShow(rig, goesOutOnce(rig, textMode, "again", "again")));
}

void TestEchoE2e::payloadGoesOutOnce_data()
{
    /* the hex control; what is typed; the payload; whether the module reports a frame of the
       payload's bytes between its echo and "SEND OK" */
    QTest::addColumn<int>("echo");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("frameBehind");
    const QString hex = QString::fromLatin1(kPayload.toHex(' ').toUpper());
    QByteArray pairs; /* the text as the window sends it: UCS2, the line end as LF */
    for (const char c : QByteArray("OK\n+IPD,2:hi"))
        pairs.append('\0').append(c);
    echoRows("hex", [&](QTestData &row) { row << true << hex << kPayload << false; });
    echoRows("text", [&](QTestData &row) {
        row << false << QStringLiteral("OK\r\n+IPD,2:hi") << pairs << false;
    });
    echoRows("hex, a frame of it behind",
             [&](QTestData &row) { row << true << hex << kPayload << true; });
    /* a CR followed by ">" is payload, not text entry's prompt: typed as hex, and as the UCS2
       pair of U+0D3E */
    const QByteArray crGt("\r>+IPD,3:abc");
    echoRows("hex, CR and > in it", [&](QTestData &row) {
        row << true << QString::fromLatin1(crGt.toHex(' ').toUpper()) << crGt << false;
    });
    const QString typedCrGt = QString(QChar(0x0D3E)) + QStringLiteral("+IPD,3:abc");
    QByteArray crGtPairs;
    for (const QChar c : typedCrGt)
        crGtPairs.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    echoRows("text, U+0D3E in it",
             [&](QTestData &row) { row << false << typedCrGt << crGtPairs << false; });
}

/* A payload holding "OK", a line end and a frame header goes out once, and "SEND OK" ends the
   send; nothing of the echo shows as a frame, while a frame of the same bytes does. */
void TestEchoE2e::payloadGoesOutOnce()
{
    QFETCH(int, echo);
    QFETCH(bool, hex);
    QFETCH(QString, typed);
    QFETCH(QByteArray, payload);
    QFETCH(bool, frameBehind);
    Rig rig;
    QVERIFY(rig.started);
    if (frameBehind)
        rig.sim.setRule({"AT+CIPSEND",
                         {"> "},
                         SimThen::Payload,
                         {ipd(payload), SimModule::line("SEND OK")},
                         0});
    QVERIFY(orShow(rig, opened(rig, echo, false)));
    rig.child<QCheckBox>("checkBox_GPRSHex")->setChecked(hex);

    const size_t from = rig.sim.commands().size();
    rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Send")->setPlainText(typed);
    rig.child<QPushButton>("pushButton_GPRS_Send")->click();
    QVERIFY(orShow(rig,
                   QTest::qWaitFor([&] { return rig.idle() && rig.commandsFrom(from).size() >= 2; },
                                   kSetUpMs)));
    QTest::qWait(kShowTickMs); /* a frame taken from the echo would show by now */
    const std::vector<std::string> want = {"AT+CIPSEND=" + std::to_string(payload.size()),
                                           payload.toStdString()};
    QVERIFY(orShow(rig, rig.commandsFrom(from) == want));
    QVERIFY(orShow(rig, endedWell()));
    const QString frames = rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Rec")->toPlainText();
    const QString shown = textforms::shownHex(payload.constData(), int(payload.size()));
    QVERIFY2(orShow(rig, frames == (frameBehind ? shown : QString())),
             qPrintable(QStringLiteral("frames shown: \"%1\"").arg(frames)));
}

void TestEchoE2e::callAndKeysGoOutOnce_data()
{
    QTest::addColumn<int>("echo");
    echoRows("keys behind slow tones", [](QTestData &) {});
}

/* The dial and every key typed during the call, once each and in order, the call up. */
void TestEchoE2e::callAndKeysGoOutOnce()
{
    QFETCH(int, echo);
    Rig rig;
    QVERIFY(rig.started);
    rig.slowTones(200);
    QVERIFY(orShow(rig, opened(rig, echo, false)));
    const size_t from = rig.sim.commands().size();
    QVERIFY(orShow(rig, rig.dialUntilCall()));
    std::vector<std::string> want = {"ATD10086;"};
    for (const char *d = "1590"; *d != '\0'; ++d) {
        rig.press(std::string(1, *d).c_str());
        want.push_back(std::string("AT+VTS=\"") + *d + "\"");
        QTest::qWait(30);
    }
    QVERIFY(orShow(
        rig,
        QTest::qWaitFor([&] { return rig.commandsFrom(from).size() >= want.size() && rig.idle(); },
                        kSetUpMs)));
    QTest::qWait(kQuietMs);
    QVERIFY(orShow(rig, rig.commandsFrom(from) == want));
    QVERIFY(orShow(rig, endedWell()));
    AtLock lock;
    QCOMPARE(int(call_active), 1);
}

void TestEchoE2e::consoleLineAndItsAnswer_data()
{
    QTest::addColumn<int>("echo");
    echoRows("AT+CSQ", [](QTestData &) {});
}

/* Written once as typed; the monitor shows its echo in front of the module's answer. The
   console awaits no answer, so its wait ends at the next tick whatever came; then a message
   still goes out. */
void TestEchoE2e::consoleLineAndItsAnswer()
{
    QFETCH(int, echo);
    Rig rig;
    QVERIFY(rig.started);
    rig.sim.setAnswer("AT+CSQ", {"+CSQ: 20,0", "OK"});
    QVERIFY(orShow(rig, opened(rig, echo, false)));
    const size_t from = rig.sim.commands().size();
    rig.child<QLineEdit>("lineEdit_AT")->setText("AT+CSQ");
    rig.child<QPushButton>("pushButton_ATSend")->click();
    const QString answer =
        (echo == kNoEcho ? QString() : QStringLiteral("AT+CSQ")) + QStringLiteral("+CSQ: 20,0OK");
    QVERIFY(orShow(
        rig, QTest::qWaitFor([&] { return monitorReceived(rig).endsWith(answer); }, kSetUpMs)));
    QVERIFY(orShow(rig, rig.received("AT+CSQ\r\n")));
    QVERIFY(orShow(rig, QTest::qWaitFor([&] { return rig.idle(); }, kSetUpMs)));
    QTest::qWait(kQuietMs);
    QVERIFY(orShow(rig, rig.commandsFrom(from) == std::vector<std::string>{"AT+CSQ"}));

    QVERIFY(orShow(rig, goesOutOnce(rig, false, "again", "again")));
}

void TestEchoE2e::textMessageArrives_data()
{
    QTest::addColumn<int>("echo");
    echoRows("behind a body's echo, then on its own", [](QTestData &) {});
}

/* In Text mode a message whose text holds answers and line ends arrives while a send runs,
   between the echo of its body and "+CMGS:", then another one on its own once the module is in
   the GSM set: each shows whole with its sender, nothing of them is an answer, and the send
   ends by its own answer. */
void TestEchoE2e::textMessageArrives()
{
    QFETCH(int, echo);
    Rig rig;
    QVERIFY(rig.started);
    rig.sim.setRule({"AT+CMGS=",
                     {"\r\n> "},
                     SimThen::SmsBody,
                     {cmtWithLength("8613912345678", "Status:\r\nERROR 42\r\nOK"),
                      SimModule::line("+CMGS: {mr}"), SimModule::line("OK")},
                     0});
    QVERIFY(orShow(rig, opened(rig, echo, true)));
    auto *text = rig.child<QPlainTextEdit>("recinfoEdit");
    auto *sender = rig.child<QLineEdit>("lineEdit_2");

    const size_t from = rig.sim.commands().size();
    QVERIFY(orShow(rig, rig.sendSms("13800138000", kTyped)));
    const QString first = QStringLiteral("+8613912345678 24/12/01,10:00:00+32\n") + kSent;
    QVERIFY2(orShow(rig, QTest::qWaitFor([&] { return text->toPlainText() == first; }, kSetUpMs)),
             qPrintable(QStringLiteral("shown: \"%1\"").arg(text->toPlainText())));
    QCOMPARE(sender->text(), QStringLiteral("+8613912345678"));
    QVERIFY(orShow(rig, sentOnce(rig, from, true, kSent)));
    QVERIFY(orShow(rig, endedWell()));

    rig.sim.sendRaw(cmtWithLength("8613712345678", "RING\r\n+IPD,4:abcd\r\nOK"));
    const QString second =
        first + QStringLiteral("\n+8613712345678 24/12/01,10:00:00+32\nRING\n+IPD,4:abcd\nOK");
    QVERIFY2(orShow(rig, QTest::qWaitFor([&] { return text->toPlainText() == second; }, kSetUpMs)),
             qPrintable(QStringLiteral("shown: \"%1\"").arg(text->toPlainText())));
    QCOMPARE(sender->text(), QStringLiteral("+8613712345678"));
    QTest::qWait(kShowTickMs);
    QCOMPARE(rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Rec")->toPlainText(), QString());
    AtLock lock;
    QCOMPARE(int(call_ringing), 0);
}

void TestEchoE2e::messageBeforeAReset_data()
{
    /* what ends the console line's wait: an "ERROR" read with the message, or its "OK" */
    QTest::addColumn<bool>("error");
    QTest::newRow("an ERROR behind it") << true;
    QTest::newRow("its OK") << false;
}

/* A message that arrives with the answer to a console line is shown, however the line's wait
   ends; the window looks for received messages once a second. */
void TestEchoE2e::messageBeforeAReset()
{
    QFETCH(bool, error);
    Rig rig;
    QVERIFY(rig.started);
    const std::string message = cmtWithLength("8613912345678", "hello");
    rig.sim.setRule({"AT+CSQ",
                     {error ? message + SimModule::line("ERROR") : message,
                      SimModule::line("+CSQ: 20,0"), SimModule::line("OK")},
                     SimThen::Nothing,
                     {},
                     0});
    QVERIFY(orShow(rig, opened(rig, 0, true)));
    QVERIFY(orShow(rig, rig.sendSms("13800138000", "hi"))); /* into the GSM set */
    QTest::qWait(kShowTickMs);
    auto *text = rig.child<QPlainTextEdit>("recinfoEdit");
    QCOMPARE(text->toPlainText(), QString());

    rig.child<QLineEdit>("lineEdit_AT")->setText("AT+CSQ");
    rig.child<QPushButton>("pushButton_ATSend")->click();
    QVERIFY(orShow(rig, QTest::qWaitFor(
                            [&] {
                                AtLock lock;
                                return rig.sim.hasReceived("AT+CSQ\r\n") && at_waiting == 0;
                            },
                            kSetUpMs)));
    QVERIFY(orShow(rig, QTest::qWaitFor(
                            [&] {
                                return text->toPlainText() ==
                                       QStringLiteral("+8613912345678 24/12/01,10:00:00+32\nhello");
                            },
                            3 * kShowTickMs)));
}

void TestEchoE2e::closedWhileTheEchoComes_data()
{
    /* what the module has received when the port is closed */
    QTest::addColumn<bool>("duringBody");
    QTest::newRow("the set-up's third line") << false;
    QTest::newRow("a message body") << true;
}

/* The echo comes a byte a write and the port is closed while it comes; what the module had
   not handed over is lost, as on a real line. The next opening runs its whole set-up once, and
   a message then goes out once. */
void TestEchoE2e::closedWhileTheEchoComes()
{
    QFETCH(bool, duringBody);
    Rig rig;
    QVERIFY(rig.started);
    rig.sim.setEcho(true, 2 * kSlowEchoMs);
    if (duringBody) {
        QVERIFY(orShow(rig, rig.openUntilSetUp()));
        rig.child<QLineEdit>("lineEdit")->setText("13800138000");
        rig.child<QPlainTextEdit>("sendinfoEdit")->setPlainText(kTyped);
        rig.child<QPushButton>("messageButton")->click();
        QVERIFY(orShow(rig, rig.received("\x1A")));
    } else {
        rig.child<QComboBox>("portNameComboBox")
            ->setEditText(QString::fromStdString(rig.sim.slavePath()));
        rig.child<QPushButton>("openButton")->click();
        QVERIFY(orShow(rig, rig.received("AT+CNMI=2,2,0,1\r")));
    }
    rig.child<QPushButton>("closeButton")->click();
    QVERIFY(orShow(rig, rig.quiet()));
    rig.sim.discardUnread();

    const size_t before = rig.sim.commands().size();
    rig.child<QPushButton>("openButton")->click();
    QVERIFY(orShow(rig, rig.setUpRanFrom(before)));
    QTest::qWait(kQuietMs);
    QVERIFY(orShow(rig, rig.commandsFrom(before) == kSetUp));
    QVERIFY(orShow(rig, endedWell()));

    QVERIFY(orShow(rig, goesOutOnce(rig, false, "again", "again")));
}

void TestEchoE2e::echoSetFromTheConsole_data()
{
    QTest::addColumn<bool>("echoFirst");
    QTest::newRow("on, then ATE0 and ATE1") << true;
    QTest::newRow("off, then ATE1 and ATE0") << false;
}

/* The user turns the module's echo off and on through the console: after each change a
   Text-mode message holding answers goes out once and is ended by its own answer. */
void TestEchoE2e::echoSetFromTheConsole()
{
    QFETCH(bool, echoFirst);
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(orShow(rig, opened(rig, echoFirst ? 0 : kNoEcho, true)));
    for (const char *line : {echoFirst ? "ATE0" : "ATE1", echoFirst ? "ATE1" : "ATE0"}) {
        const size_t fromByte = rig.sim.receivedSize();
        rig.child<QLineEdit>("lineEdit_AT")->setText(line);
        rig.child<QPushButton>("pushButton_ATSend")->click();
        QVERIFY(orShow(rig, rig.received(line + "\r\n"s, fromByte)));
        QVERIFY(orShow(rig, QTest::qWaitFor([&] { return rig.idle(); }, kSetUpMs)));

        QVERIFY2(orShow(rig, goesOutOnce(rig, true, kTyped, kSent)), line);
    }
}

QTEST_MAIN(TestEchoE2e)
#include "test_echo_e2e.moc"
