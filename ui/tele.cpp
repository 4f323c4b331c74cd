#include "tele.h"

#include "at_port.h"

tele::tele(QWidget *parent) : QWidget(parent)
{
    g_main_window = this;
    setWindowTitle(QStringLiteral("Quelmora-VER 1.0a"));
    connect(this, SIGNAL(atSended(QString)), this, SLOT(atSendeddis(QString)));
}

tele::~tele()
{
    if (g_main_window == this)
        g_main_window = nullptr;
}

void tele::emitAtSended(const QString &text)
{
    emit atSended(text);
}

void tele::atSendeddis(QString at)
{
    Q_UNUSED(at);
}
