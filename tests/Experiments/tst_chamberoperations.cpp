// The cell pressure, the pressure reset and the drainage selection of the
// triaxial tests, run on the simulated board.

#include "AuxDevices.h"
#include "CellPressureOperation.h"
#include "ChamberBench.h"
#include "ControllerProtocol.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "OperationResults.h"
#include "ProcessVariables.h"
#include "ResetPressureOperation.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Volumeter.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

// Every test here starts its board with these options, and handPumpWaitsForTheAuxiliaryPressure
// adds its own to them. Several tests search the simulator log for command lines, so a change to
// the options that alters what the board logs changes what those checks can see.
const QStringList BoardOptions{"--addresses", "1", "--creep", "0", "-v"};

} // namespace

// Each test builds a ChamberBench on the port of the running simulator, starts one operation and
// watches its finished signal through a spy. It then checks the result type, the messages in the
// bench's log, the states of the units and, where it matters that no command went out, the
// simulator's own log. Pinned sensors stand for pressures that nothing on the board drives. Qt
// Test calls init() and cleanup() around every data row, so no row inherits pressures, locks or
// settings from the one before.
class TestChamberOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test finds the rows by the slot's name with _data appended. Renaming one slot of a pair
    // without the other leaves QFETCH with no column to read.
    void cellPressureCompensatesThePiston_data();
    void cellPressureCompensatesThePiston();
    void handPumpWaitsForTheAuxiliaryPressure_data();
    void handPumpWaitsForTheAuxiliaryPressure();
    void badSetupsAreRefused_data();
    void badSetupsAreRefused();
    void simplePressureEndsOnTheMultiplierPressure();

    void resetWithNothingToUnload_data();
    void resetWithNothingToUnload();
    void poreResetEndsBelowTheThreshold();
    void resetTimeLimitBelongsToItsRun();
    void refusedResetFailsTheRun_data();
    void refusedResetFailsTheRun();

    void drainageSelection_data();
    void drainageSelection();

private:
    // One fixture serves the whole class, but its process is started and stopped for each row. The
    // benches are locals of the test functions, so they are gone before cleanup() stops the board
    // they talk to.
    SimulatorFixture m_simulator;
};

void TestChamberOperations::initTestCase()
{
    Measurements::registerMetaTypes();
    // QSignalSpy can record the argument of the finished signal only if its type is known to the
    // meta-object system; refusedResetFailsTheRun reads the reason out of that recorded value.
    qRegisterMetaType<OperationResult>();
    // A skip raised in initTestCase leaves out the whole class, not just one test.
    SKIP_WITHOUT_SIMULATOR();
}

void TestChamberOperations::init()
{
    SettingsManager::instance().resetForTesting();
    // A failed check in init() keeps the test function from running, so a board that did not start
    // is reported once with its own error text and not as a string of timeouts.
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));
}

// Qt Test calls this after a failed test too, so a check that returns early from a test does not
// leave its board running for the next row.
void TestChamberOperations::cleanup()
{
    m_simulator.stop();
}

void TestChamberOperations::cellPressureCompensatesThePiston_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<double>("expectedKpa"); // the cell pressure the volumeter holds
    QTest::newRow("without multiplier") << 0 << 1.0 << 200.0;
    QTest::newRow("multiplier 1.0") << 1 << 1.0 << 200.0;
    // The coefficient divides the target: 200 kPa in the cell with a coefficient of 2.0 needs only
    // 200 / 2.0 = 100 kPa at the volumeter.
    QTest::newRow("multiplier 2.0") << 1 << 2.0 << 100.0;
}

