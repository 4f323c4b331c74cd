/* The SMS, GPRS, network and manual tabs: the byte forms of texts, the hex check, the SMS
   mode and coding controls, what each send button hands to the core, the received-data
   displays and the AT console, checked by the core's globals and the lines it wrote. Every
   message box is closed by the test. */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QUdpSocket>

#include <string.h>

#include "../common/box_closer.h"
#include "../common/free_port.h"
#include "at_engine.h"
#include "capture.h"
#include "coding_schemes.h"
#include "pressed.h"
#include "gprs_rx.h"
#include "nettrans.h"
#include "sms_rx.h"
#include "tele.h"
#include "text_forms.h"

namespace {

// qWaitFor returns as soon as its condition holds, so this 60-second bound only costs time when a
// datagram never arrives, and then the test fails instead of hanging.
const int WAIT_MS = 60000; /* generous bound for a datagram that must come */

// Copies len bytes from a raw core buffer into a QByteArray, so fixed-size C arrays can be
// compared with QCOMPARE against expected bytes.
QByteArray bytesOf(const void *data, int len)
{
    return QByteArray(static_cast<const char *>(data), len);
}

/* Hex digits, blanks allowed, to bytes. */
QByteArray hex(const char *digits)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the data rows can group
    // digits with blanks for reading: "417a30392021 3f" gives seven bytes.
    return QByteArray::fromHex(QByteArray(digits));
}

/* "00 01 02 ..." for n bytes counting up. */
QString hexPairs(int n)
{
    // Joins n two-digit pairs with single blanks, so the string has 3n-1 characters: 333 pairs
    // give 998 characters, the length the hexFormat rows are named by.
    QStringList pairs;
    for (int i = 0; i < n; ++i)
        pairs << QString::asprintf("%02x", i & 0xFF);
    return pairs.join(QLatin1Char(' '));
}

QByteArray countingBytes(int n)
{
    // The byte form of hexPairs(n), with the same wrap past 255, so a valid hexPairs text can be
    // compared with what it should decode to.
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i & 0xFF));
    return b;
}

/* The window with its tabs usable as with the port open, and the core as an opening leaves
   it, writing into the recorder. */
struct Window
{
    // The window under test; it is built before the constructor body runs, so the reset and
    // defaults below act on the core after the window's own construction.
    tele w;
    // Records every message box the window shows (title, text, icon) and closes it, so tests count
    // boxes through boxes.shown and never block on a modal dialog.
    BoxCloser boxes;

    Window()
    {
        // The reset comes first and the defaults second, so each test starts in PDU mode with the
        // same codings, whatever earlier tests left in the core's globals.
        core_reset_for_test();
        // The "start" row of smsControls expects exactly what these three assignments leave, with
        // no control clicked.
        withCoreDefaults();
        // QAbstractButton::click does nothing on a disabled button, so without enabling the tabs
        // every click() in these tests would be ignored.
        w.findChild<QTabWidget *>("tabWidget")->setEnabled(true);
    }
    // Static, so it can be called without a Window; it only writes core globals.
    static void withCoreDefaults()
    {
        sms_mode = SMS_MODE_PDU;
        sms_pdu_dcs = SMS_DCS_UCS2;
        sms_text_coding = SMS_TEXT_GSM;
    }
    /* The window's own widget of that name: the network panel has widgets of the same
       names (pushButton, comboBox_IP, lineEdit_Port ...). */
    template <typename T> T *child(const QString &name) const
    {
        // findChildren searches the whole tree, so it also returns the network panel's widgets of
        // the same name; the first match that is not inside the panel is taken.
        const nettrans *panel = w.findChild<nettrans *>();
        for (T *c : w.findChildren<T *>(name))
            if (!panel->isAncestorOf(c))
                return c;
        // qFatal aborts the whole test run rather than failing one test, so a misspelled object
        // name stops everything at once.
        qFatal("no widget %s", qPrintable(name));
    }
    QComboBox *hostBox() const { return child<QComboBox>("comboBox_IP"); }
    QPlainTextEdit *box(const char *name) const { return child<QPlainTextEdit>(name); }
    // Going through QAbstractButton lets the same call press push buttons, radio buttons and check
    // boxes; a disabled one ignores the click, which the "disabled" rows of smsControls rely on.
    void click(const char *name) const { child<QAbstractButton>(name)->click(); }
    // invokeMethod with the default connection type calls the slot directly on this thread, so the
    // timer's work is done before tick() returns and tests never wait for a real timer.
    void tick() { QMetaObject::invokeMethod(&w, "timer_Overtime"); }
};

/* The SMS tab's controls by a short name. */
const char *smsControl(const QString &name)
{
    // Maps the short names used in the data rows to object names, so a row such as "Text Hex Hex"
    // reads as the clicks it describes.
    static const struct
    {
        const char *shortName;
        const char *objectName;
    } controls[] = {
        {"PDU", "radioButton_PDU"},   {"Text", "radioButton_Text"}, {"7bit", "radioButton_7bit"},
        {"8bit", "radioButton_8bit"}, {"UCS2", "radioButton_UCS2"}, {"Hex", "checkBox__Hex"},
    };
    // A linear search; a short name that is not in the table aborts through qFatal.
    for (const auto &c : controls)
        if (name == QLatin1String(c.shortName))
            return c.objectName;
    qFatal("no control %s", qPrintable(name));
}

// The order here does not matter: smsControls sorts both the found and the expected lists before
// comparing them.
const QStringList kSmsControls = {"PDU", "Text", "7bit", "8bit", "UCS2", "Hex"};

// Blanks separate the steps and empty parts are skipped, so "" clicks nothing; a repeated name
// clicks twice, and "Hex Hex" ticks and then unticks the box.
void clickAll(const Window &win, const QString &steps)
{
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        win.click(smsControl(step));
}

} // namespace

// QTest runs each slot once for every row added by the slot of the same name with "_data"
// appended, and runs the slots in the order they are declared.
class TestTabs : public QObject
{
    Q_OBJECT

private slots:
    void hexFormat_data();
    void hexFormat();
    void byteForms();
    void gsm7Forms_data();
    void gsm7Forms();
    void gsm7BasicTableBothWays();
    void smsControls_data();
    void smsControls();
    void modeControlWhileTheSetUpRuns();
    void smsSend_data();
    void smsSend();
    void smsSendWhileSending();
    void smsDisplay_data();
    void smsDisplay();
    void smsDisplayHeader_data();
    void smsDisplayHeader();
    void smsDisplayEachMessageOnce();
    void smsDisplayCountsTheDropped();
    void smsBoxKeepsItsLatestMessages();
    void clearButtons();
    void gprsConnect_data();
    void gprsConnect();
    void gprsClose();
    void gprsSend_data();
    void gprsSend();
    void gprsDisplay();
    void netReceived_data();
    void netReceived();
    void receiveBoxesKeepTheirLatestLines();
    void netSendAndReceiveOverUdp();
    void netSendRefusals();
    void atConsole_data();
    void atConsole();
};

// The bytes column is only compared when valid is true, so refused rows carry an empty array.
void TestTabs::hexFormat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    // Accepted form: two hex digits in either case per pair, pairs separated by exactly one blank,
    // and at most one blank after the last pair.
    QTest::newRow("lower case") << "0a 1b" << true << hex("0a1b");
    QTest::newRow("upper case, one blank behind") << "0A 1B " << true << hex("0a1b");
    QTest::newRow("empty") << "" << true << QByteArray();
    QTest::newRow("one pair") << "ff" << true << hex("ff");
    QTest::newRow("two blanks between") << "0A  1B" << false << QByteArray();
    QTest::newRow("two blanks behind") << "0A 1B  " << false << QByteArray();
    QTest::newRow("no blanks") << "0A1B" << false << QByteArray();
    QTest::newRow("other separator") << "0A-1B" << false << QByteArray();
    QTest::newRow("letter past F") << "0G" << false << QByteArray();
    QTest::newRow("single character") << "0" << false << QByteArray();
    QTest::newRow("blank first") << " 0A" << false << QByteArray();
    QTest::newRow("not Latin-1") << QString::fromUtf8("0A 中B") << false << QByteArray();
    // The length limit falls between 999 and 1000 characters: 333 pairs are 998 characters, and
    // one blank behind makes 999, still accepted.
    QTest::newRow("998 characters") << hexPairs(333) << true << countingBytes(333);
    QTest::newRow("999 characters, blank behind")
        << hexPairs(333) + " " << true << countingBytes(333);
    // hexPairs(334) is 1001 characters; left(1000) cuts the last digit, so this text ends in a
    // lone "4" and is refused.
    QTest::newRow("1000 characters") << hexPairs(334).left(1000) << false << QByteArray();
    // 1002 characters that are otherwise well formed are still refused, which shows that length
    // alone refuses a text.
    QTest::newRow("1002 characters well formed") << hexPairs(334) + " " << false << QByteArray();
    /* capitals of two letters must not shift the pairs */
    QTest::newRow("ligature ff") << QString::fromUtf8("\uFB00 ") << false << QByteArray();
}

