// The database gate against the SQLite stand-in module, loaded from the
// "plugins" folder beside the program: reading, writing back and importing
// through the gate, hostile texts, files it must refuse, and the specimen
// picked in its browser.

#include "ApplicationDir.h"
#include "DataManagerPluginInterface.h"
#include "DatabaseManager.h"
#include "DatabaseView.h"
#include "SettingsManager.h"
#include "StandInFixture.h"
#include "Specimen.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Each test gets a fresh folder with a copy of the module and a path for an SQLite file that does
// not exist yet. The test fills that file through makeDatabase() or a Fixture, lets a
// DatabaseManager open it, and mostly checks the outcome by reading the file with a Fixture of its
// own, past the gate. init() must return 0 before records are read or written; 1 means the file
// was turned down. The browser test and the exit test go through the shared instance(), which
// outlives them.
Q_DECLARE_METATYPE(Specimen *)

namespace {

using StandInFixture::Fixture;
using StandInFixture::makeDatabase;

// The single quote would end an SQL literal and the semicolon would start a new statement, so this
// text pasted into a query would break it or drop the table. Passed as a value it comes back
// unchanged.
const QString Hostile = QStringLiteral("M'1\"; DROP TABLE specimens; --");

} // namespace

class TestStandInDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsTheSpecimen();
    void updateWritesBack();
    void importAddsARow();
    void hostileNameRoundTrips();
    void refusedFiles_data();
    void refusedFiles();
    void browserDeliversTheSpecimen();
    // Last: the program ends with the module loaded and its view open.
    void exitWithTheViewOpen();

private:
    // Works from the current m_appDir, so it may be called only once init() has made the folder.
    QString dbFile() const { return m_appDir->filePath("specimens.sqlite"); }

    // Replaced in init(), not released in cleanup(), so the last test's folder still exists when
    // the test object goes. Members are destroyed in reverse order: m_openAtExit, declared below,
    // goes before the folder with its database and module.
    std::unique_ptr<QTemporaryDir> m_appDir;
    // The window the last test leaves open. It goes with the test object, as
    // the main window goes at the end of main(): before the application
    // object, whose end releases the module.
    std::unique_ptr<QWidget> m_openAtExit;
};

void TestStandInDatabase::initTestCase()
{
    // QSignalSpy stores signal arguments by their registered type, and the browser test takes a
    // Specimen * out of one.
    qRegisterMetaType<Specimen *>();
}

void TestStandInDatabase::init()
{
    m_appDir = std::make_unique<QTemporaryDir>();
    ApplicationDir::setOverride(m_appDir->path());
    // The reset comes before the path is set, so that it cannot undo it.
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setDataBasePath(dbFile());
    QVERIFY(QDir().mkpath(m_appDir->filePath("plugins")));
    // QFile::copy() neither makes folders nor replaces a file. Hence the mkpath() before it, and
    // the new folder per test, where the name is still free.
    QVERIFY(QFile::copy(STANDIN_PLUGIN, m_appDir->filePath("plugins/libDataManager.so")));
}

void TestStandInDatabase::cleanup()
{
    ApplicationDir::setOverride(QString());
}

void TestStandInDatabase::readsTheSpecimen()
{
    makeDatabase(dbFile(), "M12");
    DatabaseManager manager;
    QCOMPARE(manager.init(), 0);
    std::unique_ptr<Specimen> specimen(manager.specimen(1));
    // The name is put together from the monolith's name, a hyphen and the specimen's number: "M12"
    // and 3 give "M12-3".
    QCOMPARE(specimen->name(), QStringLiteral("M12-3"));
    QCOMPARE(specimen->id(), 1);
    QCOMPARE(specimen->diameter().value(), 0.038);
    QCOMPARE(specimen->height().value(), 0.076);
    QCOMPARE(specimen->density().value(), 1950.0);
    QCOMPARE(specimen->naturalPressure().toKilopascals(), 150.0);
    QCOMPARE(manager.pluginInfo().section('\n', 1, 1), QStringLiteral("Тестовая база SQLite"));

    // An unknown id leaves the record new.
    const TBaseRecordSpecimen unknown = manager.specimenRecord(99);
    // The record keeps the id that was asked for, so the id alone does not tell that a specimen
    // was found; the number 0 and the empty monolith name do.
    QCOMPARE(unknown.id, 99);
    QCOMPARE(unknown.number, 0);
    QVERIFY(unknown.monolith.name.isEmpty());
}

void TestStandInDatabase::updateWritesBack()
{
    makeDatabase(dbFile(), "M12");
    DatabaseManager manager;
    QCOMPARE(manager.init(), 0);
    std::unique_ptr<Specimen> specimen(manager.specimen(1));
    specimen->setSoilType(2);
    specimen->setDiameter(Measurements::Length::fromMillimeters(50));
    specimen->setHeight(Measurements::Length::fromMillimeters(100));
    specimen->setDepth(Measurements::Length(7.25));
    manager.updateSpecimen(specimen.get());

    Fixture db(dbFile());
    // Sizes are stored in metres: the 50 mm set above are read back as 0.05.
    QCOMPARE(db.value("SELECT diameter FROM specimens WHERE id = 1").toDouble(), 0.05);
    QCOMPARE(db.value("SELECT height FROM specimens WHERE id = 1").toDouble(), 0.1);
    // One specimen is spread over two tables: its size is in "specimens", its soil type and depth
    // in "monoliths". An update has to reach both.
    QCOMPARE(db.value("SELECT soil_type FROM monoliths WHERE id = 1").toInt(), 2);
    QCOMPARE(db.value("SELECT depth FROM monoliths WHERE id = 1").toDouble(), 7.25);
    QCOMPARE(db.value("SELECT diameter FROM specimens WHERE id = 2").toDouble(), 0.05);
    QCOMPARE(db.value("SELECT height FROM specimens WHERE id = 2").toDouble(), 0.1);
    QCOMPARE(db.value("SELECT depth FROM monoliths WHERE id = 2").toDouble(), 6.0);
}