// The cell volumeter raises the pressure (the cell volume is unknown meanwhile),
// then the load frame holds the piston force; both keep holding at the end.
void TestChamberOperations::cellPressureCompensatesThePiston()
{
    QFETCH(int, mode);
    QFETCH(double, coefficient);
    QFETCH(double, expectedKpa);
    ChamberBench bench(m_simulator.portName(), [&](InstrumentConfig *config) {
        config->unitConfig(QStringLiteral("cellVolumeter"))->volumeterMultiplicationCoefficient = coefficient;
    });
    const InstrumentUnits units = bench.instrument->units();
    CellPressureOperation operation(bench.pv.get(), &bench.logger);
    operation.setTargetCellPressure(200.0);
    operation.setOperationMode(mode);
    QVERIFY(!operation.checkSanity().error);
    // The cell volume has to be valid before the start. Otherwise the check right after start()
    // that it is invalid would pass without the operation having done anything.
    QVERIFY(QTest::qWaitFor([&] { return bench.pv->cellVolume().isValid(); }, 90000));
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    // The flag starts true and is only ever and-ed, so one valid volume seen at a change to Locked
    // keeps it false for good. It also stays true if Locked is never signalled; the state check
    // further down covers that case.
    bool volumeInvalidWhileSetting = true;
    // This samples the volume at the very moment the volumeter locks, which is where a too early
    // release of the volume would show. The operation is the context object, so the connection
    // ends with it.
    connect(units.cellVolumeter, &StepperUnit::stateChanged, &operation, [&](int state) {
        if (state == StepperUnit::Locked)
            volumeInvalidWhileSetting = volumeInvalidWhileSetting && !bench.pv->cellVolume().isValid();
    });

    operation.start();
    QVERIFY(bench.logged("Установка всестороннего давления 200 кПа..."));
    // No event loop has run since start(), so the volume must have been invalidated inside start()
    // itself.
    QVERIFY(!bench.pv->cellVolume().isValid());
    QVERIFY2(QTest::qWaitFor([&] { return finished.count() == 1; }, 90000), qPrintable(bench.messages().join('\n')));
    QCOMPARE(resultType(finished), 0);
    QVERIFY(volumeInvalidWhileSetting);
    QVERIFY(bench.pv->cellVolume().isValid());
    QCOMPARE(bench.count("Установка всестороннего давления выполнена"), 1);
    QVERIFY(bench.logged("Компенсация вертикального усилия..."));
    QVERIFY(bench.logged("Компенсация вертикального усилия выполнена"));
    QCOMPARE(units.cellVolumeter->state(), int(StepperUnit::Locked));
    QCOMPARE(units.loadFrame->state(), int(StepperUnit::Locked));
    // With 5 kPa of tolerance the 2.0 row accepts 95 to 105 kPa, so a volumeter driven to the
    // undivided 200 kPa fails clearly.
    QVERIFY2(std::abs(units.cellVolumeter->pressure().toKilopascals() - expectedKpa) < 5.0,
             qPrintable(QString::number(units.cellVolumeter->pressure().toKilopascals())));
    // The load frame holds what the cell pressure pushes on the piston.
    QTRY_VERIFY2_WITH_TIMEOUT(std::abs(units.loadFrame->force().toNewtons() - bench.pv->pistonForce().toNewtons()) < 6.0,
             qPrintable(QStringLiteral("%1 N, piston %2 N")
                            .arg(units.loadFrame->force().toNewtons())
                            .arg(bench.pv->pistonForce().toNewtons())), 3000);
    // The states are read again half a second later, because a unit that lets go just after the
    // run finishes would pass the first check.
    QTest::qWait(500);
    QCOMPARE(units.cellVolumeter->state(), int(StepperUnit::Locked));
    QCOMPARE(units.loadFrame->state(), int(StepperUnit::Locked));
}

void TestChamberOperations::handPumpWaitsForTheAuxiliaryPressure_data()
{
    QTest::addColumn<QStringList>("lateAnswers"); // board options
    QTest::newRow("answers in time") << QStringList();
    // As a loaded machine delays them: each is asked again, as the program asks.
    QTest::newRow("every fifth answer late") << QStringList{"--late", "@5", "--late-ms", "400"};
}

