// Discovery against the simulated controller board on a /dev/ttyUSB9N port
// named in the configuration: the port scan finds the virtual port, the
// probe finds the boards that report their own address, and a board whose
// identity register reports another address is not taken.

#include "DiscoveryRig.h"
#include "SimulatorFixture.h"

#include <QSignalSpy>
#include <QtTest>

using TestSupport::SimulatorFixture;

class TestDiscoverySimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void findsConfiguredBoards_data();
    void findsConfiguredBoards();

private:
    QTemporaryDir m_dir;
};

void TestDiscoverySimulator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    // The system's port list and the configured ports, as in the program.
    ClientManager::instance().setPortNameSource(nullptr);
}

void TestDiscoverySimulator::cleanup()
{
    DiscoveryRig::clearManagers();
    ClientManager::instance().setPortNameSource(nullptr);
}

void TestDiscoverySimulator::findsConfiguredBoards_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("found");
    QTest::newRow("addresses 1 and 3") << QStringList{QStringLiteral("--addresses"), QStringLiteral("1,3")}
                                       << QList<int>{1, 3};
    QTest::newRow("address 3 reports 4")
        << QStringList{QStringLiteral("--addresses"), QStringLiteral("1,3"), QStringLiteral("--identity"),
                       QStringLiteral("3=4")}
        << QList<int>{1};
}

void TestDiscoverySimulator::findsConfiguredBoards()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, found);
    SimulatorFixture simulator;
    QString port;
    START_BOARD(simulator, options, QStringLiteral("1,3"), port);
    QVERIFY(port.startsWith(QLatin1String("ttyUSB9")));

    QSignalSpy progress(&InstrumentManager::instance(), &InstrumentManager::progressChanged);
    QVERIFY(DiscoveryRig::runScan());
    QStringList expected;
    for (int address : found)
        expected << QStringLiteral("INSTR%1@%2").arg(address).arg(port);
    QCOMPARE(InstrumentManager::instance().instrumentNames(), expected);
    QCOMPARE(ClientManager::instance().portNames(), QStringList{port});
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first().at(0).toInt(), 0);
    QCOMPARE(progress.last().at(0).toInt(), 100);
}

QTEST_GUILESS_MAIN(TestDiscoverySimulator)
#include "tst_discoverysimulator.moc"
