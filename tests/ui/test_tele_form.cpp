/* The main window's form right after setupUi, and after a second retranslateUi. */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

#include "ui_tele.h"

// Qt Test runs each private slot in the order declared. A new form is built before every test
// function and every data row, and torn down after it, so each test sees the state that setupUi
// leaves, whatever an earlier one clicked or typed.
class TestTeleForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void window();
    void objectNameKeptWhenSet();
    void comboBoxes_data();
    void comboBoxes();
    void initialTexts_data();
    void initialTexts();
    void selectionsAndOnlyTheThreeLineBoxesDisabled();
    void radioButtonsExcludeWithinTheirGroup();
    void quickReferenceBlocks();
    void aboutText();
    void secondRetranslateRestoresTexts();
    void gprsTabFitsItsFrames();

private:
    // Looks the name up anywhere below the form, not just among direct children. A missing widget
    // calls qFatal, which ends the whole run rather than failing one row. It may only be called
    // between init and cleanup, while form is set.
    template <typename T> T *child(const char *name)
    {
        T *w = form->findChild<T *>(QString::fromLatin1(name));
        if (w == nullptr)
            qFatal("no child %s", name);
        return w;
    }

    // Parent of every widget that setupUi makes, so deleting it frees them all; ui holds only
    // pointers into this tree.
    QWidget *form = nullptr;
    Ui::tele *ui = nullptr;
};

// Runs once, before the first init, so the icon is already registered when each setupUi asks for
// it.
void TestTeleForm::initTestCase()
{
    /* The test uses the form without the window class, so nothing else pulls in the icon. */
    Q_INIT_RESOURCE(resources);
}

void TestTeleForm::init()
{
    form = new QWidget;
    ui = new Ui::tele;
    ui->setupUi(form);
}

// ui is deleted first; it owns no widgets, so this order leaves no widget freed twice, and form
// then deletes the widget tree.
void TestTeleForm::cleanup()
{
    delete ui;
    delete form;
}

// The bare QWidget has no object name, so setupUi gives it the form's own name. The fifth tab
// still carries the form's placeholder caption, and the phone tab and the vertical layout are
// empty: the form alone puts nothing in them.
void TestTeleForm::window()
{
    QCOMPARE(form->objectName(), QStringLiteral("tele"));
    QCOMPARE(form->size(), QSize(669, 557));
    QCOMPARE(form->windowTitle(), QStringLiteral("Quelmora-VER 1.0a"));
    const QIcon icon = form->windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage image = icon.pixmap(32, 32).toImage();
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(ui->tabWidget->count(), 5);
    QCOMPARE(ui->tabWidget->currentIndex(), 0);
    const QStringList captions{"短信发送演示", "电话演示", "GPRS演示", "手动操作", "Page"};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(ui->tabWidget->tabText(i), captions[i]);
    QCOMPARE(ui->tabWidget->widget(4), ui->tab_about);
    QVERIFY(ui->tab_phone->children().isEmpty());
    QVERIFY(ui->verticalLayout->isEmpty());
}

// setupUi names the widget only when it has no name, so a name set beforehand survives.
void TestTeleForm::objectNameKeptWhenSet()
{
    QWidget named;
    named.setObjectName(QStringLiteral("mine"));
    Ui::tele other;
    other.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("mine"));
}

// One row per combo box: its items in order, whether it is editable, and whether it is enabled.
// The port box still lists the form's four fixed names here, and the host box starts with no
// items.
void TestTeleForm::comboBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("port") << "portNameComboBox" << QStringList{"COM1", "COM2", "COM3", "COM4"}
                          << true << true;
    QTest::newRow("baud") << "baudRateComboBox" << QStringList{"115200", "38400", "9600"} << false
                          << true;
    QTest::newRow("data bits") << "dataBitsComboBox" << QStringList{"8"} << false << false;
    QTest::newRow("parity") << "parityComboBox" << QStringList{"无", "奇", "偶"} << false << false;
    QTest::newRow("stop bits") << "stopBitsComboBox" << QStringList{"1", "2"} << false << false;
    QTest::newRow("mode") << "comboBox_Mod" << QStringList{"TCP", "UDP"} << false << true;
    QTest::newRow("host") << "comboBox_IP" << QStringList{} << true << true;
}

