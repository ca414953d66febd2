// The specimen database gate: the order in which it configures the module,
// the connection around each operation, the view's life, the records it turns
// into specimens, and which module file it is willing to load.

#include "ApplicationDir.h"
#include "DatabaseManager.h"
#include "DatabaseView.h"
#include "RecordingDataManager.h"
#include "SettingsManager.h"
#include "Specimen.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Outlives the test object: the gate releases its module only when the
// application object goes.
QStringList s_calls;

} // namespace

// Most tests give the manager a fake module that logs each call into s_calls, and compare the
// whole log, so a missing, extra or misplaced call fails. The last three work with module files
// instead and look for marker files that show whether a module's code ran.
class TestDatabaseManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initOrder_data();
    void initOrder();
    void viewKeepsTheConnection();
    void wrappersNeedAReadyGateAndAnId();
    void updateWritesBackTheSpecimen();
    void importOnlyForItsType();
    void newRecords();
    void clearKeepsTheMonolith();
    void recordToSpecimen();
    void noModuleGivesFailure();
    void otherInterfaceIsNeverInstantiated();
    void workingDirectoryIsNotSearched();

private:
    // A manager whose module is the recording fake.
    std::unique_ptr<DatabaseManager> fakeManager(bool connectSucceeds = true);

    // Replaced for each test, so a module file copied into its plugins folder by one test is not
    // found by the next.
    std::unique_ptr<QTemporaryDir> m_appDir;
    // Kept for the whole run and not emptied between tests. A check that a marker is absent holds
    // only if no earlier test has loaded that module.
    QTemporaryDir m_markers;
    // Owned by the manager that received it, so it must not be used after that manager is gone. It
    // points to the fake made last.
    RecordingDataManager *m_fake = nullptr;
};

// The override and the reset come before the paths are set, so a test starts from known settings.
// The paths need not exist, since the fake just logs them.
void TestDatabaseManager::init()
{
    m_appDir = std::make_unique<QTemporaryDir>();
    ApplicationDir::setOverride(m_appDir->path());
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setDataBasePath(QStringLiteral("/lab/db/specimens.sqlite"));
    SettingsManager::instance().setArchivePath(QStringLiteral("/lab/archive"));
    qputenv("KORVEN_TEST_PLUGIN_MARKERS", m_markers.path().toLocal8Bit());
    s_calls.clear();
}

void TestDatabaseManager::cleanup()
{
    ApplicationDir::setOverride(QString());
    // The singleton outlives each test, so the lambda that captured the test object is taken away
    // from it here.
    DatabaseManager::instance().setPluginSourceForTesting({});
}

// The fake is made when the manager asks for its module, not here, so m_fake is set only after
// init().
std::unique_ptr<DatabaseManager> TestDatabaseManager::fakeManager(bool connectSucceeds)
{
    auto manager = std::make_unique<DatabaseManager>();
    manager->setPluginSourceForTesting([this, connectSucceeds](DatabaseManager *) {
        m_fake = new RecordingDataManager(&s_calls);
        m_fake->connectSucceeds = connectSucceeds;
        return m_fake;
    });
    return manager;
}

void TestDatabaseManager::initOrder_data()
{
    QTest::addColumn<bool>("connects");
    QTest::addColumn<int>("status");
    QTest::newRow("connects") << true << 0;
    QTest::newRow("connection fails") << false << 1;
}

