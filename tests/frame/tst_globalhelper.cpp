// The look-ups along the object tree: the instrument name of an object from
// the main window's tab titles, and warnings routed to the main window.

#include "ApplicationDir.h"
#include "GlobalHelper.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "Resources.h"
#include "SettingsManager.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace {

const QString DevicesTab = QStringLiteral("Подключенные устройства");
const QString Unknown = QStringLiteral("Неизвестный прибор");

// A Qt message handler is a plain function without a context argument, so the target list has to
// be reachable through a global. Null means that messages are dropped.
QStringList *capturedLog = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedLog)
        capturedLog->append(message);
}

// Every message of its lifetime, instead of the program log.
struct LogCapture
{
    // lines is declared before previous, so the list already exists when the handler goes in. A
    // message arriving before capturedLog is set is dropped by the null check.
    LogCapture() : previous(qInstallMessageHandler(captureMessage)) { capturedLog = &lines; }
    ~LogCapture()
    {
        // Cleared before the old handler returns, so no message can be appended to a list that is
        // about to be destroyed.
        capturedLog = nullptr;
        qInstallMessageHandler(previous);
    }
    QStringList lines;
    QtMessageHandler previous;
};

// A window named as the main window with its "tabMain": tab 0 the devices,
// tabs 1 and 2 two instruments. A button of the same name sits in tab 1 and,
// deeper, in tab 2.
struct Tabs
{
    // addTab moves each page below the tab widget, so the parent chain of every object here leads
    // up to root, which also deletes them all. The look-ups have that chain to climb: experiment,
    // deepButton, inner, panel, second, the inside of the tab widget, root.
    Tabs()
    {
        root.setObjectName(QStringLiteral("MainWindow"));
        auto *tabs = new QTabWidget(&root);
        tabs->setObjectName(QStringLiteral("tabMain"));
        auto *devices = new QWidget;
        grid = new QWidget(devices);
        tabs->addTab(devices, DevicesTab);
        auto *first = new QWidget;
        auto *firstButton = new QPushButton(first);
        firstButton->setObjectName(QStringLiteral("btnLeftStart"));
        tabs->addTab(first, QStringLiteral("INSTR1@ttyUSB0"));
        auto *second = new QWidget;
        auto *panel = new QWidget(second);
        auto *inner = new QWidget(panel);
        deepButton = new QPushButton(inner);
        deepButton->setObjectName(QStringLiteral("btnLeftStart"));
        unnamed = new QWidget(inner);
        // A plain QObject below a widget, for look-ups that start at something which is not a
        // widget itself.
        experiment = new QObject(deepButton);
        tabs->addTab(second, QStringLiteral("INSTR2@ttyUSB1"));
    }
    QWidget root;
    QWidget *grid;
    QPushButton *deepButton;
    QWidget *unnamed;
    QObject *experiment;
};

} // namespace

class TestGlobalHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void instrumentName_data();
    void instrumentName();
    void findsAlongTheChain();
    void warningOutsideTheWindowDoesNothing();
    void warningInsideTheWindow();
};

void TestGlobalHelper::initTestCase()
{
    Resources::init();
    // A static call, so the name look-ups can run on the Tabs window without a MainWindow object.
    MainWindow::installTabReader();
}

void TestGlobalHelper::instrumentName_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("name");
    // A search for the object name from the top could stop at the button in tab 1; the expected
    // title proves that the object's own ancestors decide.
    QTest::newRow("deep in tab 2, named as one in tab 1") << "deep" << "INSTR2@ttyUSB1";
    QTest::newRow("unnamed widget in tab 2") << "unnamed" << "INSTR2@ttyUSB1";
    QTest::newRow("object below a widget in tab 2") << "experiment" << "INSTR2@ttyUSB1";
    QTest::newRow("grid in tab 0") << "grid" << DevicesTab;
    QTest::newRow("parentless widget") << "parentless" << Unknown;
    QTest::newRow("widgetless object") << "widgetless" << Unknown;
    // The name "tabMain" alone is not enough: here it belongs to a plain QWidget, and the result
    // is the fallback text.
    QTest::newRow("tabMain no tab widget") << "fakeTabs" << Unknown;
    QTest::newRow("null") << "null" << Unknown;
}

