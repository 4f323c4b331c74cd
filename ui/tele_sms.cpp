// The SMS tab: coding and mode controls, sending, the received message; the hex format check.
#include "tele.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include "core_gate.h"
#include "sms_pdu.h"
#include "sms_rx.h"
#include "text_forms.h"
#include "ui_tele.h"

namespace {

/* Longest messages: 8-bit and UCS2 texts are tested before they are converted, 7-bit text
   by its septets, an escape and its code counting two. */
const int SMS_7BIT_SEPTETS_MAX = SMS_SEPTETS_MAX;
const int SMS_8BIT_CHARS_MAX = SMS_UD_MAX;            /* a byte a character */
const int SMS_UCS2_CHARS_MAX = SMS_UD_OCTETS_MAX / 2; /* two bytes a character */
const int SMS_HEX_BYTES_MAX = SMS_UD_OCTETS_MAX;

/* Messages the receive box keeps. */
const int SMS_SHOWN_MAX = 500;

/* What each coding button writes into the core. */
const struct
{
    QRadioButton *Ui::tele::*button;
    int dcs;
    int textCoding;
} codingButtons[] = {
    {&Ui::tele::radioButton_7bit, SMS_DCS_7BIT, SMS_TEXT_GSM},
    {&Ui::tele::radioButton_8bit, SMS_DCS_8BIT, SMS_TEXT_GSM},
    {&Ui::tele::radioButton_UCS2, SMS_DCS_UCS2, SMS_TEXT_UCS2},
};

/* A zero-terminated number of a record, read no further than its field. */
QString recordNumber(const char (&tpa)[SMS_NUMBER_SIZE])
{
    return textforms::fromEightBit(tpa, int(qstrnlen(tpa, SMS_NUMBER_SIZE)));
}

/* A record's byte count, never past its field. */
int recordCount(int len)
{
    return qBound(0, len, SMS_UD_SIZE);
}

} // namespace

bool tele::checkHexFormat(QString text)
{
    return textforms::isHexText(text);
}

void tele::showHexFormatWarning()
{
    QMessageBox box(QMessageBox::Warning, tr("格式错误"), tr("参考格式为xx xx xx！"),
                    QMessageBox::NoButton, this);
    box.addButton(tr("确认"), QMessageBox::AcceptRole);
    box.exec();
}

bool tele::typedHexBytes(const QString &text, QByteArray &bytes)
{
    const QString upper = text.toUpper();
    if (!checkHexFormat(upper)) {
        showHexFormatWarning();
        return false;
    }
    bytes = textforms::hexTextBytes(upper);
    return true;
}

void tele::setSmsCoding(int dcs, int textCoding)
{
    withCore([=] {
        sms_pdu_dcs = uint8_t(dcs);
        sms_text_coding = uint8_t(textCoding);
    });
}

void tele::codingButtonClicked(const QRadioButton *button)
{
    for (const auto &row : codingButtons)
        if (ui->*row.button == button && button->isChecked())
            setSmsCoding(row.dcs, row.textCoding);
}

/* One of the three is always selected; UCS2 is the form's own choice. */
void tele::selectedSmsCoding(int &dcs, int &textCoding) const
{
    dcs = SMS_DCS_UCS2;
    textCoding = SMS_TEXT_UCS2;
    for (const auto &row : codingButtons) {
        if ((ui->*row.button)->isChecked()) {
            dcs = row.dcs;
            textCoding = row.textCoding;
        }
    }
}

void tele::on_radioButton_7bit_clicked()
{
    codingButtonClicked(ui->radioButton_7bit);
}

void tele::on_radioButton_8bit_clicked()
{
    codingButtonClicked(ui->radioButton_8bit);
}

void tele::on_radioButton_UCS2_clicked()
{
    codingButtonClicked(ui->radioButton_UCS2);
}

/* The mode controls hold the set-up, which reads sms_mode when it sends its "AT+CMGF=": the mode
   is always stored before the set-up is held. */
void tele::on_radioButton_Text_clicked()
{
    if (!ui->radioButton_Text->isChecked())
        return;
    withCore([] {
        sms_mode = SMS_MODE_TEXT;
        sms_text_coding = SMS_TEXT_GSM;
    });
    ui->radioButton_8bit->setChecked(true);
    on_radioButton_8bit_clicked();
    withCore([] { at_init_press(); });
    ui->radioButton_8bit->setEnabled(true);
    ui->radioButton_7bit->setEnabled(false);
}

