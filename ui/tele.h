/*
 * The main window: the serial port settings, the five tabs (SMS, phone, GPRS, manual, about),
 * the network test server panel and the AT monitor. It owns the serial port object and the
 * core's worker thread, polls the port every 10 ms and looks at the core's receive events
 * every second.
 */
#ifndef TELE_H
#define TELE_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "at_port.h"

namespace Ui {
class tele;
}

class AtThread;
class MonitorLog;
class QHostAddress;
class QRadioButton;
class QTimer;
class SerialPort;
class Widget;
class nettrans;

class tele : public QWidget, public AtMonitorSink
{
    Q_OBJECT

public:
    explicit tele(QWidget *parent = nullptr);
    /* With the port open, stops the worker and closes the port first: the write hook holds
       the window as its monitor while the port is open. */
    ~tele() override;

    /* The write hook's monitor: emits atSended, from either thread (queued from the worker,
       so that the block is shown before the port's thread writes it). */
    void emitAtSended(const QString &text) override;

    /* Probes each named port in turn and lists in portNameComboBox, in the given order, every
       one that exists: one that opens (debug line "comname is") and one that exists but does
       not open (busy, no access). A port that is not there is left out. */
    void fillPortList(const QStringList &names);
    /* Lists in comboBox_IP every IPv4 address of addresses, in their order, except 127.0.0.1;
       "127.0.0.1" alone when there is none. */
    void fillHostList(const QList<QHostAddress> &addresses);

    /* True when text is typed hexadecimal: pairs of hex digits (either case) separated by
       single blanks, at most one blank behind the last pair, at most 1000 characters. */
    bool checkHexFormat(QString text);

    /* The open port, or null; the window's poll reads it, and the write hook gets it while
       the worker runs. */
    SerialPort *serialPort = nullptr;

signals:
    void clipReceived(char *clipnr);
    void atSended(QString atbuf);

protected:
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *e) override;

private slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void on_pushButton_CLRRec_clicked();
    void on_pushButton_CLRSend_clicked();
    void on_checkBox__Hex_clicked();
    void on_pushButton_ATSend_clicked();
    void on_pushButton_ATClear_clicked();
    void on_pushButton_NetSend_clicked();
    void on_pushButton_GPRS_Send_clicked();
    void on_pushButton_Break_clicked();
    void on_pushButton_Connect_clicked();
    void on_radioButton_7bit_clicked();
    void on_radioButton_8bit_clicked();
    void on_radioButton_UCS2_clicked();
    void on_radioButton_Text_clicked();
    void on_radioButton_PDU_clicked();
    void atSendeddis(QString at);
    void on_messageButton_clicked();
    void on_closeButton_clicked();
    void on_openButton_clicked();
    void timer_Overtime();
    void netdataReceived(unsigned char *datastring, int datalen);
    /* The open port's device went away: closed as the close button closes it. */
    void serialPortLost();

private:
    void setOwnTexts();
    /* Baud rate, data bits, parity and stop bits from the serial port group's boxes. */
    void applyLineSettings();
    /* Appends to the core's receive buffer what fits of len bytes; the core's lock held. */
    void putAtRxData(const char *data, int len);
    /* Stops the worker, then closes and deletes the port. */
    void stopLink();
    /* The information box for a port that went away. */
    void tellPortLost();
    /* The bytes of a typed hex text, or false after the format warning. */
    bool typedHexBytes(const QString &text, QByteArray &bytes);
    void showHexFormatWarning();
    /* The bytes of a GPRS or network send box, or false when nothing is to be sent. */
    bool sendBoxBytes(const QString &text, QByteArray &bytes);
    void setSmsCoding(int dcs, int textCoding);
    /* A coding button's click: its values into the core while it is selected. */
    void codingButtonClicked(const QRadioButton *button);
    /* The PDU coding and Text-mode character set of the selected coding button, as its click
       writes them. */
    void selectedSmsCoding(int &dcs, int &textCoding) const;
    /* The two halves of timer_Overtime. */
    void showReceivedSms();
    void showReceivedGprs();

    Ui::tele *ui;
    /* The AT monitor's entries; owned by its text browser. */
    MonitorLog *monitor = nullptr;
    /* The worker of the current opening of the port; none before the first. */
    AtThread *atThread = nullptr;
    /* Drives timer_Overtime once a second for the whole run. */
    QTimer *overtimeTimer = nullptr;
    Widget *phoneWidget = nullptr;
    nettrans *netWidget = nullptr;
};

#endif
