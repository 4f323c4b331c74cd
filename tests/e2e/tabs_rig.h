/* The window and worker thread with the simulated module at hand, for the tests that drive the
   tabs: the controls by name, waits for the set-up, a message sent, a call dialled, keys typed
   on the keypad, and the module's units. */
#ifndef TEST_TABS_RIG_H
#define TEST_TABS_RIG_H

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "../common/box_closer.h"
#include "at_engine.h"
#include "sim_module.h"
#include "tele.h"
#include "widget.h"

const int kSetUpMs = 60000; /* generous bound for the set-up or a task to run */
const int kQuietMs = 500;   /* how long "nothing more comes" is watched */
const size_t kSetUpCount = 6;
const std::vector<std::string> kSetUp = {"AT",        "AT+CSCS=\"UCS2\"", "AT+CNMI=2,2,0,1",
                                         "AT+CMGF=0", "AT+CLIP=1",        "AT+CSCA?"};

/* "+IPD,n:" and the data, as the module frames a block from the peer. */
inline std::string ipd(const QByteArray &data)
{
    return "\r\n+IPD," + std::to_string(data.size()) + ":" + data.toStdString() + "\r\n";
}

struct Rig
{
    SimModule sim;
    bool started = sim.start();
    std::unique_ptr<tele> w{new tele};
    BoxCloser boxes;

    template <typename T> T *child(const char *name) const
    {
        return w->findChild<T *>(QString::fromLatin1(name));
    }
    bool openUntilSetUp()
    {
        child<QComboBox>("portNameComboBox")->setEditText(QString::fromStdString(sim.slavePath()));
        child<QPushButton>("openButton")->click();
        return QTest::qWaitFor(
            [this] {
                if (sim.commands().size() < kSetUpCount)
                    return false;
                AtLock lock;
                return task_init == 0 && at_waiting == 0;
            },
            kSetUpMs);
    }
    /* Closes the port and opens it again, until the set-up of the new opening has run. */
    bool reopenUntilSetUp()
    {
        child<QPushButton>("closeButton")->click();
        const size_t before = sim.commands().size();
        child<QPushButton>("openButton")->click();
        return QTest::qWaitFor(
            [&] {
                const std::vector<std::string> c = commandsFrom(before);
                return c.size() >= kSetUpCount && c.back() == "AT+CSCA?" && idle();
            },
            kSetUpMs);
    }
    /* Types the number and text and sends them, until the module has the message body. */
    bool sendSms(const QString &number, const QString &text)
    {
        const size_t from = sim.commands().size();
        child<QLineEdit>("lineEdit")->setText(number);
        child<QPlainTextEdit>("sendinfoEdit")->setPlainText(text);
        child<QPushButton>("messageButton")->click();
        return QTest::qWaitFor(
            [&] {
                const std::vector<std::string> c = commandsFrom(from);
                return idle() && c.size() >= 2 && c[c.size() - 2].rfind("AT+CMGS=", 0) == 0;
            },
            kSetUpMs);
    }
    /* Waits until the module has taken all the program wrote and read nothing new for a
       while: what a close wrote out (the last of the worker's writes, an ESC) has come. */
    bool quiet() const
    {
        size_t seen = sim.received().size();
        return QTest::qWaitFor(
            [&] {
                QTest::qWait(100);
                const size_t now = sim.received().size();
                const bool still = now == seen;
                seen = now;
                return still && sim.tookAll();
            },
            kSetUpMs);
    }
    /* Waits until the task of that flag has ended and no command is outstanding. */
    static bool taskEnded(const uint8_t &flag)
    {
        return QTest::qWaitFor(
            [&] {
                AtLock lock;
                return flag == 0 && at_waiting == 0;
            },
            kSetUpMs);
    }
    bool idle() const
    {
        AtLock lock;
        return task_init == 0 && task_sms_send == 0 && task_gprs_send == 0 && at_waiting == 0;
    }
    /* Waits until the module has the set-up's lines from its unit `from` on and the core is
       idle. */
    bool setUpRanFrom(size_t from) const
    {
        return QTest::qWaitFor([&] { return commandsFrom(from).size() >= kSetUpCount && idle(); },
                               kSetUpMs);
    }
    Widget *pad() const { return w->findChild<Widget *>(); }
    QString padDisplay() const { return pad()->findChild<QLabel *>("label")->text(); }
    /* Digits on the keypad's buttons. */
    void press(const char *digits) const
    {
        static const char *const buttons[] = {
            "toolButton_16", "toolButton_5",  "toolButton_6",  "toolButton_7",  "toolButton_8",
            "toolButton_9",  "toolButton_10", "toolButton_11", "toolButton_12", "toolButton_13"};
        for (const char *d = digits; *d != '\0'; ++d)
            pad()->findChild<QToolButton *>(buttons[*d - '0'])->click();
    }
    /* Clears the display, dials 10086 and waits until the call is up. */
    bool dialUntilCall() const
    {
        pad()->findChild<QToolButton *>("toolButton_4")->click();
        press("10086");
        pad()->findChild<QToolButton *>("toolButton")->click();
        return QTest::qWaitFor(
            [] {
                AtLock lock;
                return call_active == 1 && at_waiting == 0;
            },
            kSetUpMs);
    }
    /* The module answers each tone only after pauseMs. */
    void slowTones(int pauseMs)
    {
        SimRule rule;
        rule.prefix = "AT+VTS=";
        rule.reply = {"", SimModule::line("OK")};
        rule.gapMs = pauseMs;
        sim.setRule(rule);
    }
    /* Waits until needle has reached the module from byte `from` on. */
    bool received(const std::string &needle, size_t from = 0)
    {
        return sim.waitForReceived(needle, kSetUpMs, from, processEvents);
    }
    /* Waits until the module has parsed count units in all. */
    bool unitsCame(size_t count) { return sim.waitForCommands(count, kSetUpMs, processEvents); }
    static void processEvents() { QCoreApplication::processEvents(); }
    /* The module's units from index `from` on. */
    std::vector<std::string> commandsFrom(size_t from) const
    {
        const std::vector<std::string> all = sim.commands();
        return from < all.size() ? std::vector<std::string>(all.begin() + long(from), all.end())
                                 : std::vector<std::string>();
    }
};

#endif
