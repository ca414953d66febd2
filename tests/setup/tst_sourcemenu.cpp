// The specimen source menu and the reset dialog: the database button as the
// database gate allows it, the manual editor the dialog puts in the menu's
// place, and the specimen it hands on.

#include "DatabaseManager.h"
#include "DatabaseView.h"
#include "RecordingDataManager.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "SourceMenu.h"
#include "Specimen.h"
#include "SpecimenResetDialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

// Drives the source menu and the reset dialog through their buttons, found by object name, against
// the process-wide database gate. The gate's state carries over between tests:
// databaseNeedsAReadyGate has to run while the status is still 2 and leaves a failed start behind,
// and busyWhileAViewExists then starts the gate successfully. Qt Test runs the private slots in
// the order of their declaration, so moving them changes what the tests see. The dialog tests take
// only the manual path.
Q_DECLARE_METATYPE(Specimen *)

namespace {

// Outlives the test object: the gate releases its module only when the
// application object goes.
QStringList s_calls;

const QString BusyText = QStringLiteral("База данных уже открыта\nЗакройте копию базы данных\nи повторите запрос");

QPushButton *databaseButton(QWidget *menu)
{
    return menu->findChild<QPushButton *>(QStringLiteral("btnHugeDatabase"));
}

QPushButton *manualButton(QWidget *menu)
{
    // findChild searches every level below the widget, so this works for a bare menu and for the
    // dialog that contains one.
    return menu->findChild<QPushButton *>(QStringLiteral("btnHugeManual"));
}

} // namespace

class TestSourceMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void databaseNeedsAReadyGate();
    void busyWhileAViewExists();
    void manualEditorFollowsTheType_data();
    void manualEditorFollowsTheType();
    void specimenArrivesWithoutSetUp();

private:
};

void TestSourceMenu::initTestCase()
{
    Resources::init();
    // QSignalSpy stores signal arguments as QVariant, so the pointer type must be registered
    // before specimenSelected is spied on and read back with value().
    qRegisterMetaType<Specimen *>();
}

void TestSourceMenu::init()
{
    // Only the settings start afresh here; the database gate keeps the status the previous test
    // left.
    SettingsManager::instance().resetForTesting();
}

void TestSourceMenu::databaseNeedsAReadyGate()
{
    // Nothing has initialised the gate in this program: status 2.
    QCOMPARE(DatabaseManager::instance().status(), 2);
    SourceMenu menu(nullptr);
    QVERIFY(!databaseButton(&menu)->isEnabled());
    QCOMPARE(databaseButton(&menu)->text(), QStringLiteral("База данных"));
    QVERIFY(manualButton(&menu)->isEnabled());

    DatabaseManager::instance().setPluginSourceForTesting([this](DatabaseManager *) {
        auto *fake = new RecordingDataManager(&s_calls);
        // A refused connection makes init() return 1. The button then stays disabled with its
        // ordinary text, since the busy text belongs to an open view, not to a failed start.
        fake->connectSucceeds = false;
        return fake;
    });
    QCOMPARE(DatabaseManager::instance().init(), 1);
    SourceMenu afterFailure(nullptr);
    QVERIFY(!databaseButton(&afterFailure)->isEnabled());
    QCOMPARE(databaseButton(&afterFailure)->text(), QStringLiteral("База данных"));

    QSignalSpy chosen(&menu, &SourceMenu::sourceSelected);
    QTest::mouseClick(manualButton(&menu), Qt::LeftButton);
    QCOMPARE(chosen.count(), 1);
    // The signal carries the source as a number: 1 for the manual editor here, 0 for the database
    // in the next test.
    QCOMPARE(chosen.at(0).at(0).toInt(), 1);
}