void tele::on_radioButton_PDU_clicked()
{
    if (!ui->radioButton_PDU->isChecked())
        return;
    withCore([] {
        sms_mode = SMS_MODE_PDU;
        sms_pdu_dcs = SMS_DCS_UCS2;
        at_init_press();
    });
    ui->radioButton_8bit->setEnabled(false);
    ui->radioButton_7bit->setEnabled(true);
    ui->radioButton_UCS2->setChecked(true);
    on_radioButton_UCS2_clicked();
}

/* Neither branch touches sms_text_coding. */
void tele::on_checkBox__Hex_clicked()
{
    const bool hex = ui->checkBox__Hex->isChecked();
    if (hex) {
        ui->radioButton_7bit->setEnabled(false);
        ui->radioButton_Text->setEnabled(false);
        ui->radioButton_UCS2->setEnabled(false);
        ui->radioButton_8bit->setEnabled(true);
        ui->radioButton_8bit->setChecked(true);
        ui->radioButton_PDU->setChecked(true);
    } else {
        ui->radioButton_7bit->setEnabled(true);
        ui->radioButton_8bit->setEnabled(false);
        ui->radioButton_Text->setEnabled(true);
        ui->radioButton_UCS2->setEnabled(true);
        ui->radioButton_UCS2->setChecked(true);
    }
    withCore([hex] {
        sms_mode = SMS_MODE_PDU;
        sms_pdu_dcs = hex ? SMS_DCS_8BIT : SMS_DCS_UCS2;
        at_init_press();
    });
}

/* The core refuses a number too long for its records and drops a request while a message is
   being sent; neither shows. */
void tele::on_messageButton_clicked()
{
    const QString text = ui->sendinfoEdit->toPlainText();
    QByteArray data;
    int coding;
    if (ui->checkBox__Hex->isChecked()) {
        if (!typedHexBytes(text, data) || data.size() > SMS_HEX_BYTES_MAX)
            return;
        coding = SMS_DCS_8BIT;
    } else {
        bool gsmText = false;
        coding = withCore([&] {
            gsmText = sms_mode == SMS_MODE_TEXT && sms_text_coding == SMS_TEXT_GSM;
            return int(sms_pdu_dcs);
        });
        if (gsmText && coding != SMS_DCS_UCS2) {
            if (text.size() > SMS_8BIT_CHARS_MAX)
                return;
            data = textforms::gsmTextCodes(text);
        } else if (coding == SMS_DCS_7BIT) {
            data = textforms::gsm7Septets(text);
            if (data.size() > SMS_7BIT_SEPTETS_MAX)
                return;
        } else if (coding == SMS_DCS_8BIT) {
            if (text.size() > SMS_8BIT_CHARS_MAX)
                return;
            data = textforms::eightBit(text);
        } else {
            if (text.size() > SMS_UCS2_CHARS_MAX)
                return;
            data = textforms::ucs2Pairs(text);
        }
    }
    const QByteArray number = textforms::eightBit(ui->lineEdit->text());
    withCore([&] {
        sms_send_start(number.constData(), data.constData(), (unsigned char)data.size(), coding);
    });
}

void tele::on_pushButton_CLRSend_clicked()
{
    ui->lineEdit->clear();
    ui->sendinfoEdit->clear();
}

void tele::on_pushButton_CLRRec_clicked()
{
    ui->lineEdit_2->clear();
    ui->recinfoEdit->clear();
}