void TestTabs::hexFormat()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    Window win;
    // A copy is kept so the test can check that the check leaves the caller's text unchanged,
    // whatever it does internally.
    const QString before = text;
    QCOMPARE(win.w.checkHexFormat(text), valid);
    QCOMPARE(text, before);
    // For accepted text the decoder must give the row's bytes, for example "0A 1B " becomes 0a 1b
    // with the trailing blank ignored.
    if (valid)
        QCOMPARE(textforms::hexTextBytes(text), bytes);
}

void TestTabs::byteForms()
{
    // 'a' and 'é' fit in Latin-1 and keep their codes 0x61 and 0xE9; '中' does not and becomes '?'.
    const QString mixed = QString::fromUtf8("aé中");
    QCOMPARE(textforms::eightBit(mixed), QByteArray("a\xE9?"));
    QCOMPARE(textforms::eightBit(QString::fromUtf8("\U0001F600")), QByteArray("??"));
    QCOMPARE(textforms::fromEightBit("\xE9\x41", 2), QString::fromUtf8("éA"));
    // UCS2 pairs are big-endian, high byte first: "AB" becomes 00 41 00 42.
    QCOMPARE(textforms::ucs2Pairs(QStringLiteral("AB")), hex("00410042"));
    QCOMPARE(textforms::ucs2Pairs(mixed), hex("006100e94e2d"));
    const QByteArray pairs = hex("4e2d0041ff");
    // Only whole pairs are read: 5 bytes give two characters and the odd 0xff is dropped, so 1
    // byte gives an empty string.
    QCOMPARE(textforms::fromUcs2Pairs(pairs.constData(), 5), QString::fromUtf8("中A"));
    QCOMPARE(textforms::fromUcs2Pairs(pairs.constData(), 1), QString());
    // Hex is shown in upper case with no blanks; a null pointer yields an empty string whatever
    // length it is given.
    QCOMPARE(textforms::shownHex("\x0A\xFF", 2), QStringLiteral("0AFF"));
    QCOMPARE(textforms::shownHex(nullptr, 3), QString());
}

void TestTabs::gsm7Forms_data()
{
    /* typed: the text mapped to septets and to the codes of a Text-mode text in the GSM set
       (null: septets only read back); shown: the septets read back */
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("septets");
    QTest::addColumn<QByteArray>("textCodes");
    QTest::addColumn<QString>("shown");
    // By default the text codes equal the septets and the shown text equals the typed one, so each
    // both() row checks encoding and decoding in one go.
    const auto both = [](const char *name, const char *text, const char *septets,
                         const char *textCodes = nullptr) {
        QTest::newRow(name) << QString::fromUtf8(text) << hex(septets)
                            << hex(textCodes != nullptr ? textCodes : septets)
                            << QString::fromUtf8(text);
    };
    both("ASCII letters, digits, blank", "Az09 !?", "417a30392021 3f");
    // Each of these three characters sits at a different septet than its ASCII code, so a coder
    // that passed ASCII through would fail here.
    both("what ASCII and the alphabet place apart", "@_$", "001102");
    both("line ends", "a\r\nb", "610d0a62");
    both("Latin letters", "£¥èéùìòÇØøÅåÆæßÉÄÖÑÜäöñüà",
         "0103040506070809 0b0c0e0f1c1d1e1f 5b5c5d5e 7b7c7d7e7f");
    both("signs", "¤¡§¿", "24405f60");
    /* in a Text-mode text 0x1A would be Ctrl-Z, the end of the entry */
    both("Greek capitals", "ΔΦΓΛΩΠΨΣΘΞ", "10 12 13 14 15 16 17 18 19 1a",
         "10 12 13 14 15 16 17 18 19 3f");
    /* in a Text-mode text the escape would end the entry */
    both("extension table", "€[]{}\\^~|\f", "1b65 1b3c 1b3e 1b28 1b29 1b2f 1b14 1b3d 1b40 1b0a",
         "3f3f3f3f3f 3f3f3f3f3f");
    // € takes the two septets 1b 65, but in Text-mode codes it becomes a single 3f, because the
    // escape is not allowed there.
    both("the Text-mode send", "@_$£é€", "0011020105 1b65", "0011020105 3f");
    // Each of the six characters maps to '?', 0x3f, in both forms, and 3f reads back as '?'; the
    // NUL is appended as a QChar because a C string literal would end at it.
    QTest::newRow("outside both tables") << QString::fromUtf8("中ç`…\x1b") + QChar(0)
                                         << hex("3f3f3f3f3f3f") << hex("3f3f3f3f3f3f") << "??????";
    // The emoji is one character made of two code units, and it becomes one '?' septet, not two.
    QTest::newRow("a character of two code units is one")
        << QString::fromUtf8("a\U0001F600b") << hex("613f62") << hex("613f62") << "a?b";
    // A null typed string marks rows that only test decoding: an escape before a code the
    // extension table lacks shows that code's basic-table character, so 1b41 reads "A" and 1b00
    // reads "@".
    QTest::newRow("escape before a code the extension lacks")
        << QString() << hex("1b41 1b00") << QByteArray() << "A@";
    // An escape followed by another escape shows as a blank, and decoding goes on with the next
    // code.
    QTest::newRow("two escapes") << QString() << hex("1b1b41") << QByteArray() << " A";
    QTest::newRow("escape at the end") << QString() << hex("411b") << QByteArray() << "A ";
    // 0xc1 has its top bit set, so it is no septet and shows as '?'.
    QTest::newRow("no septet") << QString() << hex("41c1") << QByteArray() << "A?";
}

void TestTabs::gsm7Forms()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, septets);
    QFETCH(QByteArray, textCodes);
    QFETCH(QString, shown);
    // isNull separates QString(), which skips the encoding checks, from an empty but non-null
    // string, which would run them.
    if (!typed.isNull()) {
        QCOMPARE(textforms::gsm7Septets(typed), septets);
        QCOMPARE(textforms::gsmTextCodes(typed), textCodes);
    }
    QCOMPARE(textforms::fromGsm7Septets(septets.constData(), int(septets.size())), shown);
}

/* Each of the 127 characters of the basic table goes out as the septet it is read from. */
void TestTabs::gsm7BasicTableBothWays()
{
    // 128 codes minus the escape 0x1B leave the 127 characters the comment above counts.
    for (int code = 0; code < 128; ++code) {
        if (code == 0x1B)
            continue;
        const char septet = char(code);
        const QString c = textforms::fromGsm7Septets(&septet, 1);
        // Each septet must decode to exactly one UTF-16 unit, otherwise re-encoding could not give
        // back a single byte.
        QCOMPARE(c.size(), 1);
        QCOMPARE(textforms::gsm7Septets(c), QByteArray(1, septet));
    }
    // A null pointer with a nonzero length decodes to an empty string.
    QCOMPARE(textforms::fromGsm7Septets(nullptr, 3), QString());
}