void TestTeleForm::comboBoxes()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    QFETCH(bool, editable);
    QFETCH(bool, enabled);
    // child takes a C string; the object names are ASCII, so toLatin1 keeps them unchanged.
    auto *box = child<QComboBox>(name.toLatin1().constData());
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, items);
    // value(0) gives an empty string for an empty list, so the host row expects an empty current
    // text.
    QCOMPARE(box->currentText(), items.value(0));
    QCOMPARE(box->isEditable(), editable);
    QCOMPARE(box->isEnabled(), enabled);
}

// A row with an empty text requires that field to start empty; the row name only labels failures.
void TestTeleForm::initialTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("number") << "lineEdit"
                            << "在此输入电话号码";
    QTest::newRow("message") << "sendinfoEdit"
                             << "在此输入要发送的信息";
    QTest::newRow("gprs send") << "plainTextEdit_GPRS_Send"
                               << "在此输入要通过GRPS模块发送的数据！";
    QTest::newRow("net send") << "plainTextEdit_NetSend"
                              << "在此输入要通过网络发送的数据！";
    QTest::newRow("port") << "lineEdit_Port"
                          << "3000";
    QTest::newRow("sender") << "lineEdit_2"
                            << "";
    QTest::newRow("received") << "recinfoEdit"
                              << "";
    QTest::newRow("AT line") << "lineEdit_AT"
                             << "";
    QTest::newRow("gprs received") << "plainTextEdit_GPRS_Rec"
                                   << "";
    QTest::newRow("net received") << "plainTextEdit_NetRec"
                                  << "";
}

/* The prompts are contents, not placeholders. */
void TestTeleForm::initialTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    // The row may name either a line edit or a plain text edit, so the lookup takes any QObject
    // and the branches below tell them apart; a widget of any other type fails the row in the else
    // branch.
    QObject *w = form->findChild<QObject *>(name);
    QVERIFY(w != nullptr);
    if (auto *line = qobject_cast<QLineEdit *>(w)) {
        QCOMPARE(line->text(), text);
        QVERIFY(line->placeholderText().isEmpty());
        QVERIFY(!line->isReadOnly());
    } else {
        auto *box = qobject_cast<QPlainTextEdit *>(w);
        QVERIFY(box != nullptr);
        QCOMPARE(box->toPlainText(), text);
        QVERIFY(box->placeholderText().isEmpty());
        QVERIFY(!box->isReadOnly());
    }
}

/* A part that one of Qt's own widgets makes inside itself: the tab widget's bar with its
   scroll buttons, its page stack, the parts of a scroll area. */
static bool isQtPart(const QObject *o)
{
    // Qt names the parts it creates with a qt_ prefix; anything below the tab widget's bar also
    // counts, even without a prefix.
    if (o->objectName().startsWith(QLatin1String("qt_")))
        return true;
    for (o = o->parent(); o != nullptr; o = o->parent())
        if (o->objectName() == QLatin1String("qt_tabwidget_tabbar"))
            return true;
    return false;
}

// Every named widget outside Qt's own parts is counted, at any depth, and only the three
// serial-setting boxes may be disabled. Adding or removing a named widget in the form changes the
// expected total of 64.
void TestTeleForm::selectionsAndOnlyTheThreeLineBoxesDisabled()
{
    QVERIFY(ui->radioButton_PDU->isChecked());
    QVERIFY(!ui->radioButton_Text->isChecked());
    QVERIFY(ui->radioButton_UCS2->isChecked());
    QVERIFY(!ui->radioButton_7bit->isChecked());
    QVERIFY(!ui->radioButton_8bit->isChecked());
    QVERIFY(!ui->checkBox__Hex->isChecked());
    QVERIFY(!ui->checkBox_GPRSHex->isChecked());
    QVERIFY(ui->plainTextEdit_2->isReadOnly());
    QVERIFY(ui->plainTextEdit->isReadOnly());

    const QStringList disabled{"dataBitsComboBox", "parityComboBox", "stopBitsComboBox"};
    int widgets = 0;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || isQtPart(w))
            continue;
        ++widgets;
        QVERIFY2(w->isEnabled() == !disabled.contains(w->objectName()),
                 qPrintable(w->objectName()));
    }
    QCOMPARE(widgets, 64);
}

// The buttons form two exclusive groups: a click unchecks only the other buttons in its own group,
// so choosing Text leaves UCS2 checked and choosing 8bit leaves Text checked.
void TestTeleForm::radioButtonsExcludeWithinTheirGroup()
{
    ui->radioButton_Text->click();
    QVERIFY(!ui->radioButton_PDU->isChecked());
    QVERIFY(ui->radioButton_UCS2->isChecked());
    ui->radioButton_8bit->click();
    QVERIFY(!ui->radioButton_UCS2->isChecked());
    QVERIFY(ui->radioButton_Text->isChecked());
}