void TestStandInDatabase::importAddsARow()
{
    makeDatabase(dbFile(), "M12");
    DatabaseManager manager;
    QCOMPARE(manager.init(), 0);
    Specimen specimen;
    specimen.setId(1);
    manager.importExperimentData(32, QStringLiteral("press-3.dat"), &specimen);
    manager.importExperimentData(17, QStringLiteral("other.dat"), &specimen);
    Fixture db(dbFile());
    // Two imports were made and one row is expected: the call with 32 is stored, the call with 17
    // leaves nothing.
    QCOMPARE(db.value("SELECT COUNT(*) FROM imports").toInt(), 1);
    QCOMPARE(db.value("SELECT text FROM imports WHERE specimen_id = 1").toString(), QStringLiteral("press-3.dat"));
}

void TestStandInDatabase::hostileNameRoundTrips()
{
    makeDatabase(dbFile(), Hostile);
    DatabaseManager manager;
    QCOMPARE(manager.init(), 0);
    std::unique_ptr<Specimen> specimen(manager.specimen(1));
    QCOMPARE(specimen->name(), Hostile + "-3");
    // The name read from the file goes through the update as well, so the text passes the gate in
    // both directions before it is compared below.
    manager.updateSpecimen(specimen.get());
    Specimen importer;
    importer.setId(1);
    manager.importExperimentData(32, Hostile, &importer);

    Fixture db(dbFile());
    // A dropped table would leave four here. The row count two lines on also shows that no
    // specimen was lost or added.
    QCOMPARE(db.tables().size(), 5);
    QCOMPARE(db.value("SELECT name FROM monoliths WHERE id = 1").toString(), Hostile);
    QCOMPARE(db.value("SELECT COUNT(*) FROM specimens").toInt(), 2);
    QCOMPARE(db.value("SELECT text FROM imports").toString(), Hostile);
}

void TestStandInDatabase::refusedFiles_data()
{
    QTest::addColumn<QString>("content");
    QTest::newRow("missing file") << QString();
    QTest::newRow("empty file") << QStringLiteral("empty");
    QTest::newRow("database without the schema") << QStringLiteral("other");
}

void TestStandInDatabase::refusedFiles()
{
    QFETCH(QString, content);
    // A row that matches neither branch leaves the path without a file.
    if (content == "empty") {
        QFile file(dbFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (content == "other") {
        // The fixture lives in this block alone, so it is gone before the manager opens the same
        // file.
        Fixture db(dbFile());
        QVERIFY(db.exec("CREATE TABLE notes (id INTEGER)"));
    }
    // Noted before init(), since SQLite by default creates a missing file on opening it. A refusal
    // must leave no new file behind, nor remove one that was there.
    const bool existed = QFile::exists(dbFile());
    DatabaseManager manager;
    QCOMPARE(manager.init(), 1);
    QCOMPARE(QFile::exists(dbFile()), existed);
    if (content == "other") {
        Fixture db(dbFile());
        // The foreign database must not have been given the missing tables.
        QCOMPARE(db.tables(), QStringList{"notes"});
    }
}

void TestStandInDatabase::browserDeliversTheSpecimen()
{
    makeDatabase(dbFile(), "M12");
    DatabaseManager &manager = DatabaseManager::instance();
    QCOMPARE(manager.init(), 0);
    QWidget host;
    DatabaseView *view = manager.createView(true, &host);
    auto *layout = new QVBoxLayout(&host);
    layout->addWidget(view);
    host.resize(640, 360);
    host.show();
    // The table is not expected at once: the check is repeated while events are processed, and the
    // pointer is fetched again only after it has passed.
    QTRY_VERIFY(view->findChild<QTableWidget *>("specimenTable"));
    auto *table = view->findChild<QTableWidget *>("specimenTable");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("M12-3"));
    // A widget put into a window already shown appears on a later turn of the
    // event loop, not with the table.
    QTRY_VERIFY(view->findChild<QPushButton *>("btnSelectSpecimen")->isVisible());

    QSignalSpy selected(view, &DatabaseView::specimenSelected);
    table->selectRow(0);
    QTest::mouseClick(view->findChild<QPushButton *>("btnSelectSpecimen"), Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    // The signal hands over a bare pointer and the receiver owns it, so it is put into a
    // unique_ptr at once.
    std::unique_ptr<Specimen> specimen(selected.at(0).at(0).value<Specimen *>());
    QCOMPARE(specimen->name(), QStringLiteral("M12-3"));
    QCOMPARE(specimen->diameter().value(), 0.038);
}

void TestStandInDatabase::exitWithTheViewOpen()
{
    makeDatabase(dbFile(), "M12");
    DatabaseManager &manager = DatabaseManager::instance();
    QCOMPARE(manager.init(), 0);
    // Held by the member and not by a local, so the window and the view inside it stay open after
    // this function returns.
    m_openAtExit = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_openAtExit.get());
    DatabaseView *view = manager.createView(true, m_openAtExit.get());
    layout->addWidget(view);
    m_openAtExit->show();
    QTRY_VERIFY(view->findChild<QTableWidget *>("specimenTable"));
    // Without a shown view and an open connection at this point, the end of the program would not
    // exercise the case.
    QVERIFY(manager.isViewShown());
    QVERIFY(manager.pluginInstance()->IsConnectedDB());
}

QTEST_MAIN(TestStandInDatabase)
#include "tst_standindatabase.moc"