// The operator pumps: below the target the auxiliary sensor changes nothing;
// the first reading at the target compensates, once.
void TestChamberOperations::handPumpWaitsForTheAuxiliaryPressure()
{
    QFETCH(QStringList, lateAnswers);
    if (!lateAnswers.isEmpty()) {
        // init() has already started a board with the plain options. It must be replaced before
        // the bench is built, since the bench takes its port name from the simulator that is
        // running then.
        m_simulator.stop();
        QVERIFY2(m_simulator.start(BoardOptions + lateAnswers), qPrintable(m_simulator.errorString()));
    }
    ChamberBench bench(m_simulator.portName());
    const InstrumentUnits units = bench.instrument->units();
    CellPressureOperation operation(bench.pv.get(), &bench.logger);
    operation.setTargetCellPressure(200.0);
    operation.setOperationMode(CellPressureOperation::HandPump);
    QSignalSpy finished(&operation, &AbstractOperation::finished);

    // The hand pump raises the cell pressure; the auxiliary sensor watches it.
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress1"), 200000.0));
    // Pinned values are in pascals: 199000 reads as 199.0 kPa, 1 kPa short of the target. The cell
    // sensor already stands at the full 200 kPa, so an operation that followed it and not the
    // auxiliary sensor would end too early and be caught below.
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress2"), 199000.0));
    operation.start();
    QVERIFY(bench.logged("Установите всестороннее давление 200 кПа..."));
    // The exact comparison waits for the pinned reading itself to arrive. The 300 ms after it give
    // the operation time to react wrongly to a value below the target.
    QVERIFY(QTest::qWaitFor([&] { return units.auxDevices->pressure().toKilopascals() == 199.0; }, 90000));
    QTest::qWait(300);
    QVERIFY(!bench.logged("Установка всестороннего давления выполнена"));
    QCOMPARE(units.loadFrame->state(), int(StepperUnit::Idle));

    // A reading equal to the target is enough; it does not have to pass it.
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress2"), 200000.0));
    QVERIFY(QTest::qWaitFor([&] { return bench.logged("Компенсация вертикального усилия..."); }, 90000));
    // A further reading above the target arrives while the compensation is under way. The two
    // counts of 1 below show that it neither reports the pressure again nor starts a second
    // compensation.
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress2"), 201000.0));
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 90000));
    QCOMPARE(resultType(finished), 0);
    QCOMPARE(bench.count("Установка всестороннего давления выполнена"), 1);
    QCOMPARE(bench.count("Компенсация вертикального усилия..."), 1);
    // The operator makes the pressure in this mode, so the cell volumeter's regulator must not
    // have been given a target at any time in the run.
    QVERIFY(!m_simulator.simulatorLog().contains("ControllerSet CtrlVol1"));
}

void TestChamberOperations::badSetupsAreRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<QString>("message"); // of the sanity check and of the log; empty: none
    // An unknown mode passes the sanity check and is refused only by start(), without a message.
    // The multiplier rows are refused by both, with the same text.
    QTest::newRow("mode 3") << 3 << 1.0 << QString();
    QTest::newRow("multiplier 0") << 1 << 0.0 << QStringLiteral("Недопустимый коэффициент передачи давления: 0");
    QTest::newRow("multiplier -2") << 1 << -2.0 << QStringLiteral("Недопустимый коэффициент передачи давления: -2");
}

