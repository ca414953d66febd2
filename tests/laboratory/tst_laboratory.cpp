// The laboratory without any window: it loads the settings, runs the first
// search for instruments and settles it, and finds the simulated boards of a
// configured port.

#include "DiscoveryRig.h"
#include "ExperimentManager.h"
#include "Laboratory.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using TestSupport::SimulatorFixture;

class TestLaboratory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstSearchSettles_data();
    void firstSearchSettles();
    void findsBoardsWithoutWindow();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLaboratory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    DiscoveryRig::resetSettings(*m_dir);
    SettingsManager::instance().resetForTesting();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("restore")));
    SettingsManager::instance().setRestorePath(m_dir->filePath(QStringLiteral("restore")));
    // No port of the machine: only the configured ones that are present.
    ClientManager::instance().setPortNameSource(nullptr);
}

void TestLaboratory::cleanup()
{
    DiscoveryRig::clearManagers();
    ClientManager::instance().setPortNameSource(nullptr);
    ApplicationDir::setOverride(QString());
    m_dir.reset();
}

void TestLaboratory::firstSearchSettles_data()
{
    QTest::addColumn<bool>("settingsFile");
    QTest::newRow("settings.ini written") << true;
    QTest::newRow("no settings.ini") << false;
}

void TestLaboratory::firstSearchSettles()
{
    QFETCH(bool, settingsFile);
    if (settingsFile) {
        SettingsManager::instance().save();
        QVERIFY(QFile::exists(SettingsManager::instance().settingsFilePath()));
    }
    // Only configured ports, none of them: the search finds nothing.
    ClientManager::instance().setPortNameSource([] { return QStringList(); });

    Laboratory lab;
    QSignalSpy started(&lab, &Laboratory::scanStarted);
    QSignalSpy settled(&lab, &Laboratory::scanSettled);
    QSignalSpy finished(&lab, &Laboratory::settleFinished);
    QList<int> order;
    connect(&lab, &Laboratory::scanSettled, this, [&] { order << finished.count(); });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(lab.start(), settingsFile);
    QCOMPARE(started.count(), 1);
    QVERIFY(lab.isScanning());
    QVERIFY(settled.isEmpty()); // the search's work waits for the event loop

    QVERIFY(finished.wait(10000));
    // The settle holds the result back 1500 ms after the search.
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(settled.count(), 1);
    QCOMPARE(order, QList<int>{0}); // settled before the reconnection manager's turn
    QVERIFY(!lab.isScanning());
    QCOMPARE(lab.instruments().instrumentCount(), 0);
    QCOMPARE(lab.experiments().experimentCount(), 0);

    // A new search: started again, settled again.
    lab.scan();
    QCOMPARE(started.count(), 2);
    QVERIFY(lab.isScanning());
    QVERIFY(finished.wait(10000));
    QCOMPARE(settled.count(), 2);
}

void TestLaboratory::findsBoardsWithoutWindow()
{
    SimulatorFixture simulator;
    QString port;
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("1,2")}), QStringLiteral("1,2"),
                port);
    SettingsManager::instance().save();
    QVERIFY(QFile::exists(SettingsManager::instance().settingsFilePath()));
    SettingsManager::instance().setAddresses({}); // read back from settings.ini by start()

    Laboratory lab;
    QSignalSpy settled(&lab, &Laboratory::scanSettled);
    QVERIFY(lab.start());
    QVERIFY(settled.wait(30000));
    const QStringList expected{QStringLiteral("INSTR1@") + port, QStringLiteral("INSTR2@") + port};
    QCOMPARE(lab.instruments().instrumentNames(), expected);
    QCOMPARE(lab.clients().portNames(), QStringList{port});
}

QTEST_GUILESS_MAIN(TestLaboratory)
#include "tst_laboratory.moc"
