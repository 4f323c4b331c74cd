/* What the module delivers, end to end: the real window and worker thread against the simulated
   module. Every message shows in the SMS receive box after those before it, under a line with
   its sender and time stamp, however close together they came, and by its own coding; messages
   the core's store had to drop show as their count. Text mode in the GSM set speaks the GSM
   alphabet both ways. The GPRS receive box keeps its most recent lines, and a close while the
   "open succeeded" box is up ends the old line's dialogue. Every message box is closed by the
   test. */
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QTest>

#include <string>
#include <vector>

#include "capture.h"
#include "coding_schemes.h"
#include "serial_port.h"
#include "sms_reader.h"
#include "sms_rx.h"
#include "tabs_rig.h"
#include "text_forms.h"

using namespace std::string_literals;

namespace {

const int kShowTickMs = 1500; /* the window shows what was received once a second */

/* The sender and time stamp of every delivered unit below, and their header line. */
const char *const kSenderUnit = "0B813119325476F8"; /* 13912345678, national */
const char *const kSender = "13912345678";
const char *const kStampUnit = "42211001000023"; /* 24/12/01 10:00:00, +8 h */
const char *const kStamp = "24/12/01,10:00:00+32";
const QString kHeader = QStringLiteral("13912345678 24/12/01,10:00:00+32");

/* An SMS-DELIVER unit from kSender with the given TP-DCS, TP-UDL and user data (hex). */
std::string deliverUnit(int dcs, int udl, const std::string &udHex)
{
    return "0891683108200505F0"s + "04" + kSenderUnit + "00" +
           QByteArray(1, char(dcs)).toHex().toUpper().toStdString() + kStampUnit +
           QByteArray(1, char(udl)).toHex().toUpper().toStdString() + udHex;
}

/* The "+CMT:" indication of a PDU-mode message. */
std::string cmtPdu(const std::string &unit)
{
    const long sca = std::stol(unit.substr(0, 2), nullptr, 16);
    return "\r\n+CMT: ," + std::to_string(long(unit.size()) / 2 - 1 - sca) + "\r\n" + unit + "\r\n";
}

/* A UCS2 message of text. */
std::string cmtUcs2(const QString &text)
{
    const QByteArray pairs = textforms::ucs2Pairs(text);
    return cmtPdu(
        deliverUnit(SMS_DCS_UCS2, int(pairs.size()), pairs.toHex().toUpper().toStdString()));
}

/* A Text-mode indication with the fields AT+CSDH=1 gives, the data coding scheme dcs and the
   length last: the text's characters, or the octets its hex digits stand for. */
std::string cmtText(int dcs, const std::string &text, bool hex = false)
{
    const size_t length = hex ? text.size() / 2 : text.size();
    return "\r\n+CMT: \"+8613800138000\",,\""s + kStamp + "\",145,4,0," + std::to_string(dcs) +
           ",\"+8613800100500\",145," + std::to_string(length) + "\r\n" + text + "\r\n";
}
const QString kTextHeader = QStringLiteral("+8613800138000 24/12/01,10:00:00+32");

QPlainTextEdit *receiveBox(const Rig &rig)
{
    return rig.child<QPlainTextEdit>("recinfoEdit");
}

QStringList receivedLines(const Rig &rig)
{
    const QString all = receiveBox(rig)->toPlainText();
    return all.isEmpty() ? QStringList() : all.split(QLatin1Char('\n'));
}

/* Waits until the receive box holds at least n lines. */
bool shownLines(const Rig &rig, int n)
{
    return QTest::qWaitFor([&] { return receivedLines(rig).size() >= n; }, kSetUpMs);
}

/* Waits until the scanner has taken a message the window has not shown yet. */
bool messageTaken()
{
    return QTest::qWaitFor(
        [] {
            AtLock lock;
            return evt_sms_received == 1;
        },
        kSetUpMs);
}

/* Opens in Text mode, then sends text in the GSM set (8Bit), so that the module's set is "GSM";
   the body the module took is handed back. */
bool openInTextModeGsm(Rig &rig, const QString &text, std::string &body)
{
    if (!rig.openUntilSetUp())
        return false;
    rig.child<QRadioButton>("radioButton_Text")->click();
    if (!QTest::qWaitFor([&] { return rig.idle(); }, kSetUpMs))
        return false;
    if (!rig.sendSms("13800138000", text))
        return false;
    body = rig.sim.commands().back();
    AtLock lock;
    return sms_cscs == SMS_TEXT_GSM;
}

} // namespace