// Status is 2 before init(), 0 after success and 1 after a failed connection.
void TestDatabaseManager::initOrder()
{
    QFETCH(bool, connects);
    QFETCH(int, status);
    auto manager = fakeManager(connects);
    QCOMPARE(manager->status(), 2);
    QCOMPARE(manager->init(), status);
    QCOMPARE(manager->status(), status);
    // The file name must be set before ConnectDB, which has to know what to open. The connection
    // is a trial and is closed again at the end. Both rows expect the same log, so the folders are
    // set even when connecting fails.
    QCOMPARE(s_calls, (QStringList{"SetProcessingEnabled 0", "SetDBFileName /lab/db/specimens.sqlite", "ConnectDB",
                                   "SetFileArchieveDirPath /lab/archive",
                                   "SetPluginDocDirectory " + m_appDir->path() + "/plugins/DOC", "DisconnectDB"}));
    // The manager destroys its module, and nothing is called on the module after that.
    manager.reset();
    QCOMPARE(s_calls.last(), QStringLiteral("deleted"));
}

void TestDatabaseManager::viewKeepsTheConnection()
{
    DatabaseManager &manager = DatabaseManager::instance();
    manager.setPluginSourceForTesting([this](DatabaseManager *) { return m_fake = new RecordingDataManager(&s_calls); });
    QCOMPARE(manager.init(), 0);
    // With the fake already connected, createView asks once and does not call ConnectDB, so the
    // expected log has no such entry.
    m_fake->connected = true;
    s_calls.clear();

    QSignalSpy created(&manager, &DatabaseManager::widgetCreated);
    // Starts as true so that the signal handler has to set it to false. This shows that the view
    // already counts as closed when widgetDestroyed is sent.
    bool shownWhenDestroyed = true;
    int destroyedSignals = 0;
    QMetaObject::Connection watch = connect(&manager, &DatabaseManager::widgetDestroyed, this, [&] {
        shownWhenDestroyed = manager.isViewShown();
        ++destroyedSignals;
    });
    // Made on the heap so that the test can choose the moment the view is destroyed along with its
    // parent.
    auto *parent = new QWidget;
    DatabaseView *view = manager.createView(true, parent);
    QCOMPARE(created.count(), 1);
    QVERIFY(manager.isViewShown());
    // Directly after createView the module has not been asked for its widget. That happens later
    // in the event loop, which the next line runs until the repaint call is logged.
    QCOMPARE(s_calls, (QStringList{"IsConnectedDB", "GetDBSignals"}));
    QTRY_VERIFY(s_calls.contains("WidgetsSendRepaintSignal"));
    QCOMPARE(s_calls, (QStringList{"IsConnectedDB", "GetDBSignals", "widget", "ObrazecSelectButton_SetVisible 1",
                                   "WidgetsSendRepaintSignal"}));
    // The progress label may be either removed or hidden once the module's widget is in place.
    QVERIFY(!view->findChild<QLabel *>("lblProgressSplashLabel") || view->findChild<QLabel *>("lblProgressSplashLabel")->isHidden());

    s_calls.clear();
    delete parent;
    // Destroying the view closes the connection it kept, with one disconnect and one signal.
    QCOMPARE(s_calls, QStringList{"DisconnectDB"});
    QCOMPARE(destroyedSignals, 1);
    QVERIFY(!shownWhenDestroyed);
    QVERIFY(!manager.isViewShown());
    // The lambda refers to local variables, and the manager lives on after this function, so the
    // connection must end here.
    disconnect(watch);
}

// Each half breaks one condition and meets the other: first a specimen with an id on a manager
// that failed to connect, then a ready manager with a specimen that has no id. In both cases the
// module must not be touched, not even to connect.
void TestDatabaseManager::wrappersNeedAReadyGateAndAnId()
{
    auto manager = fakeManager(false);
    manager->init();
    Specimen withId;
    withId.setId(5);
    s_calls.clear();
    manager->updateSpecimen(&withId);
    manager->importExperimentData(32, "data.txt", &withId);
    QCOMPARE(s_calls, QStringList());

    auto ready = fakeManager(true);
    ready->init();
    s_calls.clear();
    Specimen noId;
    ready->updateSpecimen(&noId);
    ready->importExperimentData(32, "data.txt", &noId);
    QCOMPARE(s_calls, QStringList());
}