namespace {

/* A message of the receive store, or only the count of those dropped in front of it. */
struct TakenSms
{
    uint32_t lostBefore;
    bool isMessage;
    SmsRxMessage message;
};

/* Marks the first line of each entry of the receive box: a message with the count of those
   dropped in front of it. */
const int SMS_ENTRY_START = 1;

/* The time stamp as a Text-mode header gives it ("yy/MM/dd,hh:mm:ss+zz", the zone in quarter
   hours); a PDU's 14 TP-SCTS digits are put in that form, the zone's sign being bit 3 of its
   first digit (GSM 03.40). Anything else shows as it came. */
QString smsStamp(const SmsRxMessage &m)
{
    const QString stamp = textforms::fromEightBit(m.stamp, int(qstrnlen(m.stamp, sizeof m.stamp)));
    const int zoneAt = 12; /* year, month, day, hour, minute, second, then the zone */
    if (m.kind != SMS_MODE_PDU || stamp.size() != zoneAt + 2)
        return stamp;
    bool digits = true;
    for (int i = 0; i < stamp.size() && digits; ++i)
        digits = i == zoneAt || stamp[i].isDigit();
    bool hexDigit = false;
    const int zoneTens = QStringView(stamp).mid(zoneAt, 1).toInt(&hexDigit, 16);
    if (!digits || !hexDigit)
        return stamp;
    const int zone = (zoneTens & 7) * 10 + stamp[zoneAt + 1].digitValue();
    return QStringLiteral("%1/%2/%3,%4:%5:%6%7%8")
        .arg(stamp.mid(0, 2), stamp.mid(2, 2), stamp.mid(4, 2), stamp.mid(6, 2), stamp.mid(8, 2),
             stamp.mid(10, 2), QLatin1String((zoneTens & 8) != 0 ? "-" : "+"),
             QString::number(zone).rightJustified(2, QLatin1Char('0')));
}

/* Its data by the alphabet of its own coding, or in hex (a 7-bit message's septets). A PDU
   message's coding is its TP-DCS, a Text-mode one's the alphabet itself, which reads as such. */
QString smsText(const SmsRxMessage &m, bool hex)
{
    const int count = recordCount(m.len);
    if (hex)
        return textforms::shownHex(m.data, count);
    switch (dcs_alphabet(m.coding)) {
    case SMS_DCS_UCS2:
        return textforms::fromUcs2Pairs(m.data, count);
    case SMS_DCS_7BIT:
        return textforms::fromGsm7Septets(m.data, count);
    default:
        return textforms::fromEightBit(m.data, count); /* 8-bit data, as an 8-bit send takes it */
    }
}

/* Drops the oldest entries of box past max, each whole. */
void keepLatestEntries(QPlainTextEdit *box, int max)
{
    QTextDocument *doc = box->document();
    int entries = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        entries += b.userState() == SMS_ENTRY_START ? 1 : 0;
    if (entries <= max)
        return;
    int drop = entries - max;
    QTextBlock keep = doc->begin();
    for (; keep.isValid(); keep = keep.next())
        if (keep.userState() == SMS_ENTRY_START && drop-- == 0)
            break;
    QTextCursor cut(doc);
    cut.setPosition(keep.position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    doc->begin().setUserState(SMS_ENTRY_START);
}

} // namespace

/* Every message that came since the last look, in order, each under a line with its sender and
   time stamp and shown by its own kind and coding, whatever the mode controls say now; messages
   the full store dropped show as their count where they stood. The messages are copied out
   under the lock and laid out after it. The box keeps its latest SMS_SHOWN_MAX messages. */
void tele::showReceivedSms()
{
    QList<TakenSms> taken;
    withCore([&] {
        evt_sms_received = 0;
        for (bool more = true; more;) {
            TakenSms t;
            more = sms_rx_take(&t.message, &t.lostBefore);
            t.isMessage = more;
            if (t.lostBefore > 0 || more)
                taken.append(t);
        }
    });
    if (taken.isEmpty())
        return;
    const bool hex = ui->checkBox__Hex->isChecked();
    QPlainTextEdit *box = ui->recinfoEdit;
    QString sender;
    bool anyMessage = false;
    for (const TakenSms &t : taken) {
        QStringList lines;
        if (t.lostBefore > 0)
            lines << QStringLiteral("[%1 messages lost]").arg(t.lostBefore);
        if (t.isMessage) {
            const SmsRxMessage &m = t.message;
            QStringList head = {recordNumber(m.sender), smsStamp(m)};
            head.removeAll(QString());
            lines << head.join(QLatin1Char(' ')) << smsText(m, hex);
            sender = recordNumber(m.sender);
            anyMessage = true;
        }
        const int first = box->document()->isEmpty() ? 0 : box->document()->blockCount();
        box->appendPlainText(lines.join(QLatin1Char('\n')));
        box->document()->findBlockByNumber(first).setUserState(SMS_ENTRY_START);
    }
    keepLatestEntries(box, SMS_SHOWN_MAX);
    if (anyMessage)
        ui->lineEdit_2->setText(sender);
}
