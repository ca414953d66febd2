// A virtual port that vanishes while its instrument is polled (the socat
// pair ends, as when an adapter is unplugged) and comes back: the bus client
// reports the failure once, RestoreManager flags the instrument and reports
// the port error, retries while the port stays gone, and reconnects the port
// when it is back; every request finishes. A board that falls silent behind
// a port that stays: about five seconds after its last reply (and
// "timeoutCount" unanswered transmissions in a row at least) the instrument
// counts as silent (its connection lost) until the board answers a read
// again, and a value not read for a few poll periods is not current
// whatever the count; a board whose every answer comes late is never
// silent. While a board may have restarted unseen (a request
// went unanswered during a test), it hears no zero, motion or regulator
// command before its identity is read: the same board then hears them in
// order, a restarted one never.

#include "AuxDevices.h"
#include "ControllerProtocol.h"
#include "DiscoveryRig.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "LoopStall.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Stepper.h"

#include <QElapsedTimer>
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
    void slowBoardIsNeverSilent_data();
    void slowBoardIsNeverSilent();
    void commandsWaitForTheBoardsIdentity_data();
    void commandsWaitForTheBoardsIdentity();
    void stepCounterBackAtZeroAsksTheIdentity();
    void retriedCommandWaitsForTheIdentity_data();
    void retriedCommandWaitsForTheIdentity();

private:
    // One board with its trace (-v), found by a scan, its instrument polling
    // every 100 ms; `instrument` stays null when any of it failed.
    void startTracedBoard(SimulatorFixture &simulator, Instrument *&instrument);

    QTemporaryDir m_dir;
};

void TestReconnectSimulator::startTracedBoard(SimulatorFixture &simulator, Instrument *&instrument)
{
    QString port;
    ClientManager::instance().setPortNameSource(nullptr);
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("1"), QStringLiteral("-v")}),
                QStringLiteral("1"), port);
    QVERIFY(DiscoveryRig::runScan());
    Instrument *found = InstrumentManager::instance().instrument(QStringLiteral("INSTR1@") + port);
    QVERIFY(found);
    found->config()->pollPeriodPort = 100;
    InstrumentManager::instance().updatePollIntervals();
    instrument = found;
}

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
    QTest::newRow("silent about five seconds after its last answer") << true;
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

    TestSupport::LoopStall stall;
    QElapsedTimer sinceMute;
    QVERIFY(simulator.muteBoard());
    sinceMute.start();
    if (declared) {
        QTRY_VERIFY_WITH_TIMEOUT(instrument->isSilent(), 60000);
        const qint64 silentAfter = sinceMute.elapsed();
        QVERIFY2(stall.cameWithin(silentAfter, 4000, 8000), qPrintable(stall.came(silentAfter)));
    }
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

void TestReconnectSimulator::slowBoardIsNeverSilent_data()
{
    QTest::addColumn<int>("delayMs");
    // Beyond the response time-out: the answer comes in a later try's wait,
    // or between two tries, where it is dropped.
    QTest::newRow("every answer 1.5 s late") << 1500;
    QTest::newRow("every answer 0.4 s late") << 400;
}

// A board that answers every request, late, while its values are polled at
// 100 ms: in fifteen seconds and more it is never taken for a silent one,
// and its values are current again once it answers in time.
void TestReconnectSimulator::slowBoardIsNeverSilent()
{
    QFETCH(int, delayMs);
    SimulatorFixture simulator;
    Instrument *instrument = nullptr;
    startTracedBoard(simulator, instrument);
    if (!instrument)
        return;
    AuxDevices *aux = instrument->units().auxDevices;
    aux->subscribeSensors(true);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);
    QSignalSpy silence(instrument, &Instrument::silenceChanged);
    QSignalSpy lost(instrument, &Instrument::connectionLostChanged);

    const int from = simulator.simulatorLog().size();
    QVERIFY(simulator.slowAnswers(delayMs));
    const auto slowAnswers = [&simulator, from] { return simulator.simulatorLog().mid(from).count("ms late (slow)"); };
    QTRY_VERIFY_WITH_TIMEOUT(slowAnswers() >= 15000 / delayMs + 1, 90000);
    // Unless the machine's load kept the board itself from answering for as
    // long as a silence (its own trace says so).
    const double gap = SimulatorFixture::longestSlowAnswerGap(simulator.simulatorLog().mid(from));
    if (gap < Instrument::SilenceMs / 1000.0) {
        QVERIFY2(silence.isEmpty(), qPrintable(QStringLiteral("answers at most %1 s apart").arg(gap)));
        QCOMPARE(lost.count(), 0);
        QVERIFY(!instrument->isConnectionLost());
    }

    QVERIFY(simulator.slowAnswers(0));
    QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 30000);
    QCOMPARE(silence.count(), 0);

    aux->subscribeSensors(false);
    instrument->unsubscribeAll();
    QTRY_COMPARE_WITH_TIMEOUT(instrument->client()->queueSize(), 0, 15000);
    DiscoveryRig::clearManagers();
}