// A setup that cannot run fails at once and commands nothing; a multiplier
// without a usable coefficient says so before the start and in the log.
void TestChamberOperations::badSetupsAreRefused()
{
    QFETCH(int, mode);
    QFETCH(double, coefficient);
    QFETCH(QString, message);
    ChamberBench bench(m_simulator.portName(), [&](InstrumentConfig *config) {
        config->unitConfig(QStringLiteral("cellVolumeter"))->volumeterMultiplicationCoefficient = coefficient;
    });
    CellPressureOperation operation(bench.pv.get(), &bench.logger);
    operation.setTargetCellPressure(200.0);
    operation.setOperationMode(mode);
    const AbstractOperation::SanityCheckResult sanity = operation.checkSanity();
    QCOMPARE(sanity.error, !message.isEmpty());
    QCOMPARE(sanity.messages, message.isEmpty() ? QStringList() : QStringList{message});

    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    // The count is read without a turn of the event loop, so the failure has to be signalled from
    // within start().
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), 2);
    // With an empty message both sides are false whatever the log holds, so this line tests only
    // the multiplier rows, where it comes down to the message having been logged.
    QCOMPARE(bench.logged(message) && !message.isEmpty(), !message.isEmpty());
    QVERIFY(!bench.logged("Установка всестороннего давления"));
    // A command sent in spite of the refusal would need a moment to reach the board and its log,
    // hence the wait before the log is searched.
    QTest::qWait(300);
    QVERIFY(!m_simulator.simulatorLog().contains("ControllerSet CtrlVol1"));
}

// The rock test's multiplier: the pore volumeter drives it to the full
// target; the run ends at the first scan with the pore pressure there, the
// volumeters holding on.
void TestChamberOperations::simplePressureEndsOnTheMultiplierPressure()
{
    ChamberBench bench(m_simulator.portName());
    const InstrumentUnits units = bench.instrument->units();
    CellSimplePressureOperation operation(bench.pv.get(), &bench.logger);
    operation.setTargetCellPressure(150.0);
    operation.setOperationMode(CellSimplePressureOperation::Multiplier);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    // The interval is in milliseconds, so the pore pressure is compared with the target once a
    // second.
    QCOMPARE(operation.pressureTimer()->interval(), 1000);
    QVERIFY(operation.pressureTimer()->isActive());
    QVERIFY(bench.logged("Установка всестороннего давления 150 кПа..."));
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 90000));
    QCOMPARE(resultType(finished), 0);
    QVERIFY(!operation.pressureTimer()->isActive());
    // The board said its regulator holds; the readings show it at the next poll.
    QTRY_VERIFY_WITH_TIMEOUT(units.poreVolumeter->pressure().toKilopascals() >= 149.0, 15000);
    // The multiplier is driven from the pore side; the cell volumeter must stay near zero although
    // the operation is one for the cell pressure.
    QVERIFY(units.cellVolumeter->pressure().toKilopascals() < 5.0);
    QCOMPARE(bench.count("Установка всестороннего давления выполнена"), 1);
    // Both states are right here: the run ends on the measured pressure, which can reach the
    // target before the volumeter has reported that it is locked.
    QVERIFY(units.poreVolumeter->state() == StepperUnit::Setting || units.poreVolumeter->state() == StepperUnit::Locked);
}

void TestChamberOperations::resetWithNothingToUnload_data()
{
    QTest::addColumn<bool>("pore");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("message");
    // SensPress1 is the sensor of the cell volumeter and SensPress0 that of the pore volumeter. A
    // row with the wrong sensor would time out while waiting for its 6.0 kPa.
    QTest::newRow("cell at 6.0 kPa") << false << "SensPress1"
                                     << "Волюмометр всестороннего давления не нуждается в разгрузке.";
    QTest::newRow("pore at 6.0 kPa") << true << "SensPress0" << "Волюмометр порового давления не нуждается в разгрузке.";
}

void TestChamberOperations::resetWithNothingToUnload()
{
    QFETCH(bool, pore);
    QFETCH(QString, sensor);
    QFETCH(QString, message);
    ChamberBench bench(m_simulator.portName());
    QVERIFY(m_simulator.pinSensor(sensor, 6000.0));
    // The factory functions hand over a new operation that the caller owns; the smart pointer
    // deletes it at the end of the row, before the bench it points into.
    std::unique_ptr<ResetPressureOperation> operation(
        pore ? ResetPressureOperation::forPoreVolumeter(bench.pv.get(), &bench.logger)
             : ResetPressureOperation::forCellVolumeter(bench.pv.get(), &bench.logger));
    // The reading must have arrived before the start, because start() decides at once on the last
    // pressure the program has. 6.0 kPa lies above the 3 kPa at which a running reset ends, so the
    // decision to begin has a limit of its own.
    QVERIFY(QTest::qWaitFor([&] { return operation->volumeter()->pressure().toKilopascals() == 6.0; }, 90000));
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    operation->start();
    // The run is over inside start(), before either the time limit or a command to the regulator
    // could come into play.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), 0);
    QVERIFY(bench.logged(message));
    QVERIFY(!operation->timeLimitTimer()->isActive());
    QTest::qWait(300);
    QVERIFY(!m_simulator.simulatorLog().contains(pore ? "ControllerSet CtrlVol0" : "ControllerSet CtrlVol1"));
}

