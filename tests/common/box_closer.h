/* Closes every modal message box as soon as it shows, after noting what it said and calling
   onShown (which may look at the windows while the box is up), so that no test ever waits on
   a box. */
#ifndef TEST_BOX_CLOSER_H
#define TEST_BOX_CLOSER_H

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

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
    std::function<void()> onShown;

    BoxCloser()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            shown.append({box->windowTitle(), box->text(), box->icon()});
            if (onShown)
                onShown();
            box->done(QMessageBox::Ok);
        });
        timer.start(5);
    }

private:
    QTimer timer;
};

#endif
