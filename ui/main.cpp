/*
 * Starts the application, shows the main window and runs the event loop until it ends.
 */
#include <QApplication>

#include "tele.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tele w;
    w.show();
    return app.exec();
}