// From a held 200 kPa the pore volumeter comes down and the run ends below
// 3 kPa; at exactly 3.0 kPa it goes on.
void TestChamberOperations::poreResetEndsBelowTheThreshold()
{
    ChamberBench bench(m_simulator.portName());
    Volumeter *pore = bench.instrument->units().poreVolumeter;
    QVERIFY(pore->setPressure(Pressure::fromKilopascals(200.0)));
    // The reset has to begin from a pressure that is really held; started earlier, it could find a
    // low reading and end with nothing to unload.
    QVERIFY(ChamberBench::waitForState(pore, StepperUnit::Locked));

    std::unique_ptr<ResetPressureOperation> operation(
        ResetPressureOperation::forPoreVolumeter(bench.pv.get(), &bench.logger));
    QCOMPARE(operation->pollTimer()->interval(), 1500);
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    operation->start();
    QVERIFY(bench.logged("Сброс порового давления ..."));
    QVERIFY(operation->timeLimitTimer()->isActive());
    // 600000 ms are the 10 minutes a reset may take.
    QCOMPARE(operation->timeLimitTimer()->interval(), 600000);
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 90000));
    QCOMPARE(resultType(finished), 0);
    QVERIFY(pore->pressure().toKilopascals() < 3.0);
    QVERIFY(bench.logged("Сброс порового давления выполнен."));
    QVERIFY(!operation->timeLimitTimer()->isActive());

    // The boundary, on a pinned reading.
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress0"), 200000.0));
    // The second start needs the 200 kPa to have been read already. With the low pressure left by
    // the first run it would finish at once as having nothing to unload.
    QVERIFY(QTest::qWaitFor([&] { return pore->pressure().toKilopascals() == 200.0; }, 90000));
    operation->start();
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress0"), 3000.0));
    QVERIFY(QTest::qWaitFor([&] { return pore->pressure().toKilopascals() == 3.0; }, 10000));
    QTest::qWait(2500); // two more polls at exactly 3.0 kPa
    QCOMPARE(pore->pressure().toKilopascals(), 3.0);
    // The spy is shared by both runs of the same operation, so the count of 1 is still the first
    // run's: the comparison with 3 kPa is strict.
    QCOMPARE(finished.count(), 1);
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress0"), 2900.0));
    // 2900 Pa is 2.9 kPa, just under the threshold. The 4 s allow two polls of 1.5 s each and the
    // time the new reading needs to arrive.
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 2; }, 4000));
    QCOMPARE(resultType(finished, 1), 0);
}

