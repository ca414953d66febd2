// The units of an instrument against the simulated controller board: a load
// frame reaches and holds a force target, a volumeter reaches a pressure target
// (and each new one, also where the board holds it before the program reads
// its status), and stopAll leaves every drive of the board still. A target
// the board left unanswered is given again once it answers, unless a later
// command of the unit came first.
//
// The load frame's overload watch judges each force reading above the frame's
// maximum against the reading just before it: the second one that does not
// fall stops a drive down, one that falls lets the move run. The stop leaves
// the polls on: the force is read and shown on after it.

#include "Controller.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using Measurements::Force;
using Measurements::Length;
using Measurements::Pressure;
using Measurements::Speed;
using TestSupport::SimulatorFixture;

class TestUnitsSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadFrameHoldsForce();
    void volumeterReachesPressure();
    void volumeterHoldsEachNewPressure();
    void stopAllStopsEveryDrive();
    void overloadWatchComparesWithTheReadingBefore_data();
    void overloadWatchComparesWithTheReadingBefore();
    void overloadStopKeepsThePolls();
    void unansweredTargetGivenAgain_data();
    void unansweredTargetGivenAgain();

private:
    bool waitIdle(int ms = 5000);
    // The step counters of the four drives, read now.
    QList<int> drivePositions();

    SimulatorFixture m_simulator;
    std::unique_ptr<MinibusClient> m_bus;
    std::unique_ptr<Instrument> m_instrument;
};

void TestUnitsSimulator::initTestCase()
{
    Measurements::registerMetaTypes();
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY2(m_simulator.start({QStringLiteral("--addresses"), QStringLiteral("1"), QStringLiteral("--step-distance"),
                                QStringLiteral("0.3125"), QStringLiteral("-v")}),
             qPrintable(m_simulator.errorString()));
}

void TestUnitsSimulator::init()
{
    SettingsManager::instance().resetForTesting();
    m_bus.reset(new MinibusClient(m_simulator.portName(), false, 5));
    InstrumentConfig *config = configureSimulatedInstrument(Instrument::makeName(1, m_bus.get()));
    UnitConfig *shear = config->unitConfig(QStringLiteral("shearDevice"));
    shear->channels.sensor = QStringLiteral("SensLoad1");
    shear->channels.deformSensor = QStringLiteral("SensDeform1");
    shear->channels.actuator = QStringLiteral("ActShear0");
    shear->channels.controller = QStringLiteral("CtrlShear0");
    m_instrument.reset(new Instrument(1, m_bus.get()));
    // Every test starts from a board at rest, its step counters at 0.
    QVERIFY(m_instrument->hardReset());
    QVERIFY(waitIdle());
}

void TestUnitsSimulator::cleanup()
{
    m_simulator.releaseSensor(QStringLiteral("SensLoad0"));
    if (m_instrument) {
        m_instrument->unsubscribeAll();
        m_instrument->stopAll();
        waitIdle();
    }
    m_instrument.reset();
    m_bus.reset();
}

bool TestUnitsSimulator::waitIdle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QTest::qWait(10);
    } while (m_instrument->client()->state() != InstrumentClient::Idle && timer.elapsed() < ms);
    return m_instrument->client()->state() == InstrumentClient::Idle;
}

QList<int> TestUnitsSimulator::drivePositions()
{
    const InstrumentUnits units = m_instrument->units();
    const QList<StepperUnit *> driven{units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter};
    for (StepperUnit *unit : driven)
        unit->stepper()->requestPosition();
    waitIdle();
    QList<int> positions;
    for (StepperUnit *unit : driven)
        positions << unit->stepper()->position();
    return positions;
}

void TestUnitsSimulator::loadFrameHoldsForce()
{
    LoadFrame *frame = m_instrument->units().loadFrame;
    QSignalSpy errors(m_instrument.get(), &Instrument::errorOccured);
    frame->subscribeSensors(true);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frame->force().toNewtons()) < 1.0, 15000);

    // Aimed 4 N past 500 N, the regulator stops at its band's edge, 500 N,
    // and reports the target held.
    QVERIFY(frame->setForce(Force::fromNewtons(500.0)));
    QCOMPARE(frame->state(), int(StepperUnit::Setting));
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Locked), 20000);
    QCOMPARE(frame->controller()->subscriberCount(1), 0);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frame->force().toNewtons() - 500.0) <= 2.0, 15000);

    // It holds: still locked and on the force a second later, and holdForce has nothing to do.
    QTest::qWait(1000);
    QCOMPARE(frame->state(), int(StepperUnit::Locked));
    QVERIFY2(std::abs(frame->force().toNewtons() - 500.0) <= 2.0, qPrintable(QString::number(frame->force().toNewtons())));
    QSignalSpy queued(m_instrument->client(), &InstrumentClient::queueSizeChanged);
    QVERIFY(frame->holdForce());
    QCOMPARE(queued.count(), 0);

    // Released, the regulator drives back toward 0 N, which it cannot aim
    // past: it stops at its band's edge above it, 4 N, and lets go.
    QVERIFY(frame->releaseForce());
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Idle), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(frame->force().toNewtons() < 4.0 + 1.0, 15000);
    QCOMPARE(errors.count(), 0);
}