/* Eight blocks, three empty lines apart; the first seven under their headings. */
void TestTeleForm::quickReferenceBlocks()
{
    // Worked count: the blocks hold 212 command lines and 7 headings, 219 lines with 211 breaks
    // between them; seven separators of four breaks add 28, and the closing break, space and break
    // add 2, giving 241.
    const QString text = ui->plainTextEdit_2->toPlainText();
    QVERIFY(text.endsWith(QLatin1String("\n \n")));
    QCOMPARE(text.count(QLatin1Char('\n')), 241);
    // chopped(3) removes the closing break, space and break, so the last block does not end with
    // an empty line.
    const QStringList blocks = text.chopped(3).split(QStringLiteral("\n\n\n\n"));
    QCOMPARE(blocks.size(), 8);

    // first and last are prefixes of the first and last command lines, matched with startsWith, so
    // the rest of each line may change freely.
    struct Block
    {
        const char *heading; /* null: the block has none */
        int lines;           /* below the heading */
        const char *first;
        const char *last;
    };
    const Block expected[] = {
        {"根据V.25TER的AT指令概要（Overview of AT Commands According to V.25TER）", 42, "A/ ",
         "AT+IPR "},
        {"在TCPIP 应用上的AT指令（AT Commands for TCPIP Application Toolkit）", 24, "AT+CIPSTART ",
         "AT+CIPCCFG "},
        {"根据GSM07.07的AT指令（AT Commands According to GSM07.07）", 58, "AT+CACM ", "AT+CSSN "},
        {"根据GSM07.05的AT指令（AT Commands According to GSM07.05）", 17, "AT+CMGD ", "AT+CSMS "},
        {"GPRS 支持的AT指令（AT Commands for GPRS Support）", 12, "AT+CGATT ", "AT+CGCOUNT "},
        /* a remark, then eight names with empty parentheses */
        {"SIM应用集的AT指令（AT Commands for SIM Application Toolkit）", 9, "（", "+STTONE=…（）"},
        {"模块扩展的AT指令（AT Commands Special for the Module）", 27, "AT+ECHO ", "AT+CCID "},
        {nullptr, 23, "AT+CALARM\u3000", "AT+UART\u3000"},
    };
    for (int i = 0; i < 8; ++i) {
        QStringList lines = blocks[i].split(QLatin1Char('\n'));
        const Block &b = expected[i];
        // takeFirst removes the heading, so the line count and the first line below refer to the
        // commands alone.
        if (b.heading != nullptr)
            QCOMPARE(lines.takeFirst(), QString::fromUtf8(b.heading));
        QCOMPARE(lines.size(), b.lines);
        QVERIFY2(lines.first().startsWith(QString::fromUtf8(b.first)), qPrintable(lines.first()));
        QVERIFY2(lines.last().startsWith(QString::fromUtf8(b.last)), qPrintable(lines.last()));
    }
    /* the last block pads each command with ideographic spaces */
    for (const QString &line : blocks[7].split(QLatin1Char('\n')))
        QVERIFY2(line.contains(QChar(0x3000)) && !line.contains(QLatin1Char('(')),
                 qPrintable(line));
}

// Checks only some fragments of the about text and that it ends without a line break, not its
// exact wording.
void TestTeleForm::aboutText()
{
    const QString text = ui->plainTextEdit->toPlainText();
    QVERIFY(text.contains(QStringLiteral("1.0a")));
    QVERIFY(text.contains(QStringLiteral("Qt 6")));
    QVERIFY(!text.contains(QStringLiteral("Qt 4")));
    QVERIFY(text.contains(QStringLiteral("Linux")) && text.contains(QStringLiteral("Windows")));
    QVERIFY(!text.endsWith(QLatin1Char('\n')));
}

/* Item texts are set again by index, so the lists come back while each box keeps its current
   item; the initial texts and the about caption come back too. */