// mode, dcs and textCoding are the values expected in sms_mode, sms_pdu_dcs and sms_text_coding;
// init is expected in both task_init and at_held_count.
void TestTabs::smsControls_data()
{
    /* steps: controls clicked in turn; checked and enabled: the controls so, by short name */
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("dcs");
    QTest::addColumn<int>("textCoding");
    QTest::addColumn<int>("init");
    QTest::newRow("start") << ""
                           << "PDU UCS2"
                           << "PDU Text 7bit UCS2 Hex" << 0 << 8 << 4 << 0;
    // Clicking 7bit in PDU mode changes sms_pdu_dcs from 8 to 0 but leaves sms_text_coding at 4.
    QTest::newRow("7bit") << "7bit"
                          << "PDU 7bit"
                          << "PDU Text 7bit UCS2 Hex" << 0 << 0 << 4 << 0;
    // Clicking UCS2 sets sms_text_coding to 8 as well as sms_pdu_dcs, even in PDU mode.
    QTest::newRow("7bit UCS2") << "7bit UCS2"
                               << "PDU UCS2"
                               << "PDU Text 7bit UCS2 Hex" << 0 << 8 << 8 << 0;
    // 8bit is disabled in PDU mode, so its click is ignored and every value stays as at the start.
    QTest::newRow("disabled 8bit") << "8bit"
                                   << "PDU UCS2"
                                   << "PDU Text 7bit UCS2 Hex" << 0 << 8 << 4 << 0;
    // Switching to Text from UCS2 checks 8bit, disables 7bit and enables 8bit, moves sms_pdu_dcs
    // to 4, and starts the set-up (init 1) because a mode control was clicked.
    QTest::newRow("Text from UCS2") << "Text"
                                    << "Text 8bit"
                                    << "PDU Text 8bit UCS2 Hex" << 1 << 4 << 4 << 1;
    QTest::newRow("Text UCS2") << "Text UCS2"
                               << "Text UCS2"
                               << "PDU Text 8bit UCS2 Hex" << 1 << 8 << 8 << 1;
    QTest::newRow("Text, disabled 7bit") << "Text 7bit"
                                         << "Text 8bit"
                                         << "PDU Text 8bit UCS2 Hex" << 1 << 4 << 4 << 1;
    QTest::newRow("Text PDU") << "Text PDU"
                              << "PDU UCS2"
                              << "PDU Text 7bit UCS2 Hex" << 0 << 8 << 8 << 1;
    // Ticking Hex in Text mode forces PDU with 8bit and disables Text, 7bit and UCS2; unticking it
    // (next row) returns to PDU UCS2 with sms_text_coding at 4.
    QTest::newRow("Text Hex") << "Text Hex"
                              << "PDU 8bit Hex"
                              << "PDU 8bit Hex" << 0 << 4 << 4 << 1;
    QTest::newRow("Text Hex untick") << "Text Hex Hex"
                                     << "PDU UCS2"
                                     << "PDU Text 7bit UCS2 Hex" << 0 << 8 << 4 << 1;
    QTest::newRow("UCS2 Hex untick keeps text coding")
        << "UCS2 Hex Hex"
        << "PDU UCS2"
        << "PDU Text 7bit UCS2 Hex" << 0 << 8 << 8 << 1;
    QTest::newRow("Hex PDU") << "Hex PDU"
                             << "PDU UCS2 Hex"
                             << "PDU 7bit Hex" << 0 << 8 << 8 << 1;
    QTest::newRow("Hex, disabled Text") << "Hex Text"
                                        << "PDU 8bit Hex"
                                        << "PDU 8bit Hex" << 0 << 4 << 4 << 1;
}

void TestTabs::smsControls()
{
    QFETCH(QString, steps);
    QFETCH(QString, checked);
    QFETCH(QString, enabled);
    QFETCH(int, mode);
    QFETCH(int, dcs);
    QFETCH(int, textCoding);
    QFETCH(int, init);
    Window win;
    clickAll(win, steps);
    QStringList isChecked, isEnabled;
    for (const QString &name : kSmsControls) {
        auto *c = win.child<QAbstractButton>(smsControl(name));
        if (c->isChecked())
            isChecked << name;
        if (c->isEnabled())
            isEnabled << name;
    }
    // Takes the string by value and returns its blank-separated words sorted, to match the sorted
    // lists built from the widgets.
    const auto sorted = [](QString s) {
        QStringList l = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        l.sort();
        return l;
    };
    isChecked.sort();
    isEnabled.sort();
    QCOMPARE(isChecked, sorted(checked));
    QCOMPARE(isEnabled, sorted(enabled));
    QCOMPARE(int(sms_mode), mode);
    QCOMPARE(int(sms_pdu_dcs), dcs);
    QCOMPARE(int(sms_text_coding), textCoding);
    QCOMPARE(int(task_init), init);
    // However many mode clicks a row makes, the set-up is held once and never started: at_task
    // stays at AT_TASK_NONE and nothing is written to the capture.
    QCOMPARE(int(at_held_count), init); /* the set-up held once, however often clicked */
    QCOMPARE(int(at_task), int(AT_TASK_NONE));
    QVERIFY(capture::blocks().empty());
}

/* A mode control while the set-up runs holds it once more, so that it runs again in the mode
   clicked: the running one may be past its "AT+CMGF=". */
void TestTabs::modeControlWhileTheSetUpRuns()
{
    // One window serves all three buttons; the core is reset before each, so each button is tested
    // against a fresh set-up that is running at step 5.
    Window win;
    for (const char *button : {"radioButton_Text", "radioButton_PDU", "checkBox__Hex"}) {
        core_reset_for_test();
        task_init = 1;
        at_task = AT_TASK_INIT;
        at_task_step[AT_TASK_INIT] = 5;
        win.click(button);
        QCOMPARE(int(at_held_count), 1);
        QCOMPARE(int(at_held[0]), int(AT_TASK_INIT));
        // The running set-up keeps its step 5; the click only queues one more run and does not
        // rewind the current one.
        QCOMPARE(int(at_task_step[AT_TASK_INIT]), 5);
    }
}

