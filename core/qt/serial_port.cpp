#include "serial_port.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

SerialPort::SerialPort(const QString &name, QObject *parent) : QObject(parent)
{
    /* QSerialPort takes a bare name from /dev, or a full path as it stands. */
    if (name.startsWith(QLatin1Char('/')))
        port.setPortName(QFileInfo(name).absoluteFilePath());
    else
        port.setPortName(name);
    port.setReadBufferSize(READ_BUFFER_SIZE);
    connect(&port, &QSerialPort::errorOccurred, this, &SerialPort::noteError);
}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::open(QIODevice::OpenMode mode)
{
    if (!port.open(mode))
        return false;
    port.clearError();
    opened = true;
    return true;
}

bool SerialPort::isOpen() const
{
    return opened;
}

/* What was written goes out before the port closes (the last of it may end a module's entry),
   unless the device has gone. */
void SerialPort::close()
{
    if (opened && !lost) {
        drain();
        QElapsedTimer waited;
        waited.start();
        while (port.isOpen() && port.bytesToWrite() > 0 && waited.elapsed() < FLUSH_MS)
            if (!port.waitForBytesWritten(FLUSH_MS - int(waited.elapsed())))
                break;
    }
    opened = false;
    {
        QMutexLocker locker(&pendingLock);
        pending.clear();
    }
    if (port.isOpen())
        port.close();
}

void SerialPort::setBaudRate(qint32 baud)
{
    port.setBaudRate(baud);
}

void SerialPort::setDataBits(QSerialPort::DataBits bits)
{
    port.setDataBits(bits);
}

void SerialPort::setParity(QSerialPort::Parity parity)
{
    port.setParity(parity);
}

void SerialPort::setStopBits(QSerialPort::StopBits bits)
{
    port.setStopBits(bits);
}

void SerialPort::setFlowControl(QSerialPort::FlowControl flow)
{
    port.setFlowControl(flow);
}

void SerialPort::setTimeout(int ms)
{
    timeoutMs = ms;
}

qint64 SerialPort::bytesAvailable()
{
    return port.bytesAvailable();
}

qint64 SerialPort::read(char *data, qint64 maxSize)
{
    if (!port.isOpen())
        return -1;
    return port.read(data, maxSize);
}

qint64 SerialPort::write(const char *data, qint64 len)
{
    if (!opened || lost)
        return -1;
    if (len <= 0)
        return 0;
    QByteArray block(data, len);
    if (QThread::currentThread() == thread()) {
        drain();
        return writeNow(block);
    }
    QMutexLocker locker(&pendingLock);
    pending.append(block);
    if (!drainPosted) {
        drainPosted = true;
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    }
    return len;
}

void SerialPort::drain()
{
    QList<QByteArray> blocks;
    {
        QMutexLocker locker(&pendingLock);
        blocks.swap(pending);
        drainPosted = false;
    }
    for (const QByteArray &block : blocks)
        writeNow(block);
}

qint64 SerialPort::writeNow(const QByteArray &block)
{
    if (!port.isOpen())
        return -1;
    return port.write(block);
}

/* A pseudo-terminal refuses DTR/RTS (UnsupportedOperationError) and reads time out: neither
   is fatal. A device that went away reports ReadError over and over while the port stays
   open, or ResourceError. */
void SerialPort::noteError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
    if (lost || !opened)
        return;
    lost = true;
    QMetaObject::invokeMethod(this, "portLost", Qt::QueuedConnection);
}

QString SerialPort::portName() const
{
    return port.portName();
}