// Every run has its own limit: an ended run leaves no shot behind, and the
// limit of a run that does not come down ends it with success and a warning
// naming the pressure left.
void TestChamberOperations::resetTimeLimitBelongsToItsRun()
{
    ChamberBench bench(m_simulator.portName());
    Volumeter *cell = bench.instrument->units().cellVolumeter;
    std::unique_ptr<ResetPressureOperation> operation(
        ResetPressureOperation::forCellVolumeter(bench.pv.get(), &bench.logger));
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress1"), 200000.0));
    QVERIFY(QTest::qWaitFor([&] { return cell->pressure().toKilopascals() == 200.0; }, 90000));

    operation->start();
    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress1"), 1000.0));
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 4000));
    // A limit left running here would fire into the next run of the same operation and end it
    // early.
    QVERIFY(!operation->timeLimitTimer()->isActive());

    QVERIFY(m_simulator.pinSensor(QStringLiteral("SensPress1"), 150000.0));
    QVERIFY(QTest::qWaitFor([&] { return cell->pressure().toKilopascals() == 150.0; }, 90000));
    operation->start();
    QVERIFY(operation->timeLimitTimer()->isActive());
    // A limit just started has nearly all of its 600000 ms left; the 10 s of slack are for a slow
    // machine.
    QVERIFY(operation->timeLimitTimer()->remainingTime() > 590000);
    // One poll of 1.5 s passes in this time, and at 150 kPa it must not end the run.
    QTest::qWait(1600);
    QCOMPARE(finished.count(), 1);
    // The 10 minutes of this run are up.
    QVERIFY(QMetaObject::invokeMethod(const_cast<QTimer *>(operation->timeLimitTimer()), "timeout"));
    // The timer lives in this thread, so invoking its signal runs the operation's handler directly
    // and the run has ended by the time the call returns.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(resultType(finished, 1), 0);
    QVERIFY(bench.logged("Сброс всестороннего давления не завершён за 10 минут: давление 150 кПа"));
    // The one completion message belongs to the first run. The run that ran out of time has the
    // same result type, 0, but must not claim in the log that the pressure was reset.
    QCOMPARE(bench.count("Сброс всестороннего давления выполнен."), 1);
    QVERIFY(!operation->pollTimer()->isActive());
}

void TestChamberOperations::refusedResetFailsTheRun_data()
{
    QTest::addColumn<bool>("pore");
    QTest::addColumn<QString>("cause");
    // The text is compared in full with the reason in the result and counted in the log, so both
    // must carry the same words.
    QTest::newRow("cell volumeter") << false
                                    << "Контроллер не принял команду регулятора волюмометра всестороннего давления: "
                                       "сброс давления не выполнен.";
    QTest::newRow("pore volumeter") << true
                                    << "Контроллер не принял команду регулятора волюмометра порового давления: "
                                       "сброс давления не выполнен.";
}

// At a test's end the board refuses the volumeter's zero target: the
// pressure stays on the specimen, and the run fails at once saying so, once,
// rather than waiting out its 10 minutes to end as done.
void TestChamberOperations::refusedResetFailsTheRun()
{
    QFETCH(bool, pore);
    QFETCH(QString, cause);
    ChamberBench bench(m_simulator.portName());
    Volumeter *volumeter = pore ? bench.instrument->units().poreVolumeter : bench.instrument->units().cellVolumeter;
    QVERIFY(volumeter->setPressure(Pressure::fromKilopascals(100.0)));
    // The pressure has to be set and held before the refusal is switched on, because the refusal
    // covers the same command that sets it.
    QVERIFY(ChamberBench::waitForState(volumeter, StepperUnit::Locked));
    std::unique_ptr<ResetPressureOperation> operation(
        pore ? ResetPressureOperation::forPoreVolumeter(bench.pv.get(), &bench.logger)
             : ResetPressureOperation::forCellVolumeter(bench.pv.get(), &bench.logger));
    const QString regulator = pore ? QStringLiteral("CtrlVol0") : QStringLiteral("CtrlVol1");
    QVERIFY(m_simulator.refuseCommands(regulator, ControllerCommand::ControllerSet));
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    operation->start();
    // 15 s are far below the 10 minute limit, so a run that only ended by its limit would fail
    // this check.
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 15000));
    QCOMPARE(resultType(finished), int(OperationResult::Failure));
    QCOMPARE(finished.first().at(0).value<OperationResult>().reason(), cause);
    QCOMPARE(bench.count(cause), 1);
    // The phrase matches the completion message of either volumeter. It does not match the failure
    // text, where a negation stands between the two words.
    QVERIFY(!bench.logged(QStringLiteral("давления выполнен.")));
    QVERIFY(!operation->timeLimitTimer()->isActive());
    QVERIFY(!operation->pollTimer()->isActive());
    // The regulator holds the pressure it had.
    QTest::qWait(1500);
    QCOMPARE(finished.count(), 1);
    // The volumeter held 100 kPa; a reading still above 90 shows that the failed reset did not
    // bring it down.
    QVERIFY2(volumeter->pressure().toKilopascals() > 90.0, qPrintable(QString::number(volumeter->pressure().toKilopascals())));
    QVERIFY(m_simulator.acceptCommands(regulator));
}