void TestTabs::smsSend_data()
{
    /* The record of the mode the steps leave, after the send button; sent false: no task and
       the record untouched. */
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("coding");
    QTest::addColumn<QByteArray>("tpa");
    QTest::addColumn<int>("boxes");
    // The limits shown by the rows: 70 characters in UCS2, 160 septets in 7bit and 160 characters
    // in Text 8bit, 140 bytes in hex; one more in each is refused without any message box.
    const QString a160(160, QLatin1Char('a'));
    const QString u70(70, QChar(0x4E2D));
    QByteArray u70bytes;
    for (int i = 0; i < 70; ++i)
        u70bytes += hex("4e2d");
    // A plain 11-digit number is sent with "86" in front in PDU mode and with "+86" in Text mode;
    // a number already starting with "+" is passed unchanged.
    const QString n = "13800138000";
    const QByteArray n86 = "8613800138000";
    const QByteArray plus86 = "+8613800138000"; /* a Text-mode number goes with "+" */

    QTest::newRow("UCS2") << "" << n << "AB" << true << hex("00410042") << 8 << n86 << 0;
    QTest::newRow("UCS2 70 characters") << "" << n << u70 << true << u70bytes << 8 << n86 << 0;
    QTest::newRow("UCS2 71 characters")
        << "" << n << u70 + "x" << false << QByteArray() << 0 << QByteArray() << 0;
    QTest::newRow("UCS2 empty") << "" << n << "" << true << QByteArray() << 8 << n86 << 0;
    QTest::newRow("7bit 160") << "7bit" << n << a160 << true << a160.toLatin1() << 0 << n86 << 0;
    QTest::newRow("7bit 161") << "7bit" << n << a160 + "a" << false << QByteArray() << 0
                              << QByteArray() << 0;
    // é maps to septet 05 and 中 has no septet and becomes 3f; the data holds one byte per septet,
    // unpacked.
    QTest::newRow("7bit outside the alphabet")
        << "7bit" << n << QString::fromUtf8("é中") << true << hex("053f") << 0 << n86 << 0;
    /* the number's "?" is no digit: the engine refuses it */
    QTest::newRow("number outside Latin-1") << "7bit" << QString::fromUtf8("1中") << "hi" << false
                                            << QByteArray() << 0 << QByteArray() << 0;
    QTest::newRow("7bit alphabet and extension")
        << "7bit" << n << QString::fromUtf8("@_$€[") << true << hex("001102 1b65 1b3c") << 0 << n86
        << 0;
    // € costs two septets, so 158 letters plus € are exactly 160 septets and accepted, while 159
    // plus € is 161 and refused.
    QTest::newRow("7bit 160 septets with an escape")
        << "7bit" << n << QString(158, QLatin1Char('a')) + QChar(0x20AC) << true
        << QByteArray(158, 'a') + hex("1b65") << 0 << n86 << 0;
    QTest::newRow("7bit 161 septets with an escape")
        << "7bit" << n << QString(159, QLatin1Char('a')) + QChar(0x20AC) << false << QByteArray()
        << 0 << QByteArray() << 0;
    QTest::newRow("7bit empty") << "7bit" << n << "" << true << QByteArray() << 0 << n86 << 0;
    QTest::newRow("long number unchanged")
        << ""
        << "+8613800138000"
        << "A" << true << hex("0041") << 8 << QByteArray("+8613800138000") << 0;
    QTest::newRow("empty number") << ""
                                  << ""
                                  << "A" << false << QByteArray() << 0 << QByteArray() << 0;
    QTest::newRow("number too long for the core")
        << ""
        << "123456789012345678901"
        << "A" << false << QByteArray() << 0 << QByteArray() << 0;
    QTest::newRow("Text 8bit 161")
        << "Text" << n << a160 + "a" << false << QByteArray() << 0 << QByteArray() << 0;
    // @_$£é map to 00 11 02 01 05; €, Ξ and 中 each become 3f, because a Text-mode text may not
    // carry the escape or the code 0x1A.
    QTest::newRow("Text 8bit in the GSM alphabet")
        << "Text" << n << QString::fromUtf8("@_$£é€Ξ中") << true << hex("0011020105 3f3f3f") << 4
        << plus86 << 0;
    QTest::newRow("Text 8bit") << "Text" << n << "hi" << true << QByteArray("hi") << 4 << plus86
                               << 0;
    QTest::newRow("Text 8bit 160")
        << "Text" << n << a160 << true << a160.toLatin1() << 4 << plus86 << 0;
    QTest::newRow("Text UCS2") << "Text UCS2" << n << "AB" << true << hex("00410042") << 8 << plus86
                               << 0;
    // A "+" and 20 digits are accepted here, while 21 digits without "+" are refused in the
    // earlier row.
    QTest::newRow("Text UCS2 longest number")
        << "Text UCS2"
        << "+12345678901234567890"
        << "A" << true << hex("0041") << 8 << QByteArray("+12345678901234567890") << 0;
    QTest::newRow("hex") << "Hex" << n << "0a 1b" << true << hex("0a1b") << 4 << n86 << 0;
    QTest::newRow("hex empty") << "Hex" << n << "" << true << QByteArray() << 4 << n86 << 0;
    QTest::newRow("hex 140 bytes")
        << "Hex" << n << hexPairs(140) << true << countingBytes(140) << 4 << n86 << 0;
    QTest::newRow("hex 141 bytes")
        << "Hex" << n << hexPairs(141) << false << QByteArray() << 0 << QByteArray() << 0;
    // 333 pairs are a valid 998-character text, yet as 333 bytes they exceed 140, so the send is
    // refused with no box; only the malformed "0A1B" shows one.
    QTest::newRow("hex 333 bytes")
        << "Hex" << n << hexPairs(333) << false << QByteArray() << 0 << QByteArray() << 0;
    QTest::newRow("hex wrong format")
        << "Hex" << n << "0A1B" << false << QByteArray() << 0 << QByteArray() << 1;
    // The pressed record's coding is 4 here, although smsControls' "Hex PDU" row leaves
    // sms_pdu_dcs at 8, so a hex send with the box ticked carries coding 4 regardless of
    // sms_pdu_dcs.
    QTest::newRow("hex after PDU keeps 8bit")
        << "Hex PDU" << n << "FF" << true << hex("ff") << 4 << n86 << 0;
}

/* The message the core fixed at the press: its destination, coding and data, which its
   "AT+CMGS=" line and body are built of. */
static void expectPressed(const QByteArray &tpa, const QByteArray &data, int coding)
{
    // The record's mode must match the mode in force at the press; it decides which of the two
    // records holds the message.
    QCOMPARE(int(sms_out_mode), int(sms_mode));
    if (sms_mode == SMS_MODE_TEXT) {
        // tpa is compared as a NUL-terminated string, and the data only up to the stored length,
        // so bytes beyond it are not checked.
        QCOMPARE(QByteArray(sms_out_text.tpa), tpa);
        QCOMPARE(int(sms_out_text.coding), coding);
        QCOMPARE(QByteArray((const char *)sms_out_text.text, sms_out_text.len), data);
    } else {
        QCOMPARE(QByteArray(sms_out_pdu.tpa), tpa);
        QCOMPARE(int(sms_out_pdu.dcs), coding);
        QCOMPARE(QByteArray((const char *)sms_out_pdu.ud, sms_out_pdu.ud_len), data);
    }
}

void TestTabs::smsSend()
{
    QFETCH(QString, steps);
    QFETCH(QString, number);
    QFETCH(QString, text);
    QFETCH(bool, sent);
    QFETCH(QByteArray, data);
    QFETCH(int, coding);
    QFETCH(QByteArray, tpa);
    QFETCH(int, boxes);
    Window win;
    clickAll(win, steps);
    win.child<QLineEdit>("lineEdit")->setText(number);
    win.box("sendinfoEdit")->setPlainText(text);
    win.click("messageButton");

    // Only the malformed-hex row expects a box, and its title, text and warning icon are checked.
    QCOMPARE(win.boxes.shown.size(), boxes);
    if (boxes > 0) {
        const ShownBox &b = win.boxes.shown.first();
        QCOMPARE(b.title, QStringLiteral("格式错误"));
        QCOMPARE(b.text, QStringLiteral("参考格式为xx xx xx！"));
        QCOMPARE(b.icon, QMessageBox::Warning);
    }
    // The send box keeps its text after the press, whether the send is refused or accepted.
    QCOMPARE(win.box("sendinfoEdit")->toPlainText(), text);
    QCOMPARE(int(task_sms_send), sent ? 1 : 0);
    // Refused rows stop after the task flag check; the record is only compared when a send was
    // pressed.
    if (!sent)
        return;
    expectPressed(tpa, data, coding);
}

/* A second press while the first is pressed changes nothing of the first. */
void TestTabs::smsSendWhileSending()
{
    Window win;
    win.child<QLineEdit>("lineEdit")->setText("10086");
    win.box("sendinfoEdit")->setPlainText("A");
    win.click("messageButton");
    // Defaults are PDU and UCS2, so "10086" becomes "8610086" and "A" becomes 00 41.
    expectPressed("8610086", hex("0041"), SMS_DCS_UCS2);
    // Setting step 2 makes the first send look under way; the second press must leave both that
    // step and the record as they are.
    at_task_step[AT_TASK_SMS_SEND] = 2;
    win.child<QLineEdit>("lineEdit")->setText("10010");
    win.box("sendinfoEdit")->setPlainText("B");
    win.click("messageButton");
    expectPressed("8610086", hex("0041"), SMS_DCS_UCS2);
    QCOMPARE(int(at_task_step[AT_TASK_SMS_SEND]), 2);
}

