// Sensor, Stepper and Controller against the simulated controller board: a drive
// moves and its step counter follows, a force regulator locked on a target
// reports the target held, and the force sensor reads it. Set commands on two
// ports at once are checked per port. A drive polled for its position and its
// status counts as read since a moment only once its position is.

#include "Controller.h"
#include "FakeBoard.h"
#include "InstrumentClient.h"
#include "InstrumentTestTools.h"
#include "MinibusClient.h"
#include "Sensor.h"
#include "SimulatorFixture.h"
#include "Stepper.h"
#include "TestInstrument.h"

#include <QSignalSpy>
#include <QtTest>

using TestSupport::SimulatorFixture;

class TestInstrumentSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void functionsDriveTheBoard();
    void setCommandsOnTwoPortsAreCheckedPerPort();
    void positionReadSinceNotStatus();

private:
    SimulatorFixture m_simulator;
};

void TestInstrumentSimulator::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY2(m_simulator.start({QStringLiteral("--addresses"), QStringLiteral("1"), QStringLiteral("-v")}),
             qPrintable(m_simulator.errorString()));
}

void TestInstrumentSimulator::functionsDriveTheBoard()
{
    MinibusClient bus(m_simulator.portName(), false, 5);
    TestInstrument instrument(QStringLiteral("INSTR1@sim"));
    auto *client = new InstrumentClient(1, &bus, &instrument);
    auto *drive = new Stepper(10, client, &instrument);        // ActLoad0
    auto *regulator = new Controller(32, client, &instrument); // CtrlLoad0
    auto *force = new Sensor(20, client, &instrument);         // SensLoad0
    for (InstrumentFunction *function : std::initializer_list<InstrumentFunction *>{drive, regulator, force})
        function->setPollInterval(100);
    QSignalSpy positions(drive, &Stepper::positionChanged);
    QSignalSpy errors(regulator, &Controller::errorOccured);

    // The drive runs at 2000 steps per second, then stops: the step counter moves.
    drive->subscribe(1, true);
    QTRY_VERIFY_WITH_TIMEOUT(positions.count() >= 1, 15000);
    const int start = drive->position();
    QVERIFY(drive->setSpeed(2000.0));
    QTRY_VERIFY_WITH_TIMEOUT(drive->position() > start + 400, 15000);
    QVERIFY(drive->stop());
    const int stopped = freshPosition(client, drive);
    QTest::qWait(400);
    QCOMPARE(freshPosition(client, drive), stopped);
    drive->unsubscribeAll();

    // The force regulator on 150 N: locked, it drives until the status reports
    // the target held, and the force sensor reads about 150 N.
    QSignalSpy statuses(regulator, &Controller::statusChanged);
    QVERIFY(regulator->setTarget(150.0));
    QVERIFY(regulator->lockFast());
    regulator->subscribe(1, true);
    QTRY_VERIFY_WITH_TIMEOUT(regulator->status() != 0, 15000);
    force->subscribe(1, true);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(force->value() - 150.0) < 5.0, 15000);
    QVERIFY(regulator->unlock());
    regulator->unsubscribeAll();
    force->unsubscribeAll();
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), int(InstrumentClient::Idle), 15000);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(client->communicationState(), int(InstrumentClient::OK));
}

void TestInstrumentSimulator::setCommandsOnTwoPortsAreCheckedPerPort()
{
    SimulatorFixture second;
    QVERIFY2(second.start({QStringLiteral("--addresses"), QStringLiteral("1")}), qPrintable(second.errorString()));
    MinibusClient busA(m_simulator.portName(), false, 5);
    MinibusClient busB(second.portName(), false, 5);
    TestInstrument instrumentA(QStringLiteral("INSTR1@simA"));
    TestInstrument instrumentB(QStringLiteral("INSTR1@simB"));
    auto *clientA = new InstrumentClient(1, &busA, &instrumentA);
    auto *clientB = new InstrumentClient(1, &busB, &instrumentB);
    auto *regulatorA = new Controller(32, clientA, &instrumentA); // CtrlLoad0
    auto *regulatorB = new Controller(32, clientB, &instrumentB);

    // Whether set commands of the two ports were under way at the same moment:
    // only then are their stages reported interleaved.
    bool overlapped = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (busA.setCommandGate().holder() && busB.setCommandGate().holder())
            overlapped = true;
    });
    watch.start(0);

    MessageRecorder log;
    for (int round = 1; round <= 6; ++round) {
        QVERIFY(regulatorA->setTarget(10.0 * round));
        QVERIFY(regulatorB->setTarget(20.0 * round));
    }
    QTRY_VERIFY_WITH_TIMEOUT(clientA->state() == InstrumentClient::Idle && clientB->state() == InstrumentClient::Idle,
                             10000);
    watch.stop();

    QVERIFY(overlapped);
    QCOMPARE(log.count(QStringLiteral("traceSetCommandStage")), 0);
    QCOMPARE(busA.setCommandGate().expectedSetCommandStage(), 0);
    QCOMPARE(busB.setCommandGate().expectedSetCommandStage(), 0);
    QCOMPARE(clientA->communicationState(), int(InstrumentClient::OK));
    QCOMPARE(clientB->communicationState(), int(InstrumentClient::OK));
}

QTEST_GUILESS_MAIN(TestInstrumentSimulator)
#include "tst_instrumentsimulator.moc"

// The data rows wait for readings taken since the row before: the status a
// drive's poll reads after its position is no new position.
void TestInstrumentSimulator::positionReadSinceNotStatus()
{
    MinibusClient bus(m_simulator.portName(), false, 5);
    TestInstrument instrument(QStringLiteral("INSTR1@sim"));
    auto *client = new InstrumentClient(1, &bus, &instrument);
    auto *drive = new Stepper(10, client, &instrument); // ActLoad0
    // The read count right after each position read: a starved test may see
    // the read late, after the status read that follows it.
    int positionReads = 0;
    quint64 markAtPosition = 0;
    connect(drive, &Stepper::positionRead, this, [&] {
        ++positionReads;
        markAtPosition = InstrumentFunction::readCount();
    });
    drive->setPollInterval(200);
    drive->subscribe(1 | 2, true);
    int checked = 0;
    // A moment right after a position read: the status read that follows it
    // leaves the position unread since, until the next poll reads it.
    for (int round = 0; round < 20 && checked < 3; ++round) {
        const int before = positionReads;
        QTRY_VERIFY_WITH_TIMEOUT(positionReads > before, 15000);
        const quint64 mark = markAtPosition;
        const int atMark = positionReads;
        QTRY_VERIFY_WITH_TIMEOUT(drive->lastRead() > mark, 15000);
        if (positionReads == atMark) {
            QVERIFY2(!drive->readSince(mark), "a status read passed for a position read");
            ++checked;
        }
        QTRY_VERIFY_WITH_TIMEOUT(positionReads > atMark, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(drive->readSince(mark), 15000);
    }
    QVERIFY(checked > 0);
    drive->unsubscribeAll();
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), int(InstrumentClient::Idle), 15000);
}