void TestDatabaseManager::updateWritesBackTheSpecimen()
{
    auto manager = fakeManager();
    manager->init();
    s_calls.clear();
    Specimen specimen;
    specimen.setId(7);
    manager->updateSpecimen(&specimen);
    // The stored record is read before the update is written. The read makes its own connection
    // check and its own disconnect, which is why DisconnectDB is logged twice.
    QCOMPARE(s_calls, (QStringList{"IsConnectedDB", "ConnectDB", "IsConnectedDB", "DBGetRecSpecimen 7", "DisconnectDB",
                                   "DBUpdRecSpecimen 7", "DisconnectDB"}));
}

void TestDatabaseManager::importOnlyForItsType()
{
    auto manager = fakeManager();
    manager->init();
    Specimen specimen;
    specimen.setId(9);
    s_calls.clear();
    manager->importExperimentData(17, "data.txt", &specimen);
    // For type 17 the connection is opened and closed, but nothing is imported. Type 32 adds the
    // import call between the two, with the specimen's id and the text.
    QCOMPARE(s_calls, (QStringList{"IsConnectedDB", "ConnectDB", "DisconnectDB"}));
    s_calls.clear();
    manager->importExperimentData(32, "data.txt", &specimen);
    QCOMPARE(s_calls, (QStringList{"IsConnectedDB", "ConnectDB", "ImportDataOfExperiment_Prs3_Vesta 9 data.txt",
                                   "DisconnectDB"}));
}

// Pins the values a record has before anything fills it. An id of -1 means that no row is set.
void TestDatabaseManager::newRecords()
{
    const TBaseRecordSpecimen record;
    QCOMPARE(record.id, -1);
    QCOMPARE(record.number, 0);
    QVERIFY(record.dateTime.isValid());
    std::unique_ptr<Specimen> specimen(DatabaseManager::toSpecimen(record));
    // The name is built as monolith name, dash, number. An empty name and number 0 leave "-0".
    QCOMPARE(specimen->name(), QStringLiteral("-0"));
    QCOMPARE(specimen->id(), -1);
    QCOMPARE(specimen->diameter().value(), 0.0);
    QCOMPARE(specimen->height().value(), 0.0);

    const TImportExperimentRecord import;
    QCOMPARE(import.specimenId, -1);
    // Unlike a new specimen record, which starts with a valid time, an import record has none
    // until the caller sets it.
    QVERIFY(import.dateTime.isNull());
    QCOMPARE(import.value, -1.0);
}

void TestDatabaseManager::clearKeepsTheMonolith()
{
    TBaseRecordSpecimen record;
    record.id = 4;
    record.number = 3;
    record.height = 0.076;
    record.density = 1.95;
    record.monolith.name = QStringLiteral("M12");
    record.monolith.depth = 4.5;
    record.monolith.soilType = 6;
    record.monolith.naturalPressure = 150;
    // Resets the specimen's own fields and leaves the monolith, so code that reuses a record must
    // overwrite the monolith itself.
    record.Clear();
    QCOMPARE(record.id, -1);
    QCOMPARE(record.number, 0);
    QCOMPARE(record.height, 0.0);
    QCOMPARE(record.density, 0.0);
    QCOMPARE(record.monolith.name, QStringLiteral("M12"));
    QCOMPARE(record.monolith.depth, 4.5);
    QCOMPARE(record.monolith.soilType, 6);
    QCOMPARE(record.monolith.naturalPressure, 150.0);
}