class TestReceivedE2e : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void messagesCloseTogetherAllShow();
    void burstBeyondTheStoreShowsTheCount();
    void textSendLeavesTheMessageReceivedReadable();
    void everyCodingShows();
    void everyCodingSchemeShows();
    void textHeaderNamesWithCommasAndQuotes();
    void gsmAlphabetBothWays();
    void hexShowsTheMessagesOwnData();
    void messagesBeforeACloseShowAfterIt();
    void gprsBoxKeepsItsLatestLines();
    void closeWhileTheOpenBoxShowsEndsTheDialogue();
};

void TestReceivedE2e::init()
{
    AtLock lock;
    core_reset_for_test();
}

/* Three messages in one read, then two 0.3 s apart: each shows under its own sender and time
   line, in the order they came; the sender field holds the last one's. */
void TestReceivedE2e::messagesCloseTogetherAllShow()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    rig.sim.sendRaw(cmtUcs2("one") + cmtUcs2(QString::fromUtf8("二")) + cmtUcs2("three"));
    rig.sim.sendRaw(cmtUcs2("four"));
    QTest::qWait(300);
    rig.sim.sendRaw(cmtUcs2("five"));
    QVERIFY(shownLines(rig, 10));
    QTest::qWait(kShowTickMs); /* nothing more comes */
    const QStringList want = {kHeader, "one",   kHeader, QString::fromUtf8("二"),
                              kHeader, "three", kHeader, "four",
                              kHeader, "five"};
    QCOMPARE(receivedLines(rig), want);
    QCOMPARE(rig.child<QLineEdit>("lineEdit_2")->text(), QString::fromLatin1(kSender));
}

/* 70 messages in one burst: the store keeps 64 or more of them until the window looks, and the
   window shows the count of the rest where they stood. */
void TestReceivedE2e::burstBeyondTheStoreShowsTheCount()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    const int sent = 70;
    std::string burst;
    for (int i = 0; i < sent; ++i)
        burst += cmtUcs2(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')));
    rig.sim.sendRaw(burst);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList lines = receivedLines(rig);
            return !lines.isEmpty() && lines.last() == QLatin1String("m69");
        },
        kSetUpMs));
    int shown = 0;
    int lost = 0;
    int last = -1;
    const QRegularExpression lostLine(QStringLiteral("^\\[(\\d+) messages lost\\]$"));
    const QStringList lines = receivedLines(rig);
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = lostLine.match(lines[i]);
        if (m.hasMatch()) {
            lost += m.captured(1).toInt();
            last += m.captured(1).toInt();
            continue;
        }
        QCOMPARE(lines[i], kHeader);
        QVERIFY(i + 1 < lines.size());
        QCOMPARE(lines[++i], QStringLiteral("m%1").arg(++last, 2, 10, QLatin1Char('0')));
        ++shown;
    }
    QCOMPARE(shown + lost, sent);
    QVERIFY2(shown >= 64, qPrintable(QStringLiteral("%1 shown").arg(shown)));
}

/* In Text mode with the module in the UCS2 set, a message arrives and a send in the GSM set is
   pressed before the window has shown it: the message still shows as it was sent. */
void TestReceivedE2e::textSendLeavesTheMessageReceivedReadable()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    rig.child<QRadioButton>("radioButton_Text")->click();
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kSetUpMs));
    {
        AtLock lock;
        QCOMPARE(int(sms_cscs), int(SMS_TEXT_UCS2));
    }
    rig.sim.sendRaw("\r\n+CMT: \"002B0038003600310033\",,\"" + std::string(kStamp) +
                    "\"\r\n4F60597D\r\n");
    QVERIFY(messageTaken());
    rig.child<QLineEdit>("lineEdit")->setText("13800138000");
    rig.child<QPlainTextEdit>("sendinfoEdit")->setPlainText("hi");
    rig.child<QPushButton>("messageButton")->click();
    QVERIFY(shownLines(rig, 2));
    QCOMPARE(receivedLines(rig),
             QStringList({"+8613 24/12/01,10:00:00+32", QString::fromUtf8("你好")}));
}

/* 8-bit data shows as its bytes in Latin-1; a Text-mode message whose header says UCS2 shows
   its characters while the module's set is GSM. */