namespace {

/* A message as the scanner stores it. */
SmsRxMessage rxMessage(int kind, int coding, const QByteArray &data, int len,
                       const char *sender = "8613912345678", const char *stamp = "")
{
    SmsRxMessage m;
    // Zeroing first leaves the strings NUL-terminated and the unused data bytes zero.
    memset(&m, 0, sizeof m);
    m.kind = uint8_t(kind);
    m.coding = uint8_t(coding);
    // Copying at most size-1 bytes keeps the final NUL; a longer sender is cut off.
    strncpy(m.sender, sender, sizeof m.sender - 1);
    strncpy(m.stamp, stamp, sizeof m.stamp - 1);
    // The copy is capped at the data field, but len is stored separately as a uint8_t, so a row
    // can claim more bytes than the field holds (the 255 row), and a length above 255 would wrap.
    memcpy(m.data, data.constData(), size_t(qMin<qsizetype>(data.size(), sizeof m.data)));
    m.len = uint8_t(len);
    return m;
}

void putMessage(const SmsRxMessage &m)
{
    sms_rx_put(&m);
}

/* The entries a receive box shows for messages numbered from..to - 1 of putNumbered. */
QStringList numberedLines(int from, int to)
{
    // Each message gives a header line, its sender alone because the stamp is empty, and then a
    // text that spans two lines: numberedLines(0, 1) is "0" and "m0\nline".
    QStringList lines;
    for (int i = from; i < to; ++i)
        lines << QStringLiteral("%1").arg(i) << QStringLiteral("m%1\nline").arg(i);
    return lines;
}

/* Message i from sender i, of two lines. */
void putNumbered(int i)
{
    // The text is ASCII letters, digits and a line end, all of which keep their codes in the GSM
    // alphabet, so a Text-kind 7-bit message shows exactly as typed.
    const QByteArray text = QStringLiteral("m%1\nline").arg(i).toLatin1();
    putMessage(rxMessage(SMS_MODE_TEXT, SMS_DCS_7BIT, text, int(text.size()),
                         QByteArray::number(i).constData()));
}

} // namespace

void TestTabs::smsDisplay_data()
{
    /* One received message in the store; the mode controls as they stand then, which do not
       decide how it shows. */
    QTest::addColumn<bool>("hexBox");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("coding"); /* how its data reads */
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("len");
    QTest::addColumn<QString>("text");
    // Seventy NULs, each replaced by the pair 4e 2d, make 140 bytes, which is 70 '中'.
    const QByteArray u70 = QByteArray(70, '\0').replace('\0', QByteArray("\x4e\x2d", 2));
    const int pdu = SMS_MODE_PDU;
    const int txt = SMS_MODE_TEXT;
    QTest::newRow("PDU UCS2 140 bytes")
        << false << pdu << pdu << 8 << u70 << 140 << QString(70, QChar(0x4E2D));
    // With 139 bytes the odd last byte is dropped, leaving 69 characters.
    QTest::newRow("PDU UCS2 139 bytes")
        << false << pdu << pdu << 8 << u70 << 139 << QString(69, QChar(0x4E2D));
    // Seven bytes give six characters because 1b 65 reads as the single €.
    QTest::newRow("PDU 7bit") << false << pdu << pdu << 0 << hex("0011021b656805") << 7
                              << QString::fromUtf8("@_$€hé");
    // With the hex box ticked a 7-bit message shows its septets one byte each, as stored, not
    // packed.
    QTest::newRow("PDU 7bit in hex shows septets")
        << true << pdu << pdu << 0 << hex("001b65") << 3 << "001B65";
    QTest::newRow("PDU 8bit as Latin-1")
        << false << pdu << pdu << 4 << hex("486920e9ff") << 5 << QString::fromUtf8("Hi éÿ");
    QTest::newRow("PDU 8bit in hex") << true << pdu << pdu << 4 << hex("0aff") << 2 << "0AFF";
    // A data coding group byte of 0xF6 makes the data read as 8-bit, so 41 42 shows "AB".
    QTest::newRow("PDU data coding group, 8-bit")
        << false << pdu << pdu << 0xF6 << hex("4142") << 2 << "AB";
    /* a PDU message keeps its TP-DCS, which names the alphabet its data reads by */
    for (const schemes::Scheme &c : schemes::all) {
        const schemes::Sample m = schemes::sample(c.alphabet);
        const QByteArray data = bytesOf(m.data.data(), int(m.data.size()));
        QTest::newRow(QByteArray("PDU TP-DCS ").append(c.name).constData())
            << false << pdu << pdu << c.dcs << data << int(data.size())
            << QString::fromUtf8(m.shown);
    }
    QTest::newRow("PDU 7bit class 0 in hex shows septets")
        << true << pdu << pdu << 0xF0 << hex("001b65") << 3 << "001B65";
    // len 255 is past SMS_UD_SIZE, so the display stops at the field: each 0x11 byte shows as
    // "11", 2 × SMS_UD_SIZE digits in all.
    QTest::newRow("count past the field stops at it")
        << true << pdu << pdu << 4 << QByteArray(SMS_UD_SIZE, '\x11') << 255
        << QString(2 * SMS_UD_SIZE, QLatin1Char('1'));
    QTest::newRow("Text GSM through the alphabet")
        << false << txt << txt << 0 << hex("0211 1b65 00 68") << 6 << QString::fromUtf8("$_€@h");
    // Text-mode UCS2 reads whole pairs only, so 00 41 00 42 ff shows "AB".
    QTest::newRow("Text UCS2") << false << txt << txt << 8 << hex("00410042ff") << 5 << "AB";
    QTest::newRow("Text 8-bit data as Latin-1")
        << false << txt << txt << 4 << hex("41e9") << 2 << QString::fromUtf8("Aé");
    // The message's own kind decides how it reads, not the mode controls: a Text message in PDU
    // mode with hex ticked shows its own bytes "0211".
    QTest::newRow("Text in hex shows its own data")
        << true << pdu << txt << 0 << hex("0211") << 2 << "0211";
    QTest::newRow("Text in PDU mode")
        << false << pdu << txt << 8 << hex("4e2d") << 2 << QString::fromUtf8("中");
    QTest::newRow("PDU in Text mode") << false << txt << pdu << 0 << hex("00") << 1 << "@";
}

/* Appended below what the box held, under its sender and time line; the sender field shows its
   sender. */
void TestTabs::smsDisplay()
{
    QFETCH(bool, hexBox);
    QFETCH(int, mode);
    QFETCH(int, kind);
    QFETCH(int, coding);
    QFETCH(QByteArray, data);
    QFETCH(int, len);
    QFETCH(QString, text);
    Window win;
    // The hex box is set with setChecked rather than clicked, and sms_mode is written directly
    // afterwards, so the controls' click handlers do not shape the state tested here.
    win.child<QCheckBox>("checkBox__Hex")->setChecked(hexBox);
    sms_mode = uint8_t(mode);
    putMessage(rxMessage(kind, coding, data, len, "8613912345678", "24/12/01,10:00:00+32"));
    // Both fields start with "old": the receive box must keep it and append below, the sender
    // field must be replaced.
    win.child<QLineEdit>("lineEdit_2")->setText("old");
    win.box("recinfoEdit")->setPlainText("old");
    evt_sms_received = 1;
    win.tick();
    // The tick clears the receive event as it handles it.
    QCOMPARE(int(evt_sms_received), 0);
    QCOMPARE(win.box("recinfoEdit")->toPlainText(),
             "old\n8613912345678 24/12/01,10:00:00+32\n" + text);
    QCOMPARE(win.child<QLineEdit>("lineEdit_2")->text(), QStringLiteral("8613912345678"));
}

/* A PDU's 14 time stamp digits in the form a Text-mode header has; anything else as it came. */
void TestTabs::smsDisplayHeader_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("stamp");
    QTest::addColumn<QString>("header");
    // The 14 digits are read as pairs: year, month, day, hour, minute, second and zone, so
    // "24120110000032" shows "24/12/01,10:00:00+32".
    QTest::newRow("PDU, zone ahead")
        << int(SMS_MODE_PDU) << QByteArray("13912345678") << QByteArray("24120110000032")
        << "13912345678 24/12/01,10:00:00+32";
    // The zone pair "A0" shows as "-20", as the row name says, by way of its sign bit.
    QTest::newRow("PDU, zone behind (sign bit)")
        << int(SMS_MODE_PDU) << QByteArray("1") << QByteArray("991231235959A0")
        << "1 99/12/31,23:59:59-20";
    // "2F" in the zone pair is not digits, so the whole stamp is shown as it came.
    QTest::newRow("PDU, not digits") << int(SMS_MODE_PDU) << QByteArray("1")
                                     << QByteArray("4221100100002F") << "1 4221100100002F";
    QTest::newRow("PDU, short") << int(SMS_MODE_PDU) << QByteArray("1") << QByteArray("4221")
                                << "1 4221";
    QTest::newRow("Text, as the header has it")
        << int(SMS_MODE_TEXT) << QByteArray("+8613800138000") << QByteArray("42211001000023")
        << "+8613800138000 42211001000023";
    // A missing part is left out together with its blank; with neither part the header line is
    // empty and the box reads "\nhi".
    QTest::newRow("no stamp") << int(SMS_MODE_TEXT) << QByteArray("+1") << QByteArray() << "+1";
    QTest::newRow("no sender") << int(SMS_MODE_TEXT) << QByteArray() << QByteArray("x") << "x";
    QTest::newRow("neither") << int(SMS_MODE_TEXT) << QByteArray() << QByteArray() << "";
}