void TestReconnectSimulator::commandsWaitForTheBoardsIdentity_data()
{
    QTest::addColumn<bool>("restarted");
    QTest::newRow("bus side cut for a moment: the same board") << false;
    QTest::newRow("supply dipped: a restarted board") << true;
}

void TestReconnectSimulator::commandsWaitForTheBoardsIdentity()
{
    QFETCH(bool, restarted);
    SimulatorFixture simulator;
    QString port;
    Instrument *instrument = nullptr;
    ClientManager::instance().setPortNameSource(nullptr);
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("1"), QStringLiteral("-v")}),
                QStringLiteral("1"), port);
    QVERIFY(DiscoveryRig::runScan());
    instrument = InstrumentManager::instance().instrument(QStringLiteral("INSTR1@") + port);
    QVERIFY(instrument);
    instrument->config()->pollPeriodPort = 100;
    instrument->config()->unitConfig(QStringLiteral("loadFrame"))->reducer.stepDistance =
        Measurements::Length::fromMicrometers(1.0);
    InstrumentManager::instance().updatePollIntervals();
    LoadFrame *frame = instrument->units().loadFrame;
    // A test's polls: the frame's sensors and drive, and the auxiliary sensors.
    instrument->units().auxDevices->subscribeSensors(true);
    frame->subscribeSensors(true);
    frame->subscribeStepper(true);
    instrument->setState(Instrument::Running);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);
    QSignalSpy identity(instrument, &Instrument::identityRead);
    QSignalSpy refused(frame, &StepperUnit::motionRefused);

    // A read goes unanswered: the board may have restarted meanwhile.
    const int silent = simulator.simulatorLog().size();
    QVERIFY(restarted ? simulator.restartBoard(1.0) : simulator.muteBoard());
    QTRY_VERIFY_WITH_TIMEOUT(instrument->client()->holdsCommands(), 15000);
    const int from = simulator.simulatorLog().size();
    // The test goes on meanwhile: a zero and a start of the frame.
    QVERIFY(frame->setForceZero());
    QVERIFY(frame->moveDown(Measurements::Speed::fromMillimetersPerMinute(1.0)));
    if (!restarted) {
        QTest::qWait(300);
        QVERIFY(simulator.unmuteBoard());
    }
    QTRY_COMPARE_WITH_TIMEOUT(identity.count(), 1, 15000);
    QCOMPARE(identity.first().first().toBool(), !restarted);
    // The register's read goes before the polls that waited meanwhile: once
    // the board answers again, at most the request under way is heard first.
    const QByteArray heard = simulator.simulatorLog().mid(silent);
    const int first = SimulatorFixture::requestsHeardBeforeIdentity(heard);
    QVERIFY2(first >= 0 && first <= 1, heard.right(4000).constData());
    QTRY_VERIFY_WITH_TIMEOUT(!instrument->client()->holdsCommands(), 15000);
    if (restarted) {
        // Asked of the board that is gone: neither reaches the new one.
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 15000);
        QTest::qWait(500);
        const QByteArray trace = simulator.simulatorLog().mid(from);
        QVERIFY2(!trace.contains("SensorNull") && !trace.contains("StepperSpeed"), trace.right(3000).constData());
        QCOMPARE(frame->state(), int(StepperUnit::Idle));
        QCOMPARE(simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0);
    } else {
        // The same board: both reach it once its identity is read, in order.
        QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::MovingDown), 15000);
        const QByteArray trace = simulator.simulatorLog().mid(from);
        const int zero = trace.indexOf("SensorNull SensLoad0");
        const int move = trace.indexOf("StepperSpeed ActLoad0");
        QVERIFY2(zero >= 0 && move > zero, trace.right(3000).constData());
        QCOMPARE(refused.count(), 0);
        QVERIFY(frame->stop());
        QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Idle), 15000);
    }

    instrument->setState(Instrument::Ready);
    instrument->units().auxDevices->subscribeSensors(false);
    instrument->unsubscribeAll();
    QTRY_COMPARE_WITH_TIMEOUT(instrument->client()->queueSize(), 0, 15000);
    DiscoveryRig::clearManagers();
}