void TestSourceMenu::busyWhileAViewExists()
{
    DatabaseManager &manager = DatabaseManager::instance();
    // The new source replaces the failing one, and init() must be able to succeed after the
    // earlier failure.
    manager.setPluginSourceForTesting([this](DatabaseManager *) { return new RecordingDataManager(&s_calls); });
    QCOMPARE(manager.init(), 0);

    SourceMenu before(nullptr);
    QVERIFY(databaseButton(&before)->isEnabled());
    QSignalSpy chosen(&before, &SourceMenu::sourceSelected);
    QTest::mouseClick(databaseButton(&before), Qt::LeftButton);
    QCOMPARE(chosen.at(0).at(0).toInt(), 0);

    // Held by pointer so that the host can be destroyed in the middle of the test.
    auto host = std::make_unique<QWidget>();
    manager.createView(true, host.get());
    // This menu was built before the view existed, so it has to follow the change while it lives;
    // the one built next must find the busy state at construction.
    QVERIFY(!databaseButton(&before)->isEnabled());
    QCOMPARE(databaseButton(&before)->text(), BusyText);
    SourceMenu during(nullptr);
    QVERIFY(!databaseButton(&during)->isEnabled());
    QCOMPARE(databaseButton(&during)->text(), BusyText);

    host.reset();
    for (SourceMenu *menu : {&before, &during}) {
        QVERIFY(databaseButton(menu)->isEnabled());
        QCOMPARE(databaseButton(menu)->text(), QStringLiteral("База данных"));
    }
}

void TestSourceMenu::manualEditorFollowsTheType_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("diameter");
    QTest::addColumn<QString>("state");
    QTest::newRow("20 double thawed") << 20 << "Компрессия" << 20.0 << 71.4 << "Талый";
    QTest::newRow("21 double frozen") << 21 << "Компрессия" << 20.0 << 71.4 << "Мёрзлый";
    QTest::newRow("type never set") << -1 << "Другой" << 76.0 << 38.0 << "Талый";
}

void TestSourceMenu::manualEditorFollowsTheType()
{
    QFETCH(int, code);
    QFETCH(QString, templateName);
    QFETCH(double, height);
    QFETCH(double, diameter);
    QFETCH(QString, state);

    SpecimenResetDialog dialog(nullptr);
    if (code != -1)
        dialog.setExperimentType(code);
    QTest::mouseClick(manualButton(&dialog), Qt::LeftButton);
    // The menu need not be gone when the click returns; QTRY_VERIFY runs the event loop until it
    // is.
    QTRY_VERIFY(!dialog.findChild<SourceMenu *>());
    QWidget *editor = dialog.findChild<QWidget *>(QStringLiteral("SimpleSpecimenEditor"));
    QVERIFY(editor);
    QCOMPARE(editor->findChild<QComboBox *>("cmbExperimentType")->currentText(), templateName);
    QCOMPARE(editor->findChild<QDoubleSpinBox *>("spinSpecimenHeight")->value(), height);
    QCOMPARE(editor->findChild<QDoubleSpinBox *>("spinSpecimenDiameter")->value(), diameter);
    QCOMPARE(editor->findChild<QComboBox *>("cmbFrostType")->currentText(), state);
}

void TestSourceMenu::specimenArrivesWithoutSetUp()
{
    SpecimenResetDialog dialog(nullptr);
    dialog.setExperimentType(20);
    QSignalSpy delivered(&dialog, &SpecimenResetDialog::specimenSelected);
    QTest::mouseClick(manualButton(&dialog), Qt::LeftButton);
    QWidget *editor = dialog.findChild<QWidget *>(QStringLiteral("SimpleSpecimenEditor"));
    QTest::mouseClick(editor->findChild<QPushButton *>("btnHugeReady"), Qt::LeftButton);
    QCOMPARE(delivered.count(), 1);
    // The signal hands over a raw pointer and the receiver becomes its owner, so the test deletes
    // the specimen through this unique_ptr.
    std::unique_ptr<Specimen> specimen(delivered.at(0).at(0).value<Specimen *>());
    QVERIFY(specimen);
    // The editor's 20 mm for type 20 arrives in metres: 20 / 1000 = 0.02.
    QCOMPARE(specimen->height().value(), 0.02);
    QTRY_VERIFY(!dialog.findChild<QWidget *>(QStringLiteral("SimpleSpecimenEditor")));
}

QTEST_MAIN(TestSourceMenu)
#include "tst_sourcemenu.moc"
