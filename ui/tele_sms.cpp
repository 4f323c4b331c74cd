// The SMS tab: coding and mode controls, sending, the received message; the hex format check.
#include "tele.h"

#include <QMessageBox>

#include "core_gate.h"
#include "text_forms.h"
#include "ui_tele.h"

namespace {

/* Longest messages: 8-bit and UCS2 texts are tested before they are converted, 7-bit text
   by its septets, an escape and its code counting two. */
const int SMS_7BIT_SEPTETS_MAX = SMS_SEPTETS_MAX;
const int SMS_8BIT_CHARS_MAX = SMS_UD_MAX;            /* a byte a character */
const int SMS_UCS2_CHARS_MAX = SMS_UD_OCTETS_MAX / 2; /* two bytes a character */
const int SMS_HEX_BYTES_MAX = SMS_UD_OCTETS_MAX;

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
        coding = withCore([] { return int(sms_pdu_dcs); });
        if (coding == SMS_DCS_7BIT) {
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

/* The last message decoded, once: in hex the PDU record's bytes whatever the mode (a 7-bit
   message shows its septets), else by the mode's record and its coding. */
void tele::showReceivedSms()
{
    const bool hex = ui->checkBox__Hex->isChecked();
    QString text;
    QString number;
    const bool received = withCore([&] {
        if (evt_sms_received != 1)
            return false;
        evt_sms_received = 0;
        if (hex || sms_mode == SMS_MODE_PDU) {
            const SmsPduRecord &rec = sms_pdu_rec;
            const int count = recordCount(rec.ud_len);
            if (hex)
                text = textforms::shownHex(rec.ud, count);
            else if (rec.dcs == SMS_DCS_UCS2)
                text = textforms::fromUcs2Pairs(rec.ud, count);
            else if (rec.dcs == SMS_DCS_7BIT)
                text = textforms::fromGsm7Septets(rec.ud, count);
            number = recordNumber(rec.tpa);
        } else {
            const SmsTextRecord &rec = sms_text_rec;
            const int count = recordCount(rec.len);
            if (rec.coding == SMS_TEXT_UCS2)
                text = textforms::fromUcs2Pairs(rec.text, count);
            else if (rec.coding == SMS_TEXT_GSM)
                text = textforms::fromEightBit(rec.text, count);
            number = recordNumber(rec.tpa);
        }
        return true;
    });
    if (!received)
        return;
    ui->recinfoEdit->setPlainText(text);
    ui->lineEdit_2->setText(number);
}
