// A virtual port that vanishes while its instrument is polled (the socat
// pair ends, as when an adapter is unplugged) and comes back: the bus client
// reports the failure once, RestoreManager flags the instrument and reports
// the port error, retries while the port stays gone, and reconnects the port
// when it is back; every request finishes. A board that falls silent behind
// a port that stays: after "timeoutCount" unanswered requests in a row the
// instrument counts as silent (its connection lost) until the board answers
// a read again, and a value not read for a few poll periods is not current
// whatever the count.

#include "AuxDevices.h"
#include "DiscoveryRig.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "MinibusClient.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"

#include <QSignalSpy>
#include <QtTest>

using TestSupport::SimulatorFixture;

class TestReconnectSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lostPortIsReconnectedByTheRetryTimer();
    void silentBoardLosesTheConnectionUntilItAnswers_data();
    void silentBoardLosesTheConnectionUntilItAnswers();

private:
    QTemporaryDir m_dir;
};

void TestReconnectSimulator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
}

void TestReconnectSimulator::lostPortIsReconnectedByTheRetryTimer()
{
    SimulatorFixture simulator;
    QString port;
    Instrument *instrument = nullptr;
    START_ONE_INSTRUMENT(simulator, port, instrument);
    MinibusClient *client = ClientManager::instance().client(port);
    QVERIFY(client);

    RestoreManager &restore = RestoreManager::instance();
    restore.setReconnectionInterval(300);
    restore.scan();
    QSignalSpy portFailures(client, &MinibusClient::clientError);
    QSignalSpy errors(&restore, &RestoreManager::clientError);
    QSignalSpy reconnected(&restore, &RestoreManager::clientReconnected);

    // Polling every 100 ms.
    instrument->config()->pollPeriodPort = 100;
    InstrumentManager::instance().updatePollIntervals();
    AuxDevices *aux = instrument->units().auxDevices;
    aux->subscribeSensors(true);
    auto goodAnswers = [client] { return client->errorCounts().value(MinibusReply::NoError); };
    QTRY_VERIFY_WITH_TIMEOUT(goodAnswers() > 5, 15000);

    // The port vanishes mid-poll.
    QVERIFY(simulator.dropPort());
    QVERIFY(errors.wait(15000));
    QCOMPARE(errors.at(0).at(0).toString(), port);
    QVERIFY(instrument->isConnectionLost());
    // Still gone: nothing reconnects, and the failure is reported only once
    // however often the polling and the retry timer try the port.
    QTest::qWait(1200);
    QCOMPARE(portFailures.count(), 1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(reconnected.count(), 0);
    QCOMPARE(restore.portsInProgress(), QStringList{port});
    QVERIFY(instrument->isConnectionLost());

    // Back: the retry timer reconnects it.
    QVERIFY2(simulator.restorePort(), qPrintable(simulator.errorString()));
    QVERIFY(reconnected.wait(15000));
    QCOMPARE(reconnected.count(), 1);
    QCOMPARE(reconnected.at(0).at(0).toString(), port);
    QVERIFY(!instrument->isConnectionLost());
    QVERIFY(restore.portsInProgress().isEmpty());
    const int answersBack = goodAnswers();
    QTRY_VERIFY_WITH_TIMEOUT(goodAnswers() > answersBack + 5, 15000);

    // Nothing is left waiting once polling stops.
    aux->subscribeSensors(false);
    instrument->unsubscribeAll();
    QTRY_COMPARE_WITH_TIMEOUT(instrument->client()->queueSize(), 0, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(instrument->client()->state(), int(InstrumentClient::Idle), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(client->queueSize(), 0, 15000);
    QCOMPARE(portFailures.count(), 1);
    restore.setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
    DiscoveryRig::clearManagers();
}

void TestReconnectSimulator::silentBoardLosesTheConnectionUntilItAnswers_data()
{
    QTest::addColumn<bool>("declared");
    QTest::newRow("silent after timeoutCount requests") << true;
    QTest::newRow("count out of reach, values grow old") << false;
}

void TestReconnectSimulator::silentBoardLosesTheConnectionUntilItAnswers()
{
    QFETCH(bool, declared);
    SimulatorFixture simulator;
    QString port;
    Instrument *instrument = nullptr;
    // The ports of the system, as the program finds them (the last clean-up named none).
    ClientManager::instance().setPortNameSource(nullptr);
    START_ONE_INSTRUMENT(simulator, port, instrument);
    SettingsManager &settings = SettingsManager::instance();
    const int timeoutCount = settings.timeoutCount();
    if (!declared)
        settings.setTimeoutCount(1000000);
    instrument->config()->pollPeriodPort = 100;
    InstrumentManager::instance().updatePollIntervals();
    QSignalSpy lost(instrument, &Instrument::connectionLostChanged);
    QSignalSpy silence(instrument, &Instrument::silenceChanged);
    AuxDevices *aux = instrument->units().auxDevices;
    aux->subscribeSensors(true);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);
    QVERIFY(!instrument->isSilent());

    QVERIFY(simulator.muteBoard());
    if (declared)
        QTRY_VERIFY_WITH_TIMEOUT(instrument->isSilent(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!instrument->readingsFresh(), 15000);
    QCOMPARE(instrument->isConnectionLost(), declared);
    QCOMPARE(lost.count(), declared ? 1 : 0);
    if (declared)
        QCOMPARE(lost.first().first().toBool(), true);
    QCOMPARE(silence.count(), lost.count());

    // The first answer ends the silence; only what is read after it counts.
    QVERIFY(simulator.unmuteBoard());
    QTRY_VERIFY_WITH_TIMEOUT(!instrument->isConnectionLost(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);
    QVERIFY(!instrument->isSilent());
    QCOMPARE(lost.count(), declared ? 2 : 0);
    if (declared)
        QCOMPARE(lost.last().first().toBool(), false);
    QCOMPARE(silence.count(), lost.count());

    settings.setTimeoutCount(timeoutCount);
    aux->subscribeSensors(false);
    instrument->unsubscribeAll();
    QTRY_COMPARE_WITH_TIMEOUT(instrument->client()->queueSize(), 0, 15000);
    DiscoveryRig::clearManagers();
}

QTEST_GUILESS_MAIN(TestReconnectSimulator)
#include "tst_reconnectsimulator.moc"