void TestUnitsSimulator::volumeterReachesPressure()
{
    Volumeter *volumeter = m_instrument->units().cellVolumeter;
    QSignalSpy errors(m_instrument.get(), &Instrument::errorOccured);
    QSignalSpy volumes(volumeter, &Volumeter::volumeChanged);
    volumeter->subscribeSensors(true);
    volumeter->subscribeStepper(true);

    const Pressure target = Pressure::fromKilopascals(200.0);
    QVERIFY(volumeter->setPressure(target));
    QTRY_COMPARE_WITH_TIMEOUT(volumeter->state(), int(StepperUnit::Locked), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(volumeter->isTargetReached(target.toPascals()), 15000);
    QVERIFY(volumeter->holdPressure());

    // The piston moved in to build the pressure: about 0.2 mm at 1000 kPa per mm.
    QTRY_VERIFY_WITH_TIMEOUT(volumes.count() > 0, 15000);
    const double strokeMm = std::abs(volumeter->position().toMillimeters());
    QVERIFY2(strokeMm > 0.15 && strokeMm < 0.25, qPrintable(QString::number(strokeMm)));
    QVERIFY(std::abs(volumeter->volume().toCubicMillimeters()) > 0.0);
    QCOMPARE(errors.count(), 0);
}

// Steps of the cell pressure on a slow board (each answer goes out 300 ms
// late, within the time the program waits, the board's regulator running on
// meanwhile): the board holds each new
// pressure before the program's first read of the regulator's status, which
// reads "held" as it did for the step before. The volumeter reports each step
// held, and never before the board holds it.
void TestUnitsSimulator::volumeterHoldsEachNewPressure()
{
    Volumeter *volumeter = m_instrument->units().cellVolumeter;
    volumeter->subscribeSensors(true);
    QVERIFY(volumeter->setPressure(Pressure::fromKilopascals(50.0)));
    QTRY_COMPARE_WITH_TIMEOUT(volumeter->state(), int(StepperUnit::Locked), 20000);

    m_bus->setResponseTimeout(2000);
    const auto quick = qScopeGuard([this] { m_simulator.slowAnswers(0); });
    QVERIFY(m_simulator.slowAnswers(300));
    for (const double kpa : {100.0, 150.0}) {
        const int from = m_simulator.simulatorLog().size();
        int heldByTheBoard = -1;
        const QMetaObject::Connection locked = connect(volumeter, &StepperUnit::stateChanged, this, [&](int state) {
            if (state == StepperUnit::Locked)
                heldByTheBoard = m_simulator.simulatorLog().mid(from).count("holds its target");
        });
        QVERIFY(volumeter->setPressure(Pressure::fromKilopascals(kpa)));
        QCOMPARE(volumeter->state(), int(StepperUnit::Setting));
        QTRY_COMPARE_WITH_TIMEOUT(volumeter->state(), int(StepperUnit::Locked), 20000);
        disconnect(locked);
        if (heldByTheBoard != 1)
            qInfo().noquote() << m_simulator.simulatorLog().mid(from);
        QVERIFY2(heldByTheBoard == 1, qPrintable(QStringLiteral("%1 kPa reported held after %2 holds of the board")
                                                      .arg(kpa)
                                                      .arg(heldByTheBoard)));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(volumeter->pressure().toKilopascals() - kpa) < 5.0, 15000);
    }
}