void TestChamberOperations::drainageSelection_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<QString>("message"); // empty: the run fails without one
    QTest::addColumn<int>("stateAfter");  // of the pore volumeter, held at 100 kPa before
    QTest::addColumn<bool>("released");   // the pore regulator let go
    // The two last columns differ on purpose. The program still shows the volumeter as Locked
    // while the board has unlocked its regulator; only the undrained rows bring the state to Idle
    // as well.
    QTest::newRow("drained, waiting for anisotropy")
        << 0 << true << "Ожидание анизотропии дренирование выключено." << int(StepperUnit::Locked) << true;
    QTest::newRow("drained") << 0 << false << "Дренирование включено." << int(StepperUnit::Locked) << false;
    QTest::newRow("undrained, waiting ignored") << 1 << true << "Дренирование выключено." << int(StepperUnit::Idle)
                                                << true;
    QTest::newRow("undrained") << 1 << false << "Дренирование выключено." << int(StepperUnit::Idle) << true;
    // An unknown type must leave everything as it was: state kept, regulator still locked, nothing
    // logged.
    QTest::newRow("type 2") << 2 << false << QString() << int(StepperUnit::Locked) << false;
}

void TestChamberOperations::drainageSelection()
{
    QFETCH(int, type);
    QFETCH(bool, wait);
    QFETCH(QString, message);
    QFETCH(int, stateAfter);
    QFETCH(bool, released);
    ChamberBench bench(m_simulator.portName());
    Volumeter *pore = bench.instrument->units().poreVolumeter;
    QVERIFY(pore->setPressure(Pressure::fromKilopascals(100.0)));
    QVERIFY(ChamberBench::waitForState(pore, StepperUnit::Locked));
    // The log already holds the lines from setting the 100 kPa. Only what comes after this mark
    // counts, so an unlock during the preparation is not taken for the work of the selection.
    const int traceFrom = m_simulator.simulatorLog().size();

    DrainageSelectOperation operation(bench.pv.get(), &bench.logger);
    operation.setType(type);
    operation.setWaitForAnisotropy(wait);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    if (message.isEmpty()) {
        // Unlike the valid types, the unknown one fails within start() and needs no turn of the
        // event loop.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(resultType(finished), 2);
        QCOMPARE(bench.messages(), QStringList());
    } else {
        QCOMPARE(finished.count(), 0); // ends in the next turn of the event loop
        QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, 1000));
        QCOMPARE(resultType(finished), 0);
        QVERIFY(bench.logged(message));
    }
    QTest::qWait(400);
    QCOMPARE(pore->state(), stateAfter);
    // The log is read anew at each call, as the retry below needs; a copy taken once would never
    // show the unlock.
    auto releasedOnBoard = [&] {
        return m_simulator.simulatorLog().mid(traceFrom).contains("ControllerLock CtrlVol0: unlocked");
    };
    // An expected unlock is waited for, since the board may log it late. That nothing was unlocked
    // can only be checked once, after the 400 ms above.
    if (released)
        QTRY_VERIFY_WITH_TIMEOUT(releasedOnBoard(), 15000);
    else
        QVERIFY(!releasedOnBoard());
}

// The operations need an event loop for their timers and the port but no display, so the test runs
// on a core application.
QTEST_GUILESS_MAIN(TestChamberOperations)
#include "tst_chamberoperations.moc"