void TestTeleForm::secondRetranslateRestoresTexts()
{
    // Changes a current index, texts, one tab caption, one radio button, one check box and one
    // enabled state, so the second translation pass can be seen to restore some of these and leave
    // others untouched.
    ui->baudRateComboBox->setCurrentIndex(2);
    ui->lineEdit->setText(QStringLiteral("13800138000"));
    ui->sendinfoEdit->setPlainText(QStringLiteral("x"));
    ui->plainTextEdit_GPRS_Send->clear();
    ui->plainTextEdit_NetSend->clear();
    ui->lineEdit_Port->setText(QStringLiteral("9"));
    ui->plainTextEdit_2->clear();
    ui->plainTextEdit->clear();
    ui->tabWidget->setTabText(4, QStringLiteral("关于"));
    ui->radioButton_7bit->setChecked(true);
    ui->checkBox__Hex->setChecked(true);
    ui->closeButton->setEnabled(false);

    // A separate fresh form supplies the reference text for both read-only boxes, so the
    // comparison does not repeat their hundreds of lines here.
    const QString quickRef = [] {
        QWidget w;
        Ui::tele fresh;
        fresh.setupUi(&w);
        return fresh.plainTextEdit_2->toPlainText() + fresh.plainTextEdit->toPlainText();
    }();
    // The second call on the same widgets; setupUi already made the first one.
    ui->retranslateUi(form);

    QCOMPARE(ui->baudRateComboBox->count(), 3);
    QCOMPARE(ui->baudRateComboBox->itemText(0), QStringLiteral("115200"));
    // The items are rewritten in place by index rather than cleared and added again, so the count
    // stays 3 and index 2 stays current.
    QCOMPARE(ui->baudRateComboBox->currentIndex(), 2);
    QCOMPARE(ui->lineEdit->text(), QStringLiteral("在此输入电话号码"));
    QCOMPARE(ui->sendinfoEdit->toPlainText(), QStringLiteral("在此输入要发送的信息"));
    QCOMPARE(ui->plainTextEdit_GPRS_Send->toPlainText(),
             QStringLiteral("在此输入要通过GRPS模块发送的数据！"));
    QCOMPARE(ui->plainTextEdit_NetSend->toPlainText(),
             QStringLiteral("在此输入要通过网络发送的数据！"));
    QCOMPARE(ui->lineEdit_Port->text(), QStringLiteral("3000"));
    QCOMPARE(ui->plainTextEdit_2->toPlainText() + ui->plainTextEdit->toPlainText(), quickRef);
    // The caption set at run time is replaced by the form's placeholder again.
    QCOMPARE(ui->tabWidget->tabText(4), QStringLiteral("Page"));
    /* no selection, tick or enabled state changes */
    QVERIFY(ui->radioButton_7bit->isChecked());
    QVERIFY(ui->checkBox__Hex->isChecked());
    QVERIFY(!ui->closeButton->isEnabled());
}

/* In the window's own font every widget of the GPRS tab lies within its group's frame, below
   the group's title, overlaps none of its siblings, and is wide and high enough for its
   caption. */
void TestTeleForm::gprsTabFitsItsFrames()
{
    // The font is set on the parent before setupUi, so every child inherits it and its size hint
    // and metrics follow it.
    QWidget shown;
    shown.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    Ui::tele fresh;
    fresh.setupUi(&shown);

    // findChildren searches at any depth, so the count of 3 includes any group nested inside
    // another.
    const QList<QGroupBox *> groups = fresh.tab_GPRS->findChildren<QGroupBox *>();
    QCOMPARE(groups.size(), 3);
    for (const QGroupBox *group : groups) {
        const QRect inside = group->contentsRect();
        // A group box draws its title across the top edge of its frame, so the contents must start
        // below the middle of one line of text.
        QVERIFY(inside.top() > group->fontMetrics().height() / 2);
        // Only direct children are taken, so a widget inside a nested group is measured against
        // that group's frame, not this one.
        const QList<QWidget *> children =
            group->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(!children.isEmpty());
        for (const QWidget *w : children) {
            const QString name = group->objectName() + "/" + w->objectName();
            // Both the child's geometry and contentsRect are in the group's own coordinates, so
            // they compare directly.
            QVERIFY2(inside.contains(w->geometry()), qPrintable(name + " leaves its frame"));
            // Every pair is compared twice, once from each side; a widget is skipped only against
            // itself.
            for (const QWidget *other : children)
                QVERIFY2(other == w || !other->geometry().intersects(w->geometry()),
                         qPrintable(name + " overlaps " + other->objectName()));
            // Only labels and check boxes are measured, since their captions are cut off when the
            // widget is too small.
            if (qobject_cast<const QLabel *>(w) || qobject_cast<const QCheckBox *>(w)) {
                QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(name + " cut"));
                QVERIFY2(w->height() >= w->fontMetrics().height(), qPrintable(name + " cut"));
            }
        }
    }
}

// Creates the application object the widgets need, then runs every test slot; the moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestTeleForm)
#include "test_tele_form.moc"