void TestUnitsSimulator::stopAllStopsEveryDrive()
{
    const InstrumentUnits units = m_instrument->units();
    // The load frame holds a force while the other three drives run.
    QVERIFY(units.loadFrame->setForce(Force::fromNewtons(200.0)));
    QTRY_COMPARE_WITH_TIMEOUT(units.loadFrame->state(), int(StepperUnit::Locked), 20000);
    QVERIFY(units.shearDevice->moveDown(Speed::fromMillimetersPerMinute(10.0)));
    QVERIFY(units.cellVolumeter->moveUp(Speed::fromMillimetersPerMinute(10.0)));
    QVERIFY(units.poreVolumeter->moveDown(Speed::fromMillimetersPerMinute(10.0)));
    QVERIFY(waitIdle());
    const QList<int> running = drivePositions();
    QTest::qWait(300);
    const QList<int> later = drivePositions();
    for (int i = 1; i < 4; ++i)
        QVERIFY2(running.at(i) != later.at(i), qPrintable(QStringLiteral("drive %1 does not run").arg(i)));

    m_instrument->stopAll();
    // A drive's free run ends as the board answers.
    QVERIFY(waitIdle());
    const StepperUnit *driven[] = {units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter};
    for (const StepperUnit *unit : driven)
        QCOMPARE(unit->state(), int(StepperUnit::Idle));

    const QList<int> stopped = drivePositions();
    QTest::qWait(500);
    QCOMPARE(drivePositions(), stopped);
}

void TestUnitsSimulator::overloadWatchComparesWithTheReadingBefore_data()
{
    QTest::addColumn<QList<double>>("readings"); // the board's force, N, read once each (maximum 9500 N)
    QTest::addColumn<int>("stopAt");             // the reading that stops the frame; -1: none does

    QTest::newRow("rising twice above the maximum") << QList<double>{9600.0, 9700.0} << 1;
    // Judged against the reading two back (9900 N), the rise would pass.
    QTest::newRow("falling, then rising again") << QList<double>{9900.0, 9600.0, 9700.0} << 2;
    // Judged against the reading two back (9400 N), the fall would stop it.
    QTest::newRow("rising once, then falling") << QList<double>{9400.0, 9800.0, 9600.0, 9550.0} << -1;
}

void TestUnitsSimulator::overloadWatchComparesWithTheReadingBefore()
{
    QFETCH(QList<double>, readings);
    QFETCH(int, stopAt);
    LoadFrame *frame = m_instrument->units().loadFrame;
    QSignalSpy unitErrors(frame, &SensorUnit::errorOccured);
    QVERIFY(frame->moveDown(Speed::fromMillimetersPerMinute(1.0)));
    QVERIFY(waitIdle());
    QCOMPARE(frame->state(), int(StepperUnit::MovingDown));
    const int from = m_simulator.simulatorLog().size();

    for (int i = 0; i < readings.size(); ++i) {
        QVERIFY(m_simulator.pinSensor(QStringLiteral("SensLoad0"), readings.at(i)));
        bool answered = false;
        QVERIFY(frame->readForce([&answered](bool read) { answered = read; }));
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QCOMPARE(frame->force().toNewtons(), readings.at(i));
        // The stop, when the watch gives one, answered by the board.
        QVERIFY(waitIdle());
        const bool stopped = stopAt >= 0 && i >= stopAt;
        const QByteArray trace = m_simulator.simulatorLog().mid(from);
        QVERIFY2(trace.contains("StepperStop ActLoad0") == stopped,
                 qPrintable(QStringLiteral("reading %1 (%2 N)").arg(i).arg(readings.at(i))));
        QCOMPARE(frame->state() == StepperUnit::MovingDown, !stopped);
    }
    QCOMPARE(unitErrors.count(), stopAt >= 0 ? 1 : 0);
    // The board's drive agrees.
    QCOMPARE(m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond != 0.0, stopAt < 0);
}

// An overload outside a test: the frame stopped, the instrument failed, and
// the force still polled and shown as it falls.
void TestUnitsSimulator::overloadStopKeepsThePolls()
{
    LoadFrame *frame = m_instrument->units().loadFrame;
    QSignalSpy errors(m_instrument.get(), &Instrument::errorOccured);
    frame->subscribeSensors(true);
    QVERIFY(frame->moveDown(Speed::fromMillimetersPerMinute(1.0)));
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensLoad0"), 9700.0));
    // A force standing above the maximum is stopped at its second reading.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
    QCOMPARE(errors.at(0).at(0).toInt(), int(Instrument::MechanicalErrorType));
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Idle), 5000);
    QCOMPARE(m_instrument->state(), Instrument::Failed);
    QCOMPARE(frame->sensor(0)->subscriberCount(1), 1);
    QVERIFY(frame->sensor(0)->isPolling());

    // The frame backed off: the polls show the force falling, above the
    // maximum too, and the drive up, which unloads, is not stopped.
    const int from = m_simulator.simulatorLog().size();
    QVERIFY(frame->moveUp(Speed::fromMillimetersPerMinute(1.0)));
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::MovingUp), 5000);
    for (const double newtons : {9600.0, 5000.0, 120.0}) {
        QVERIFY(m_simulator.pinSensor(QStringLiteral("SensLoad0"), newtons));
        QTRY_COMPARE_WITH_TIMEOUT(frame->force().toNewtons(), newtons, 5000);
        QTest::qWait(300); // polled again meanwhile
    }
    QCOMPARE(errors.count(), 1);
    QCOMPARE(frame->state(), int(StepperUnit::MovingUp));
    QVERIFY(!m_simulator.simulatorLog().mid(from).contains("StepperStop ActLoad0"));
}