void TestReceivedE2e::everyCodingShows()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    rig.sim.sendRaw(cmtPdu(deliverUnit(SMS_DCS_8BIT, 12, "48692074686572652E2E2EE9")));
    QVERIFY(shownLines(rig, 2));
    QCOMPARE(receivedLines(rig), QStringList({kHeader, QString::fromUtf8("Hi there...é")}));
    rig.child<QPushButton>("pushButton_CLRRec")->click();

    std::string body;
    QVERIFY(openInTextModeGsm(rig, "hi", body));
    for (const int dcs : {8, 24})
        rig.sim.sendRaw(cmtText(dcs, "653652304E2D6587", true));
    QVERIFY(shownLines(rig, 4));
    QCOMPARE(receivedLines(rig), QStringList({kTextHeader, QString::fromUtf8("收到中文"),
                                              kTextHeader, QString::fromUtf8("收到中文")}));
}

/* A message of every coding group, with and without a class, shows by the alphabet its TP-DCS
   names; with the hex box ticked, a 7-bit one shows its septets, as one of TP-DCS 0 does, and
   any other its octets. The units are packed by the tests' own packer. */
void TestReceivedE2e::everyCodingSchemeShows()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    std::string units;
    QStringList texts, hexLines;
    for (const schemes::Scheme &c : schemes::all) {
        const schemes::Sample m = schemes::sample(c.alphabet);
        const QByteArray data(reinterpret_cast<const char *>(m.data.data()), int(m.data.size()));
        const std::string ud = c.alphabet == schemes::GSM7 ? packSeptetsHex(data)
                                                           : data.toHex().toUpper().toStdString();
        units += cmtPdu(deliverUnit(c.dcs, int(data.size()), ud));
        texts << kHeader << QString::fromUtf8(m.shown);
        hexLines << kHeader << QString::fromLatin1(data.toHex().toUpper());
    }
    rig.sim.sendRaw(units);
    QVERIFY(shownLines(rig, int(texts.size())));
    QCOMPARE(receivedLines(rig), texts);

    rig.child<QPushButton>("pushButton_CLRRec")->click();
    rig.child<QCheckBox>("checkBox__Hex")->click();
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kSetUpMs));
    rig.sim.sendRaw(units);
    QVERIFY(shownLines(rig, int(hexLines.size())));
    QCOMPARE(receivedLines(rig), hexLines);
}

/* In the GSM set, a name with commas or quotes of its own moves neither the time stamp nor the
   text, in the header with the AT+CSDH=1 fields and in the short one. */
void TestReceivedE2e::textHeaderNamesWithCommasAndQuotes()
{
    Rig rig;
    QVERIFY(rig.started);
    std::string body;
    QVERIFY(openInTextModeGsm(rig, "hi", body));
    const std::string stamp = ",\"24/12/16,10:00:00+32\"";
    const std::string head = "\r\n+CMT: \"+8613912345678\",";
    rig.sim.sendRaw(head + "\"Li, Wei\"" + stamp + ",145,4,0,0,\"+8613800500\",145,5\r\nhello\r\n");
    rig.sim.sendRaw(head + "\"Li, Wei\"" + stamp + "\r\nshort\r\n");
    rig.sim.sendRaw(head + "\"O\"Brien, Pat\"" + stamp + "\r\nquote\r\n");
    rig.sim.sendRaw(head + "\"a,\"b,c\",d\"" + stamp +
                    ",145,4,0,0,\"+8613800500\",145,5\r\ncomma\r\n");
    rig.sim.sendRaw(head + "\"Tom \"24/12/17,11:11:11+32\"\"" + stamp + "\r\nown\r\n");
    QVERIFY(shownLines(rig, 10));
    const QString header = QStringLiteral("+8613912345678 24/12/16,10:00:00+32");
    QCOMPARE(receivedLines(rig), QStringList({header, "hello", header, "short", header, "quote",
                                              header, "comma", header, "own"}));
}

/* Typed in the GSM set, each character goes as its default-alphabet code, one outside the basic
   table as "?"; received, the codes show through the same table, its extension included. */
void TestReceivedE2e::gsmAlphabetBothWays()
{
    Rig rig;
    QVERIFY(rig.started);
    std::string body;
    QVERIFY(openInTextModeGsm(rig, QString::fromUtf8("@_$£é€Ξ"), body));
    QCOMPARE(QByteArray::fromStdString(body).toHex(' '), QByteArray("00 11 02 01 05 3f 3f"));

    rig.sim.sendRaw(cmtText(0, "\x02\x11\x1B\x65\x00"s));
    QVERIFY(shownLines(rig, 2));
    QCOMPARE(receivedLines(rig), QStringList({kTextHeader, QString::fromUtf8("$_€@")}));
}

/* The hex box ticked between a Text-mode message's arrival and its showing: the message's own
   bytes show as hex under its sender and time line, whatever the box ticked made of the mode. */
