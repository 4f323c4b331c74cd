/* Closes every modal message box as soon as it opens and records what it said,
 * so that no test ever waits on one. */
#ifndef BOXCLOSER_H
#define BOXCLOSER_H

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

struct ShownBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

class BoxCloser : public QObject
{
public:
    QList<ShownBox> shown;

    BoxCloser()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown.append({box->windowTitle(), box->text(), box->icon()});
            box->done(QMessageBox::Ok);
        });
        timer.start(5);
    }

private:
    QTimer timer;
};

#endif