// A board restarted faster than any time-out (no request goes unanswered)
// under a running test: its frame's step counter, read back at 0 from where
// the drive stood, has the identity register read at once, and what the
// board reads counts again only after that read.
void TestReconnectSimulator::stepCounterBackAtZeroAsksTheIdentity()
{
    SimulatorFixture simulator;
    Instrument *instrument = nullptr;
    startTracedBoard(simulator, instrument);
    if (!instrument)
        return;
    LoadFrame *frame = instrument->units().loadFrame;
    QVERIFY(simulator.setDriveCounter(QStringLiteral("ActLoad0"), 640));
    frame->subscribeSensors(true);
    frame->subscribeStepper(true);
    instrument->setState(Instrument::Running);
    QTRY_COMPARE_WITH_TIMEOUT(frame->stepper()->position(), 640, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);
    QSignalSpy identity(instrument, &Instrument::identityRead);

    const int from = simulator.simulatorLog().size();
    QVERIFY(simulator.restartBoard(0.0));
    QTRY_COMPARE_WITH_TIMEOUT(identity.count(), 1, 5000);
    QCOMPARE(identity.first().first().toBool(), false);
    const QByteArray trace = simulator.simulatorLog().mid(from);
    QVERIFY2(!trace.contains("(not heard"), trace.right(3000).constData());
    QVERIFY2(trace.contains("addr 1: read 1 x1"), trace.right(3000).constData());

    instrument->setState(Instrument::Ready);
    instrument->unsubscribeAll();
    QTRY_COMPARE_WITH_TIMEOUT(instrument->client()->queueSize(), 0, 15000);
    DiscoveryRig::clearManagers();
}

QTEST_GUILESS_MAIN(TestReconnectSimulator)
void TestReconnectSimulator::retriedCommandWaitsForTheIdentity_data()
{
    QTest::addColumn<bool>("restarted");
    QTest::newRow("first try lost in a restart") << true;
    QTest::newRow("first try lost on the line") << false;
}

// A running test's zero whose first try the board never answered: its next
// try goes out after a read of the identity register, as the queue's first
// try would while the board may have restarted. A board that restarted as it
// heard the first try never gets the zero; the same board gets it once.
void TestReconnectSimulator::retriedCommandWaitsForTheIdentity()
{
    QFETCH(bool, restarted);
    SimulatorFixture simulator;
    Instrument *instrument = nullptr;
    startTracedBoard(simulator, instrument);
    if (!instrument)
        return;
    LoadFrame *frame = instrument->units().loadFrame;
    frame->subscribeSensors(true);
    frame->subscribeStepper(true);
    instrument->setState(Instrument::Running);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);
    QSignalSpy identity(instrument, &Instrument::identityRead);

    const int from = simulator.simulatorLog().size();
    QVERIFY(restarted ? simulator.restartBoardBefore(ControllerCommand::SensorNull, 0.0)
                      : simulator.loseCommand(ControllerCommand::SensorNull));
    QVERIFY(frame->setForceZero());
    QTRY_VERIFY_WITH_TIMEOUT(identity.count() >= 1, 15000);
    QCOMPARE(identity.first().first().toBool(), !restarted);
    QTRY_VERIFY_WITH_TIMEOUT(!instrument->client()->holdsCommands(), 15000);
    if (restarted)
        QTest::qWait(1000);
    else
        QTRY_VERIFY2_WITH_TIMEOUT(simulator.simulatorLog().mid(from).contains("SensorNull SensLoad0"),
                                  simulator.simulatorLog().mid(from).left(4000).constData(), 15000);

    const QByteArray trace = simulator.simulatorLog().mid(from);
    const QByteArray marker = restarted ? "the supply dips" : "lost on the line";
    const int lost = trace.indexOf(marker);
    QVERIFY2(lost >= 0, trace.right(3000).constData());
    const QByteArray after = trace.mid(lost);
    const int read = after.indexOf("addr 1: read 1 x1");
    // The board's line of a zero carried out.
    const int retry = after.indexOf("SensorNull SensLoad0");
    if (restarted) {
        // Asked of the board that is gone: it never reaches the new one.
        QVERIFY2(read >= 0 && retry < 0, after.left(4000).constData());
    } else {
        QVERIFY2(read >= 0 && retry > read, after.left(4000).constData());
        QCOMPARE(after.count("SensorNull SensLoad0"), 1);
    }

    instrument->setState(Instrument::Ready);
    instrument->unsubscribeAll();
    QTRY_COMPARE_WITH_TIMEOUT(instrument->client()->queueSize(), 0, 15000);
    DiscoveryRig::clearManagers();
}

#include "tst_reconnectsimulator.moc"