void TestDatabaseManager::recordToSpecimen()
{
    TBaseRecordSpecimen record;
    record.id = 12;
    record.number = 3;
    record.diameter = 0.038;
    record.height = 0.076;
    record.density = 1.95;
    record.monolith.name = QStringLiteral("M12");
    record.monolith.naturalPressure = 150;
    record.monolith.depth = 4.5;
    record.monolith.soilType = 6;
    // toSpecimen hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<Specimen> specimen(DatabaseManager::toSpecimen(record));
    QCOMPARE(specimen->id(), 12);
    QCOMPARE(specimen->name(), QStringLiteral("M12-3"));
    QCOMPARE(specimen->soilType(), 6);
    QCOMPARE(specimen->diameter().value(), 0.038);
    // The size is stored as both the initial and the current one, so a specimen from the database
    // starts without deformation.
    QCOMPARE(specimen->initialDiameter().value(), 0.038);
    QCOMPARE(specimen->height().value(), 0.076);
    QCOMPARE(specimen->initialHeight().value(), 0.076);
    QCOMPARE(specimen->depth().value(), 4.5);
    // The units change on the way: 1.95 g/cm3 becomes 1950 kg/m3, and 150 kPa becomes 150000 Pa.
    // Lengths and depth are already in metres.
    QCOMPARE(specimen->density().value(), 1950.0);
    QCOMPARE(specimen->naturalPressure().toPascals(), 150000.0);
    // The record has no source for these two, so k0 keeps the default of a new Specimen and the
    // frozen state stays at -1.
    QCOMPARE(specimen->k0(), Specimen().k0());
    QCOMPARE(specimen->frozenState(), -1);
}

// No fake is set and the program folder is empty, so there is no module to load. init() must
// report 1 and leave no instance behind.
void TestDatabaseManager::noModuleGivesFailure()
{
    DatabaseManager manager;
    QCOMPARE(manager.status(), 2);
    QCOMPARE(manager.init(), 1);
    QCOMPARE(manager.status(), 1);
    QVERIFY(!manager.pluginInstance());
}

void TestDatabaseManager::otherInterfaceIsNeverInstantiated()
{
    const QDir plugins(m_appDir->path() + "/plugins");
    QVERIFY(QDir().mkpath(plugins.path()));
    // The file has the expected name but holds a module of another interface, so the name alone
    // must not be enough.
    QVERIFY(QFile::copy(CONSPROC_PLUGIN, plugins.filePath("libDataManager.so")));
    DatabaseManager manager;
    QCOMPARE(manager.init(), 1);
    QVERIFY(!manager.pluginInstance());
    // A null instance does not prove that the module's code never ran, as it could have been
    // created and then rejected. The missing marker shows that it was not.
    QVERIFY2(!QFile::exists(QDir(m_markers.path()).filePath("loaded-1")), "a module of another interface ran");
}

void TestDatabaseManager::workingDirectoryIsNotSearched()
{
    QTemporaryDir workDir;
    QVERIFY(QDir().mkpath(workDir.path() + "/plugins"));
    QVERIFY(QFile::copy(DATAMANAGER_PLUGIN, workDir.path() + "/plugins/libDataManager.so"));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDir.path()));
    DatabaseManager manager;
    const int status = manager.init();
    // Restored before the checks, because a failed check returns at once and would leave the
    // process in a folder that is about to be deleted.
    QDir::setCurrent(before);
    QCOMPARE(status, 1);
    QVERIFY2(!QFile::exists(QDir(m_markers.path()).filePath("loaded-2")), "a module of the working directory ran");

    // The same module beside the program is loaded.
    const QDir plugins(m_appDir->path() + "/plugins");
    QVERIFY(QDir().mkpath(plugins.path()));
    QVERIFY(QFile::copy(DATAMANAGER_PLUGIN, plugins.filePath("libDataManager.so")));
    DatabaseManager besideTheProgram;
    // The status is not checked, since the test is about which file gets loaded, not about
    // connecting.
    besideTheProgram.init();
    QVERIFY(besideTheProgram.pluginInstance());
    // The marker does appear here, which shows that its absence above was a real result and not a
    // module that never writes one.
    QVERIFY(QFile::exists(QDir(m_markers.path()).filePath("loaded-2")));
}

QTEST_MAIN(TestDatabaseManager)
#include "tst_databasemanager.moc"