void TestUnitsSimulator::unansweredTargetGivenAgain_data()
{
    QTest::addColumn<QString>("later");
    QTest::addColumn<double>("heldNewtons"); // NaN: released
    QTest::newRow("nothing later") << QString() << 500.0;
    QTest::newRow("a release later") << QStringLiteral("release") << qQNaN();
    QTest::newRow("another target later") << QStringLiteral("300 N") << 300.0;
}

// A force target set while the board hears nothing: every try of the target
// and of the lock goes unanswered. Once the board answers a read again the
// frame's latest wish reaches it: the target left unanswered, or nothing of
// it when a release or another target came after it.
void TestUnitsSimulator::unansweredTargetGivenAgain()
{
    QFETCH(QString, later);
    QFETCH(double, heldNewtons);
    // One try each, as a port set to one try sends them.
    m_instrument.reset();
    m_bus.reset(new MinibusClient(m_simulator.portName(), false, 1));
    m_instrument.reset(new Instrument(1, m_bus.get()));
    LoadFrame *frame = m_instrument->units().loadFrame;
    frame->subscribeSensors(true);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(frame->force().toNewtons()) < 1.0, 15000);

    QVERIFY(m_simulator.muteBoard());
    auto unmute = qScopeGuard([this] { m_simulator.unmuteBoard(); });
    const int from = m_simulator.simulatorLog().size();
    QVERIFY(frame->setForce(Force::fromNewtons(500.0)));
    // Unanswered, the unit error clears the polls, and the queue runs empty
    // once the target and the lock have ended.
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->client()->state() == InstrumentClient::Idle
                                 && m_instrument->client()->queueSize() == 0,
                             60000);
    QCOMPARE(frame->state(), int(StepperUnit::Setting));
    QVERIFY(!frame->controller()->isPolling());
    QVERIFY(m_simulator.unmuteBoard());
    QVERIFY2(m_simulator.simulatorLog().mid(from).contains("(not heard"),
             m_simulator.simulatorLog().mid(from).left(3000).constData());
    QVERIFY(m_simulator.regulatorTargets(m_simulator.simulatorLog().mid(from), QStringLiteral("CtrlLoad0")).isEmpty());

    // The later command goes before anything is read from the board again.
    if (later == QLatin1String("release"))
        QVERIFY(frame->unlock());
    else if (!later.isEmpty())
        QVERIFY(frame->setForce(Force::fromNewtons(300.0)));
    frame->subscribeSensors(true);

    if (std::isnan(heldNewtons)) {
        QTRY_VERIFY_WITH_TIMEOUT(frame->sensor(0)->hasBeenRead() && frame->sensor(0)->readSince(0), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(m_simulator.driveState(QStringLiteral("ActLoad0")).regulatorMode, 0, 15000);
        QTest::qWait(1500); // read on meanwhile: nothing is given again
        QCOMPARE(frame->state(), int(StepperUnit::Idle));
        QCOMPARE(m_simulator.driveState(QStringLiteral("ActLoad0")).regulatorMode, 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Locked), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(std::abs(frame->force().toNewtons() - heldNewtons) <= 2.0,
                                  qPrintable(QStringLiteral("%1 N").arg(frame->force().toNewtons())), 15000);
        QCOMPARE(m_simulator.driveState(QStringLiteral("ActLoad0")).regulatorMode, 3);
    }
    // The board was given the latest wish alone, once.
    const QByteArray trace = m_simulator.simulatorLog().mid(from);
    const QList<double> targets = m_simulator.regulatorTargets(trace, QStringLiteral("CtrlLoad0"));
    if (std::isnan(heldNewtons))
        QVERIFY2(targets.isEmpty(), trace.right(3000).constData());
    else
        QVERIFY2(targets.size() == 1 && std::abs(targets.first() - (heldNewtons + 4.0)) < 0.01,
                 trace.right(3000).constData());

    // The specimen unloaded for the next test.
    if (!std::isnan(heldNewtons)) {
        QVERIFY(frame->releaseForce());
        QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Idle), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(frame->force().toNewtons() < 4.0 + 1.0, 15000);
    }
}

QTEST_GUILESS_MAIN(TestUnitsSimulator)
#include "tst_unitssimulator.moc"