void TestTabs::smsDisplayHeader()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, sender);
    QFETCH(QByteArray, stamp);
    QFETCH(QString, header);
    Window win;
    putMessage(rxMessage(kind, SMS_DCS_8BIT, "hi", 2, sender.constData(), stamp.constData()));
    win.tick();
    QCOMPARE(win.box("recinfoEdit")->toPlainText(), header + "\nhi");
    QCOMPARE(win.child<QLineEdit>("lineEdit_2")->text(), QString::fromLatin1(sender));
}

/* Each message once, in order, whatever the receive event and the records say; the records are
   left alone. A full number field is read no further. */
void TestTabs::smsDisplayEachMessageOnce()
{
    Window win;
    // A number is written into the PDU receive record to show the display does not read from it:
    // with the event set and the store empty, the tick adds nothing, and the record stays "999".
    strcpy(sms_pdu_rec.tpa, "999");
    evt_sms_received = 1;
    win.tick();
    QCOMPARE(win.box("recinfoEdit")->toPlainText(), QString());
    QCOMPARE(int(evt_sms_received), 0);

    SmsRxMessage full = rxMessage(SMS_MODE_PDU, SMS_DCS_7BIT, "first", 5);
    // The sender field is filled to its end with no NUL; the header shows SMS_NUMBER_SIZE sevens
    // and nothing past them.
    memset(full.sender, '7', sizeof full.sender);
    putMessage(full);
    putMessage(rxMessage(SMS_MODE_PDU, SMS_DCS_7BIT, "second", 6, "2"));
    win.tick();
    // The second tick adds nothing, so each stored message is shown only once.
    win.tick();
    QCOMPARE(win.box("recinfoEdit")->toPlainText(),
             QString(SMS_NUMBER_SIZE, QLatin1Char('7')) + "\nfirst\n2\nsecond");
    QCOMPARE(win.child<QLineEdit>("lineEdit_2")->text(), QStringLiteral("2"));
    QCOMPARE(QByteArray(sms_pdu_rec.tpa), QByteArray("999"));
}

/* More messages than the store holds before a tick: the oldest go whole and their count stands
   where they stood. */
void TestTabs::smsDisplayCountsTheDropped()
{
    Window win;
    putNumbered(0);
    win.tick();
    // SMS_RX_STORE_COUNT + 6 messages are put before one tick, so the store drops messages 1 to 6.
    const int sent = SMS_RX_STORE_COUNT + 6;
    for (int i = 1; i <= sent; ++i)
        putNumbered(i);
    win.tick();
    QStringList want = numberedLines(0, 1);
    // The drop line stands between message 0, shown at the earlier tick, and message 7, the oldest
    // one kept; the sender field shows the last one, number sent.
    want << QStringLiteral("[6 messages lost]") << numberedLines(7, sent + 1);
    QCOMPARE(win.box("recinfoEdit")->toPlainText(), want.join(QLatin1Char('\n')));
    QCOMPARE(win.child<QLineEdit>("lineEdit_2")->text(), QString::number(sent));
}

/* The box keeps its latest 500 messages, each whole with its lines; its clear button empties it
   and the count starts again. */
void TestTabs::smsBoxKeepsItsLatestMessages()
{
    Window win;
    const int kept = 500;
    int next = 0;
    // Puts n messages at most SMS_RX_STORE_COUNT per tick, so the store never drops any and only
    // the box limit is tested; next keeps counting across calls.
    auto putTicked = [&](int n) {
        for (int sent = 0; sent < n; sent += SMS_RX_STORE_COUNT) {
            for (int i = 0; i < qMin(SMS_RX_STORE_COUNT, n - sent); ++i)
                putNumbered(next++);
            win.tick();
        }
    };
    putTicked(kept);
    QCOMPARE(win.box("recinfoEdit")->toPlainText(), numberedLines(0, kept).join('\n'));
    // 500 plus 130 makes 630 messages, and the box keeps the latest 500, numbers 130 to 629, each
    // with all three of its lines.
    putTicked(130);
    QCOMPARE(win.box("recinfoEdit")->toPlainText(), numberedLines(130, 630).join('\n'));

    win.click("pushButton_CLRRec");
    QCOMPARE(win.box("recinfoEdit")->toPlainText(), QString());
    // After the clear, next starts at 630; 501 more are put, 630 to 1130, so only 630 goes and the
    // box holds 631 to 1130.
    putTicked(kept + 1);
    QCOMPARE(win.box("recinfoEdit")->toPlainText(), numberedLines(631, 1131).join('\n'));
}

void TestTabs::clearButtons()
{
    static const struct
    {
        const char *button;
        QStringList cleared;
    } rows[] = {
        {"pushButton_CLRSend", {"lineEdit", "sendinfoEdit"}},
        {"pushButton_CLRRec", {"lineEdit_2", "recinfoEdit"}},
        {"pushButton", {"plainTextEdit_GPRS_Rec", "plainTextEdit_GPRS_Send"}},
        {"pushButton_2", {"plainTextEdit_NetRec", "plainTextEdit_NetSend"}},
        {"pushButton_ATClear", {"lineEdit_AT"}},
    };
    // Every field is given its own name as its text, so after a click an empty field shows it was
    // cleared and a field still holding its name shows it was not.
    const QStringList boxes = {"lineEdit",
                               "sendinfoEdit",
                               "lineEdit_2",
                               "recinfoEdit",
                               "plainTextEdit_GPRS_Rec",
                               "plainTextEdit_GPRS_Send",
                               "plainTextEdit_NetRec",
                               "plainTextEdit_NetSend",
                               "lineEdit_AT"};
    for (const auto &row : rows) {
        // A fresh window for each row, so one button's clearing cannot affect another's check.
        Window win;
        // Picks the widget type by the name's prefix, the same rule the filling loop below uses.
        auto textOf = [&](const QString &name) {
            if (name.startsWith(QLatin1String("lineEdit")))
                return win.child<QLineEdit>(name)->text();
            return win.child<QPlainTextEdit>(name)->toPlainText();
        };
        for (const QString &name : boxes) {
            if (name.startsWith(QLatin1String("lineEdit")))
                win.child<QLineEdit>(name)->setText(name);
            else
                win.child<QPlainTextEdit>(name)->setPlainText(name);
        }
        win.click(row.button);
        for (const QString &name : boxes)
            QCOMPARE(textOf(name), row.cleared.contains(name) ? QString() : name);
        // No clear button writes anything to the port.
        QVERIFY(capture::blocks().empty());
    }
}

void TestTabs::gprsConnect_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("modeIndex");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("udp");
    const QString host25(25, QLatin1Char('h'));
    // Mode index 0 expects gprs_udp 0 and index 1 expects 1; host and port are passed as typed,
    // even when empty or not a number.
    QTest::newRow("TCP") << "192.168.1.10"
                         << "5000" << 0 << true << 0;
    QTest::newRow("UDP") << "10.0.0.1"
                         << "6000" << 1 << true << 1;
    QTest::newRow("empty host and port passed") << ""
                                                << "" << 0 << true << 0;
    QTest::newRow("port not a number passed") << "example.test"
                                              << "abc" << 0 << true << 0;
    // 25 host characters and 7 port characters are the longest accepted; one more in either
    // refuses the connect.
    QTest::newRow("25 and 7 characters") << host25 << "1234567" << 1 << true << 1;
    QTest::newRow("host of 26 refused") << host25 + "h"
                                        << "5000" << 1 << false << 0;
    QTest::newRow("port of 8 refused") << "1.2.3.4"
                                       << "12345678" << 1 << false << 0;
}

