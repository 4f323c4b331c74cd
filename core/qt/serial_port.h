/*
 * The serial port as the window and the core's write hook see it: a QSerialPort that lives in
 * the window thread, with a write that any thread may call. Bytes written from another thread
 * are queued and reach the port through the port's own thread, in the order they were written.
 */
#ifndef SERIAL_PORT_H
#define SERIAL_PORT_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSerialPort>

#include <atomic>

class SerialPort : public QObject
{
    Q_OBJECT

public:
    /* name: a port name as listed ("ttyUSB0") or a device path ("/dev/pts/3"). */
    explicit SerialPort(const QString &name, QObject *parent = nullptr);
    ~SerialPort() override;

    bool open(QIODevice::OpenMode mode);
    bool isOpen() const;
    /* Port's thread only. Writes out what is queued and waits up to FLUSH_MS for it to leave,
       unless the device has gone, then closes. */
    void close();

    /* Line settings, applied at once to an open port. DTR/RTS and line settings that the
       device refuses (a pseudo-terminal) are not fatal. */
    void setBaudRate(qint32 baud);
    void setDataBits(QSerialPort::DataBits bits);
    void setParity(QSerialPort::Parity parity);
    void setStopBits(QSerialPort::StopBits bits);
    void setFlowControl(QSerialPort::FlowControl flow);
    /* Kept as the line's setting; no read waits for it. */
    void setTimeout(int ms);
    int timeout() const { return timeoutMs; }

    qint64 bytesAvailable();
    /* Reads at most maxSize bytes of what has arrived, without waiting for more: an answer
       cut by a read is joined by the scanner, which keeps the part that came. Returns the
       count read, -1 on a closed port. */
    qint64 read(char *data, qint64 maxSize);
    /* Any thread. From the port's thread the bytes are handed to the port at once (after any
       still queued); from another thread they are queued and len is returned. Returns -1 when
       the port is not open or its device has gone. */
    qint64 write(const char *data, qint64 len);

    QString portName() const;
    QSerialPort *device() { return &port; }
    /* True once the device has gone away; the port stays open until closed. */
    bool isLost() const { return lost; }

    /* What the port holds for the reader at most; beyond it the device is held back by its
       own flow (a pseudo-terminal's writer blocks), not by our memory. No more than the
       toolkit's buffer block, which the buffer keeps when a read empties it rather than
       allocating it again for the next bytes. */
    static const qint64 READ_BUFFER_SIZE = 16 * 1024;
    /* The longest a close waits for what was written to go out. */
    static const int FLUSH_MS = 500;

signals:
    /* The device went away (a USB module unplugged, the other end of a pseudo-terminal
       closed). Emitted once, queued, so that the receiver may close and delete the port. */
    void portLost();

private slots:
    void drain();
    void noteError(QSerialPort::SerialPortError error);

private:
    qint64 writeNow(const QByteArray &block);

    QSerialPort port;
    std::atomic<bool> opened{false}; /* read by the worker thread */
    int timeoutMs = 100;
    QMutex pendingLock;
    QList<QByteArray> pending;
    bool drainPosted = false;
    std::atomic<bool> lost{false}; /* read by the worker thread */
};

#endif
