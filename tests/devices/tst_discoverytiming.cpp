// What absent addresses cost: a scan of one port with one board present and
// nine configured addresses that nobody answers takes the bus client's
// time-outs and retries for each absent address, and no more.

#include "DiscoveryRig.h"
#include "MinibusClient.h"
#include "SimulatorFixture.h"

#include <QElapsedTimer>
#include <QtTest>

using TestSupport::SimulatorFixture;

class TestDiscoveryTiming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void absentAddressesCostTheirTimeouts();

private:
    QTemporaryDir m_dir;
};

void TestDiscoveryTiming::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
}

void TestDiscoveryTiming::absentAddressesCostTheirTimeouts()
{
    SimulatorFixture simulator;
    QString port;
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("1")}), QStringLiteral("1-10"),
                port);

    ClientManager::instance().scan();
    MinibusClient *client = ClientManager::instance().client(port);
    QVERIFY(client);
    const int transmissions = qMax(1, SettingsManager::instance().timeoutCount());
    const int responseTimeout = client->responseTimeout();
    const int spell = qMax(int(MinibusClient::ResendDelayMs), client->lateReplySpell());

    QSignalSpy finished(&InstrumentManager::instance(), &InstrumentManager::scanFinished);
    QElapsedTimer clock;
    clock.start();
    InstrumentManager::instance().scan();
    QVERIFY(finished.wait(120000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(InstrumentManager::instance().instrumentNames(), QStringList{QStringLiteral("INSTR1@") + port});

    // Each absent address: every transmission waits out the response timer,
    // then the spell for a late reply before the next one is written.
    const int absent = 9;
    // The scan ends without waiting out the last spell. A coarse timer may
    // end up to 5 % early.
    const qint64 floorMs = (qint64(absent) * transmissions * (responseTimeout + spell) - spell) * 95 / 100;
    const qint64 perAbsentMs = MinibusClient::WriteDelayMs + qint64(transmissions) * (responseTimeout + spell);
    // A few milliseconds per transmission for the frame on the line and the
    // event loop, and one second for the present board and the rest.
    const qint64 ceilingMs = absent * (perAbsentMs + transmissions * 15) + 1000;
    qInfo().noquote() << QStringLiteral("scan of 1 present and %1 absent addresses: %2 ms "
                                        "(%3 transmissions of %4 ms each per absent address; bounds %5 to %6 ms)")
                             .arg(absent).arg(elapsed).arg(transmissions).arg(responseTimeout).arg(floorMs)
                             .arg(ceilingMs);
    QVERIFY2(elapsed >= floorMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed <= ceilingMs, qPrintable(QString::number(elapsed)));
    DiscoveryRig::clearManagers();
}

QTEST_GUILESS_MAIN(TestDiscoveryTiming)
#include "tst_discoverytiming.moc"
