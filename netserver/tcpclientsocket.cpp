#include "tcpclientsocket.h"

TcpClientSocket::TcpClientSocket() : QTcpSocket(0) {}

TcpClientSocket::~TcpClientSocket() {}

void TcpClientSocket::dataReceived() {}

void TcpClientSocket::slotDisconnected() {}