void TestTabs::gprsConnect()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(int, modeIndex);
    QFETCH(bool, started);
    QFETCH(int, udp);
    Window win;
    // Old values are written first, so a refused press can be seen to leave them unchanged.
    strcpy(gprs_host, "old");
    strcpy(gprs_port, "1");
    win.hostBox()->setEditText(host);
    win.child<QLineEdit>("lineEdit_Port")->setText(port);
    win.child<QComboBox>("comboBox_Mod")->setCurrentIndex(modeIndex);
    // A set-up step is planted so the test can see that the connect press leaves it at 3.
    at_task_step[AT_TASK_INIT] = 3;
    win.click("pushButton_Connect");
    QCOMPARE(int(task_gprs_connect), started ? 1 : 0);
    QCOMPARE(int(gprs_udp), udp);
    QCOMPARE(QString::fromLatin1(gprs_host), started ? host : QStringLiteral("old"));
    QCOMPARE(QString::fromLatin1(gprs_port), started ? port : QStringLiteral("1"));
    QCOMPARE(int(at_task_step[AT_TASK_INIT]), 3);
    QVERIFY(capture::blocks().empty());
}

void TestTabs::gprsClose()
{
    Window win;
    win.click("pushButton_Break");
    // The close button sets the close task and leaves the connect task unset.
    QCOMPARE(int(task_gprs_close), 1);
    QCOMPARE(int(task_gprs_connect), 0);
}

void TestTabs::gprsSend_data()
{
    QTest::addColumn<bool>("hexBox");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("boxes");
    // Plain text is sent as UCS2 pairs; hex text as its bytes; empty text or hex is refused
    // without a box.
    QTest::newRow("text as pairs") << false << "AB" << true << hex("00410042") << 0;
    QTest::newRow("hex") << true << "01 02" << true << hex("0102") << 0;
    QTest::newRow("hex lower case") << true << "ab cd " << true << hex("abcd") << 0;
    QTest::newRow("empty text") << false << "" << false << QByteArray() << 0;
    QTest::newRow("empty hex") << true << "" << false << QByteArray() << 0;
    // 128 characters make 256 bytes of pairs, which fits; 129 make 258 and are refused, the same
    // bound as 256 hex bytes.
    QTest::newRow("128 characters fill the store")
        << false << QString(128, QLatin1Char('x')) << true
        << textforms::ucs2Pairs(QString(128, QLatin1Char('x'))) << 0;
    QTest::newRow("129 characters refused by the store")
        << false << QString(129, QLatin1Char('x')) << false << QByteArray() << 0;
    QTest::newRow("hex 256 bytes") << true << hexPairs(256) << true << countingBytes(256) << 0;
    QTest::newRow("hex 257 bytes refused") << true << hexPairs(257) << false << QByteArray() << 0;
    QTest::newRow("wrong hex") << true << "0A1B" << false << QByteArray() << 1;
}

void TestTabs::gprsSend()
{
    QFETCH(bool, hexBox);
    QFETCH(QString, text);
    QFETCH(bool, sent);
    QFETCH(QByteArray, data);
    QFETCH(int, boxes);
    Window win;
    win.child<QCheckBox>("checkBox_GPRSHex")->setChecked(hexBox);
    win.box("plainTextEdit_GPRS_Send")->setPlainText(text);
    // -1 marks that the press has not written a length, so a refused send can be seen to leave it
    // alone.
    gprs_tx_len = -1;
    win.click("pushButton_GPRS_Send");
    QCOMPARE(win.boxes.shown.size(), boxes);
    if (boxes > 0)
        QCOMPARE(win.boxes.shown.first().title, QStringLiteral("格式错误"));
    QCOMPARE(int(task_gprs_send), sent ? 1 : 0);
    if (sent)
        QCOMPARE(bytesOf(gprs_tx_data, gprs_tx_len), data);
    else
        QCOMPARE(int(gprs_tx_len), -1);
    // The send box keeps its text after the press.
    QCOMPARE(win.box("plainTextEdit_GPRS_Send")->toPlainText(), text);
}

/* Every frame stored since the last tick, each on a line of its own, in order and once; the
   hex box decides the form of the frames shown at a tick. Frames a full store dropped show as
   their byte count where they stood. */
void TestTabs::gprsDisplay()
{
    Window win;
    auto put = [](const QByteArray &bytes) {
        gprs_rx_put((const uint8_t *)bytes.constData(), uint32_t(bytes.size()));
    };
    // With the hex box off, "AB" shows with its odd ff dropped and 004f004b shows "OK"; the second
    // tick adds nothing.
    put(hex("00410042ff"));
    put(hex("004f004b"));
    win.tick();
    win.tick();
    win.child<QCheckBox>("checkBox_GPRSHex")->setChecked(true);
    put(hex("0aff"));
    // An empty frame still takes a line of its own, so the box shows an empty line between "0AFF"
    // and the longest frame.
    put(QByteArray());
    const QByteArray longest = countingBytes(GPRS_RX_FRAME_MAX);
    put(longest);
    win.tick();
    QCOMPARE(win.box("plainTextEdit_GPRS_Rec")->toPlainText(),
             QStringLiteral("AB\nOK\n0AFF\n\n") + textforms::shownHex(longest, longest.size()));

    win.box("plainTextEdit_GPRS_Rec")->clear();
    // Two more full-size frames than the store holds; the first two are dropped, and the box,
    // emptied just before, starts with their 2 × GPRS_RX_FRAME_MAX byte count.
    const int frames = GPRS_RX_STORE_SIZE / (GPRS_RX_HEAD_SIZE + GPRS_RX_FRAME_MAX) + 2;
    QStringList want = {QStringLiteral("[%1 bytes lost]").arg(2 * GPRS_RX_FRAME_MAX)};
    for (int i = 0; i < frames; ++i) {
        const QByteArray frame(GPRS_RX_FRAME_MAX, char(i));
        put(frame);
        if (i >= 2)
            want << textforms::shownHex(frame, frame.size());
    }
    win.tick();
    QCOMPARE(win.box("plainTextEdit_GPRS_Rec")->toPlainText(), want.join(QLatin1Char('\n')));
}

void TestTabs::netReceived_data()
{
    QTest::addColumn<bool>("hexBox");
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("line");
    QTest::newRow("5 bytes as text") << false << hex("00410042ff") << "AB";
    QTest::newRow("hex") << true << hex("0aff") << "0AFF";
    QTest::newRow("empty") << false << QByteArray() << "";
    // 600 bytes of 0xAB show as "AB" 600 times, 1200 characters on one line.
    QTest::newRow("600 bytes in hex")
        << true << QByteArray(600, '\xAB') << QString(600, QChar('A')).replace("A", "AB");
}

/* Shown while the port is closed too (the tabs disabled). */
void TestTabs::netReceived()
{
    QFETCH(bool, hexBox);
    QFETCH(QByteArray, block);
    QFETCH(QString, line);
    // A bare tele without a Window, so the tabs stay disabled and the core is not reset; received
    // data must show anyway.
    tele w;
    // The GPRS tab's hex box also sets the form of the network panel's received data.
    w.findChild<QCheckBox *>("checkBox_GPRSHex")->setChecked(hexBox);
    auto *panel = w.findChild<nettrans *>();
    auto *rec = w.findChild<QPlainTextEdit *>("plainTextEdit_NetRec");
    rec->setPlainText("before");
    // Emits the panel's signal directly, with no socket involved; the cast fits its unsigned char
    // pointer parameter.
    emit panel->receivedData(reinterpret_cast<unsigned char *>(block.data()), int(block.size()));
    QCOMPARE(rec->toPlainText(), "before\n" + line);
}