void TestReceivedE2e::hexShowsTheMessagesOwnData()
{
    Rig rig;
    QVERIFY(rig.started);
    std::string body;
    QVERIFY(openInTextModeGsm(rig, "hi", body));
    /* right after the window's look: the next is a second away */
    rig.sim.sendRaw(cmtText(0, "first"));
    QVERIFY(shownLines(rig, 2));
    rig.sim.sendRaw(cmtText(0, "\x02\x11\x1B\x65"s));
    QVERIFY(messageTaken());
    rig.child<QCheckBox>("checkBox__Hex")->click();
    if (receivedLines(rig).size() > 2)
        QSKIP("the window showed the message before the box was ticked");
    QVERIFY(shownLines(rig, 4));
    QCOMPARE(receivedLines(rig), QStringList({kTextHeader, "first", kTextHeader, "02111B65"}));

    /* a PDU message shows its septets */
    QVERIFY(QTest::qWaitFor([&] { return rig.idle(); }, kSetUpMs));
    rig.sim.sendRaw(
        cmtPdu(deliverUnit(SMS_DCS_7BIT, 3, packSeptetsHex(QByteArray("\0\x1B\x65", 3)))));
    QVERIFY(shownLines(rig, 6));
    QCOMPARE(receivedLines(rig).mid(4), QStringList({kHeader, "001B65"}));
}

/* Messages taken just before a close show after it, and those of the next opening behind them. */
void TestReceivedE2e::messagesBeforeACloseShowAfterIt()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    rig.sim.sendRaw(cmtUcs2("one") + cmtUcs2("two"));
    QVERIFY(QTest::qWaitFor(
        [] {
            AtLock lock;
            return sms_rx_count == 2;
        },
        kSetUpMs));
    rig.child<QPushButton>("closeButton")->click();
    QVERIFY(shownLines(rig, 4));
    QVERIFY(rig.reopenUntilSetUp());
    rig.sim.sendRaw(cmtUcs2("three"));
    QVERIFY(shownLines(rig, 6));
    QCOMPARE(receivedLines(rig), QStringList({kHeader, "one", kHeader, "two", kHeader, "three"}));
}

/* 2 500 frames: the box keeps the most recent 2 000 lines, the last frame last. */
void TestReceivedE2e::gprsBoxKeepsItsLatestLines()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    rig.child<QCheckBox>("checkBox_GPRSHex")->setChecked(true);
    const int frames = 2500;
    std::string all;
    for (int i = 0; i < frames; ++i)
        all += ipd(QByteArray(1, char(i >> 8)) + char(i & 0xFF));
    rig.sim.sendRaw(all);
    auto *box = rig.child<QPlainTextEdit>("plainTextEdit_GPRS_Rec");
    QVERIFY(QTest::qWaitFor([&] { return box->toPlainText().endsWith(QLatin1String("09C3")); },
                            kSetUpMs));
    const QStringList lines = box->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2000);
    QCOMPARE(lines.first(), QStringLiteral("01F4")); /* frame 500 */
}

/* The module reports a call and the start of a response while the "open succeeded" box is up,
   then goes away: the close that follows ends the call and drops the part kept, so the next
   opening begins clean. */
void TestReceivedE2e::closeWhileTheOpenBoxShowsEndsTheDialogue()
{
    Rig rig;
    QVERIFY(rig.started);
    bool seen = false;
    bool lost = false;
    rig.boxes.onShown = [&] {
        if (rig.boxes.shown.size() > 1)
            return; /* the box that tells the loss */
        rig.sim.sendRaw("\r\nRING\r\n\r\n+CLIP: \"139");
        seen = QTest::qWaitFor(
            [] {
                AtLock lock;
                return call_ringing == 1 && at_rx_len_store > 0;
            },
            kSetUpMs);
        rig.sim.closeEnd();
        lost = QTest::qWaitFor([&] { return rig.w->serialPort != nullptr && rig.w->serialPort->isLost(); },
                        kSetUpMs);
    };
    rig.child<QComboBox>("portNameComboBox")
        ->setEditText(QString::fromStdString(rig.sim.slavePath()));
    rig.child<QPushButton>("openButton")->click();
    QVERIFY(seen);
    QVERIFY(lost);
    QTRY_COMPARE_WITH_TIMEOUT(rig.boxes.shown.size(), 2, kSetUpMs);
    QVERIFY(rig.w->serialPort == nullptr);
    AtLock lock;
    QCOMPARE(int(call_ringing), 0);
    QCOMPARE(int(at_rx_len_store), 0);
}

QTEST_MAIN(TestReceivedE2e)
#include "test_received_e2e.moc"
