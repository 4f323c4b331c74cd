/*
 * The main window.
 */
#ifndef TELE_H
#define TELE_H

#include <QString>
#include <QWidget>

class SerialPort;

class tele : public QWidget
{
    Q_OBJECT

public:
    explicit tele(QWidget *parent = nullptr);
    ~tele() override;

    /* Emits atSended; called by the core's write hook from either thread. */
    void emitAtSended(const QString &text);

    /* The open port, or null; read by the core's write hook. */
    SerialPort *serialPort = nullptr;

signals:
    void clipReceived(char *clipnr);
    void atSended(QString atbuf);

private slots:
    void atSendeddis(QString at);
};

#endif