void TestGlobalHelper::instrumentName()
{
    QFETCH(QString, object);
    QFETCH(QString, name);
    Tabs tabs;
    QWidget parentless;
    QObject widgetless;
    QWidget fakeRoot;
    auto *fakeTabs = new QWidget(&fakeRoot);
    fakeTabs->setObjectName(QStringLiteral("tabMain"));
    auto *fakeChild = new QWidget(fakeTabs);
    // The data rows hold keys because the objects live only during one run of the test. value()
    // gives nullptr for a key that is not listed, so a new row needs its entry here or it repeats
    // the null case.
    const QMap<QString, QObject *> objects = {{"deep", tabs.deepButton}, {"unnamed", tabs.unnamed},
                                              {"experiment", tabs.experiment}, {"grid", tabs.grid},
                                              {"parentless", &parentless}, {"widgetless", &widgetless},
                                              {"fakeTabs", fakeChild}, {"null", nullptr}};
    QCOMPARE(GlobalHelper::instrumentName(objects.value(object)), name);
}

void TestGlobalHelper::findsAlongTheChain()
{
    Tabs tabs;
    // The nearest widget counts: experiment is no widget, so its parent, the button, is returned.
    QCOMPARE(GlobalHelper::findWidget(tabs.experiment), tabs.deepButton);
    QCOMPARE(GlobalHelper::findParentByName(QStringLiteral("MainWindow"), tabs.experiment), &tabs.root);
    QCOMPARE(GlobalHelper::findParentByName(QStringLiteral("nothing"), tabs.experiment), nullptr);
    QCOMPARE(GlobalHelper::findExperimentContainer(tabs.experiment), nullptr);
    // The button of this name is the direct parent, yet the result is null: without an experiment
    // container above the object, the search finds nothing.
    QCOMPARE(GlobalHelper::findInExperimentContainer(QStringLiteral("btnLeftStart"), tabs.experiment), nullptr);
    QObject orphan;
    QCOMPARE(GlobalHelper::findWidget(&orphan), nullptr);
}

void TestGlobalHelper::warningOutsideTheWindowDoesNothing()
{
    QWidget dialog;
    auto *child = new QWidget(&dialog);
    // Captures from here on, so the check covers the log as well as the message boxes: without a
    // main window above the object, and for a null object, showWarning leaves no trace in either.
    LogCapture log;
    GlobalHelper::showWarning(child, QStringLiteral("Датчик не отвечает"));
    GlobalHelper::showWarning(nullptr, QStringLiteral("Датчик не отвечает"));
    QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));
    QVERIFY(dialog.findChildren<QMessageBox *>().isEmpty());
}

void TestGlobalHelper::warningInsideTheWindow()
{
    QTemporaryDir dir;
    // Redirected before the settings are reset and the window is built, so whatever these two look
    // up through ApplicationDir leads to the temporary directory.
    ApplicationDir::setOverride(dir.path());
    SettingsManager::instance().resetForTesting();
    MainWindowRig::LabWindow window;
    auto *page = new QWidget;
    auto *panel = new QWidget(page);
    MainWindowRig::tabs(window)->addTab(page, QStringLiteral("INSTR1@ttyUSB90"));
    GlobalHelper::showWarning(panel, QStringLiteral("Испытание этого типа недоступно (код 99)"));
    // The box is a child of the window although the warning came from panel, two levels below the
    // tab widget's page handling, so it is destroyed with the window.
    const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("Предупреждение"));
    // The first line is the title of the tab that holds panel, the second the message as passed.
    QCOMPARE(boxes.first()->text(), QStringLiteral("INSTR1@ttyUSB90\nИспытание этого типа недоступно (код 99)"));
    // Not modal: showWarning has returned while the box is still open, so the program goes on
    // behind it.
    QVERIFY(!boxes.first()->isModal());
    QVERIFY(boxes.first()->isVisible());
    ApplicationDir::setOverride(QString());
}

QTEST_MAIN(TestGlobalHelper)
#include "tst_globalhelper.moc"