/* Both receive boxes keep their latest 2 000 lines; older lines go whole. */
void TestTabs::receiveBoxesKeepTheirLatestLines()
{
    const int kept = 2000;
    Window win;
    auto *panel = win.w.findChild<nettrans *>();
    QStringList want;
    // 2500 rounds, each adding one network line and one two-line GPRS frame; a tick every 100
    // rounds keeps at most 100 frames waiting in the store.
    for (int i = 0; i < kept + 500; ++i) {
        QByteArray block = textforms::ucs2Pairs(QStringLiteral("n%1").arg(i));
        emit panel->receivedData(reinterpret_cast<unsigned char *>(block.data()),
                                 int(block.size()));
        want << QStringLiteral("n%1").arg(i);
        const QByteArray frame = textforms::ucs2Pairs(QStringLiteral("g%1\ng").arg(i));
        gprs_rx_put((const uint8_t *)frame.constData(), uint32_t(frame.size()));
        if (i % 100 == 99)
            win.tick();
    }
    // One line per block: 2500 lines, of which the latest 2000, n500 to n2499, stay.
    QCOMPARE(win.box("plainTextEdit_NetRec")->toPlainText(), want.mid(500).join(QLatin1Char('\n')));
    const QStringList gprs = win.box("plainTextEdit_GPRS_Rec")->toPlainText().split('\n');
    QCOMPARE(gprs.size(), kept);
    // 2500 frames give 5000 lines; the latest 2000 are frames 1500 to 2499, so the box starts at
    // "g1500" and ends with the last frame's second line "g".
    QCOMPARE(gprs.first(), QStringLiteral("g1500"));
    QCOMPARE(gprs.last(), QStringLiteral("g"));
}

/* The panel listens by UDP on 127.0.0.1; a peer's datagram shows in the receive box and makes
   it the peer the send button writes to. */
void TestTabs::netSendAndReceiveOverUdp()
{
    Window win;
    auto *panel = win.w.findChild<nettrans *>();
    // The panel's widgets are reached through the panel itself, since Window::child skips them on
    // purpose.
    auto *address = panel->findChild<QComboBox *>("comboBox_IP");
    address->addItem("127.0.0.1");
    address->setCurrentIndex(address->count() - 1);
    panel->findChild<QLineEdit *>("lineEdit_Port")->setText(QString::number(freePort()));
    // The second entry is selected, the UDP listening this test relies on.
    panel->findChild<QComboBox *>("comboBox_TCP")->setCurrentIndex(1);
    panel->findChild<QPushButton *>("pushButton")->click();
    // The listening socket is a child of the panel; its local port is where the peer sends.
    auto *listener = panel->findChild<QUdpSocket *>();
    QVERIFY(listener != nullptr);
    QVERIFY(listener->localPort() != 0);

    QUdpSocket peer;
    // Binding to port 0 takes any free port; the panel learns the peer from the datagram it
    // receives and sends its replies there.
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    // "OK" as UCS2 pairs, shown as text because the hex box is off.
    peer.writeDatagram(hex("004f004b"), QHostAddress::LocalHost, listener->localPort());
    auto *rec = win.box("plainTextEdit_NetRec");
    QVERIFY(QTest::qWaitFor([&] { return !rec->toPlainText().isEmpty(); }, WAIT_MS));
    QCOMPARE(rec->toPlainText(), QStringLiteral("OK"));

    win.box("plainTextEdit_NetSend")->setPlainText("AB");
    win.click("pushButton_NetSend");
    win.child<QCheckBox>("checkBox_GPRSHex")->setChecked(true);
    win.box("plainTextEdit_NetSend")->setPlainText("01 02");
    win.click("pushButton_NetSend");
    win.child<QCheckBox>("checkBox_GPRSHex")->setChecked(false);
    // 512 characters make 1024 bytes of pairs, the longest send; netSendRefusals shows 513 is
    // refused.
    const QString longest(512, QChar(0x4E2D));
    win.box("plainTextEdit_NetSend")->setPlainText(longest);
    win.click("pushButton_NetSend");

    QList<QByteArray> got;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Reads every datagram waiting, each into a buffer sized by pendingDatagramSize, until
            // three have arrived.
            while (peer.hasPendingDatagrams()) {
                QByteArray d(int(peer.pendingDatagramSize()), '\0');
                peer.readDatagram(d.data(), d.size());
                got << d;
            }
            return got.size() >= 3;
        },
        WAIT_MS));
    // value() gives an empty array for a missing index, so a short list fails the comparison
    // instead of crashing.
    QCOMPARE(got.value(0), hex("00410042"));
    QCOMPARE(got.value(1), hex("0102"));
    QCOMPARE(got.value(2), textforms::ucs2Pairs(longest));
    QCOMPARE(got.value(2).size(), 1024);
    // Network sends go through the panel's socket and write nothing to the serial capture.
    QVERIFY(capture::blocks().empty());
}

/* 513 characters and wrong hex are not sent; the panel then has nothing to write. */
void TestTabs::netSendRefusals()
{
    Window win;
    auto *panel = win.w.findChild<nettrans *>();
    int written = 0;
    QObject::connect(panel, &nettrans::receivedData, panel, [&] { ++written; });
    // 513 characters are refused silently: no box is shown.
    win.box("plainTextEdit_NetSend")->setPlainText(QString(513, QLatin1Char('x')));
    win.click("pushButton_NetSend");
    QCOMPARE(win.boxes.shown.size(), 0);
    win.child<QCheckBox>("checkBox_GPRSHex")->setChecked(true);
    win.box("plainTextEdit_NetSend")->setPlainText("0A-1B");
    QStringList buttons;
    QWidget *parent = nullptr;
    // Runs while the box is the active modal widget, before the closer shuts it, so its buttons
    // and parent can still be read.
    win.boxes.onShown = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        parent = box->parentWidget();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
    };
    win.click("pushButton_NetSend");
    QCOMPARE(win.boxes.shown.size(), 1);
    QCOMPARE(buttons, QStringList{QStringLiteral("确认")});
    // The box's parent is the main window itself, and it has a single button.
    QCOMPARE(parent, &win.w);
    QCOMPARE(win.boxes.shown.first().text, QStringLiteral("参考格式为xx xx xx！"));
    // The refused text stays in the send box.
    QCOMPARE(win.box("plainTextEdit_NetSend")->toPlainText(), QStringLiteral("0A-1B"));
}

void TestTabs::atConsole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("command") << "AT+CSQ" << QByteArray("AT+CSQ\r\n");
    // The console line is sent as typed with "\r\n" appended, so an empty entry sends "\r\n"
    // alone.
    QTest::newRow("empty") << "" << QByteArray("\r\n");
    QTest::newRow("outside Latin-1") << QString::fromUtf8("AT中") << QByteArray("AT?\r\n");
    const QString longLine(300, QLatin1Char('A'));
    // 300 characters are written whole in one block, longer than a core line.
    QTest::newRow("longer than a core line") << longLine << longLine.toLatin1() + "\r\n";
}

/* Written once nothing is outstanding, and outstanding until its own answer; the task it went
   behind goes on. */
void TestTabs::atConsole()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    Window win;
    // A command of the set-up task is made to look outstanding, with an SMS send queued behind it.
    at_waiting = 1;
    at_expect = EXPECT_CSCA;
    at_cmd_task = AT_TASK_INIT;
    at_ticks = 3;
    task_sms_send = 1;
    win.child<QLineEdit>("lineEdit_AT")->setText(text);
    // Nothing is written while a command is outstanding; the console line only waits.
    win.click("pushButton_ATSend");
    QVERIFY(capture::blocks().empty());
    QCOMPARE(int(at_console_waiting), 1);
    // Completing the outstanding command and polling once writes the console line as the next and
    // only block, and the engine then expects the console's answer.
    at_complete();
    at_poll();
    QCOMPARE(capture::blocks().size(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(capture::blocks().front()), line);
    QCOMPARE(int(at_expect), int(EXPECT_CONSOLE));
    // The AT field keeps its text after sending.
    QCOMPARE(win.child<QLineEdit>("lineEdit_AT")->text(), text);
    // After six ticks with no answer nothing is outstanding, and the queued SMS send is still set.
    for (int i = 0; i < 6; ++i)
        at_tick();
    QCOMPARE(int(at_waiting), 0);
    QCOMPARE(int(task_sms_send), 1);
}

// QTEST_MAIN builds the application object and runs the slots; the moc include is needed because a
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestTabs)
#include "test_tabs.moc"
