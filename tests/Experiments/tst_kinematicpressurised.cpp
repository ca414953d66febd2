// The pressurised constant-rate deviator loading and the constant-rate
// unloading on an instrument on a scripted board: the target and the
// unloading pressure held on three scans, the frame halted above the cell
// pressure limit and sent down again below it, the chamber pressure of the
// multiplier setup, the rate check, the end of the unloading and the release
// of both volumeters, no rate for a board that restarted. Scans are driven by
// invoking the scan handler.

#include "Controller.h"
#include "ControllerProtocol.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicLoadingModel.h"
#include "KinematicPressurisedOperations.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "OperationResults.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "Sensor.h"
#include "StepCells.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Measurements;

namespace {

const QStringList DeviatorSeries{"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                                 "CellPressure",     "PorePressure",   "CellVolume", "PoreVolume"};

bool readSensor(OperationRig &rig, Sensor *sensor, double value)
{
    rig.reportFloat(sensor->functionIndex(), float(value));
    sensor->subscribe(1, true);
    const bool read = QTest::qWaitFor([&] { return sensor->value() == double(float(value)); }, 30000);
    sensor->subscribe(1, false);
    return read;
}

// What the commands since the last call did to the units.
struct Sent
{
    explicit Sent(OperationRig &rig)
    {
        const InstrumentUnits units = rig.units();
        for (const SentCommand &command : rig.takeCommands()) {
            if (command.code() == ControllerCommand::ControllerLock && command.intValue() == 0) {
                if (command.index() == units.cellVolumeter->controller()->functionIndex())
                    cellUnlocked = true;
                if (command.index() == units.poreVolumeter->controller()->functionIndex())
                    poreUnlocked = true;
            }
            if (command.index() == units.loadFrame->stepper()->functionIndex()) {
                if (command.code() == ControllerCommand::StepperStop)
                    frameStopped = true;
                if (command.code() == ControllerCommand::StepperSpeed)
                    frameMoved = true;
            }
        }
    }
    bool cellUnlocked = false;
    bool poreUnlocked = false;
    bool frameStopped = false;
    bool frameMoved = false;
};

template<class Operation>
struct Run
{
    Run()
    {
        rig.logger.addCurves(DeviatorSeries);
        operation.reset(new Operation(rig.pv.get(), &rig.logger));
    }

    void start()
    {
        // The board is given its identity as a test's start gives it.
        QVERIFY(rig.instrument->identify());
        // The first row is stored once every polled value has been read.
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh(), 15000);
        operation->start();
        QVERIFY(operation->isRunning());
        operation->scanTimer()->stop();
    }

    // A scan, and whatever follows the read of the board's identity it asks for.
    void scan()
    {
        QVERIFY(QMetaObject::invokeMethod(operation.get(), "onScanTimeout"));
        QVERIFY(rig.waitQueued());
    }

    OperationRig rig;
    std::unique_ptr<Operation> operation;
};

} // namespace

class TestKinematicPressurised : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void endsOnTheThirdScan_data();
    void endsOnTheThirdScan();
    void cellPressureLimit();
    void restartedBoardHearsNoRate();
    void multiplierSetupRecordsPorePressure();
    void rateCheck_data();
    void rateCheck();
    void finishOutsideRunDoesNothing();
    void unloading_data();
    void unloading();
};

// The target deformation of 0.1 mm, or the unloading pressure of 1000 kPa
// over the 38 mm specimen (1134 mm²): 1200 N is about 1058 kPa.
void TestKinematicPressurised::endsOnTheThirdScan_data()
{
    QTest::addColumn<bool>("byPressure");
    QTest::addColumn<QString>("message");
    QTest::newRow("target deformation") << false << QStringLiteral("Целевая деформация достигнута");
    QTest::newRow("unloading pressure") << true << QStringLiteral("Достигнуто давление для разгрузки");
}

void TestKinematicPressurised::endsOnTheThirdScan()
{
    QFETCH(bool, byPressure);
    QFETCH(QString, message);
    Run<KinematicPressurisedDeviatorOperation> run;
    LoadFrame *frame = run.rig.units().loadFrame;
    run.operation->model()->setData(run.operation->model()->index(0, KinematicRowModel::TargetColumn),
                                    StepCells::weighted(KinematicRowModel::Millimeters, byPressure ? 10.0 : 0.1));
    run.operation->setEnableUnload(byPressure);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.start();
    QTRY_COMPARE(run.rig.logger.curve("VerticalDeform")->size(), 1);
    if (byPressure)
        QVERIFY(run.rig.readForce(frame, 1200));
    else
        QVERIFY(run.rig.readDeform(frame, 150));
    run.rig.takeCommands();
    run.scan();
    run.scan();
    QCOMPARE(finished.count(), 0);
    const Sent going(run.rig);
    QVERIFY(!going.cellUnlocked && !going.poreUnlocked);
    run.scan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY(run.rig.logged(message));
    const Sent ended(run.rig);
    QVERIFY(ended.cellUnlocked);
    QVERIFY(ended.poreUnlocked);
    QVERIFY(ended.frameStopped);
}

void TestKinematicPressurised::cellPressureLimit()
{
    Run<KinematicPressurisedDeviatorOperation> run;
    Sensor *cell = run.rig.units().cellVolumeter->sensor(0);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.start();
    QVERIFY(readSensor(run.rig, cell, 1500000.0));
    QCOMPARE(run.rig.pv->cellPressure().toKilopascals(), 1500.0);
    run.rig.takeCommands();
    run.scan();
    Sent atLimit(run.rig);
    QVERIFY(atLimit.frameMoved && !atLimit.frameStopped);

    QVERIFY(readSensor(run.rig, cell, 1500100.0));
    run.rig.takeCommands();
    run.scan();
    run.scan();
    Sent above(run.rig);
    QVERIFY(above.frameStopped && !above.frameMoved);

    QVERIFY(readSensor(run.rig, cell, 1500000.0));
    run.rig.takeCommands();
    run.scan();
    Sent back(run.rig);
    QVERIFY(back.frameMoved && !back.frameStopped);
    QCOMPARE(finished.count(), 0);
    run.operation->stop();
    QCOMPARE(finished.count(), 1);
}

// A board whose identity register no longer holds its address restarted
// since the test began: the scan sends it no rate, and the board is given
// its identity again; the scan after that sends the rate again.
void TestKinematicPressurised::restartedBoardHearsNoRate()
{
    Run<KinematicPressurisedDeviatorOperation> run;
    QSignalSpy heard(run.rig.instrument.get(), &Instrument::identityRead);
    run.start();
    run.rig.takeCommands();
    run.scan();
    QVERIFY(Sent(run.rig).frameMoved);

    run.rig.board.setRegisters(1, 1, {0});
    heard.clear();
    run.scan();
    bool moved = false;
    bool identified = false;
    for (const SentCommand &command : run.rig.takeCommands()) {
        moved = moved || command.code() == ControllerCommand::StepperSpeed;
        identified = identified || command.code() == ControllerCommand::GetID;
    }
    QVERIFY(!moved);
    QCOMPARE(heard.count(), 1);
    QCOMPARE(heard.last().first().toBool(), false);
    QVERIFY(identified);

    run.scan();
    QVERIFY(Sent(run.rig).frameMoved);
    QCOMPARE(heard.last().first().toBool(), true);
    run.operation->stop();
}

void TestKinematicPressurised::multiplierSetupRecordsPorePressure()
{
    for (int setup : {0, 1}) {
        Run<KinematicPressurisedDeviatorOperation> run;
        QVERIFY(readSensor(run.rig, run.rig.units().cellVolumeter->sensor(0), 300000.0));
        QVERIFY(readSensor(run.rig, run.rig.units().poreVolumeter->sensor(0), 120000.0));
        run.operation->setPressureSetup(setup);
        run.start();
        run.scan();
        const double expected = (setup == 1 ? run.rig.pv->porePressure() : run.rig.pv->cellPressure()).toKilopascals();
        QCOMPARE(run.rig.logger.curve("CellPressure")->lastPoint().value, expected);
        // The pressurised points carry no pore pressure series.
        QVERIFY(run.rig.logger.curve("PorePressure")->isEmpty());
        run.operation->stop();
    }
}

void TestKinematicPressurised::rateCheck_data()
{
    QTest::addColumn<double>("kpaPerSecond");
    QTest::addColumn<bool>("error");
    QTest::newRow("0.1 MPa/s") << 100.0 << false;
    QTest::newRow("5.0 MPa/s") << 5000.0 << false;
    QTest::newRow("5.001 MPa/s") << 5001.0 << true;
}

void TestKinematicPressurised::rateCheck()
{
    QFETCH(double, kpaPerSecond);
    QFETCH(bool, error);
    Run<KinematicPressurisedDeviatorOperation> run;
    QVERIFY(run.operation->model()->setData(run.operation->model()->index(0, KinematicRowModel::SpeedColumn),
                                            kpaPerSecond));
    const AbstractOperation::SanityCheckResult result = run.operation->checkSanity();
    QCOMPARE(result.error, error);
    if (error)
        QCOMPARE(result.messages.value(0),
                 QStringLiteral("Недопустимое значение скорости нагружения: %1 КПа/с").arg(kpaPerSecond, 0, 'g'));
}

// The rock panel's button stays enabled while the cell is pressurised.
void TestKinematicPressurised::finishOutsideRunDoesNothing()
{
    Run<KinematicPressurisedDeviatorOperation> run;
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.rig.takeCommands();
    run.operation->finishOperation();
    const Sent sent(run.rig);
    QVERIFY(!sent.cellUnlocked && !sent.poreUnlocked);
    QCOMPARE(finished.count(), 0);
}

void TestKinematicPressurised::unloading_data()
{
    QTest::addColumn<int>("pressureSetup");
    QTest::newRow("cell volumeter holds") << 0;
    QTest::newRow("pore volumeter holds") << 1;
}

// A vertical pressure equal to the unloading pressure goes on, one 0.1 kPa
// below it ends the unloading.
void TestKinematicPressurised::unloading()
{
    QFETCH(int, pressureSetup);
    Run<KinematicUnPressurisedDeviatorOperation> run;
    LoadFrame *frame = run.rig.units().loadFrame;
    QVERIFY(!run.operation->checkSanity().error);
    QCOMPARE(run.operation->targetUnloadPressure().toKilopascals(), 300.0);
    run.operation->setPressureSetup(pressureSetup);
    QVERIFY(readSensor(run.rig, run.rig.units().cellVolumeter->sensor(0), 200000.0));
    QVERIFY(readSensor(run.rig, run.rig.units().poreVolumeter->sensor(0), 100000.0));
    QVERIFY(run.rig.readForce(frame, 2000));
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.rig.takeCommands();
    run.start();
    QVERIFY(run.rig.logged("Рагружение..."));
    // The chosen volumeter is told to hold its own pressure.
    const Volumeter *holder = pressureSetup == 1 ? run.rig.units().poreVolumeter : run.rig.units().cellVolumeter;
    bool held = false;
    for (const SentCommand &command : run.rig.takeCommands())
        held = held || (command.code() == ControllerCommand::ControllerSet
                        && command.index() == holder->controller()->functionIndex());
    QVERIFY(held);

    const ExperimentData *pressure = run.rig.logger.curve("VerticalPressure");
    // The run's first row waits until every value polled since the start has been read.
    QTRY_VERIFY_WITH_TIMEOUT(run.rig.instrument->readingsFresh(), 15000);
    // The boundary is set at the recorded pressure itself: equal goes on,
    // 0.1 kPa below the unloading pressure ends.
    const double present = run.rig.pv->verticalPressure().toKilopascals();
    QVERIFY(present > 0.0);
    run.operation->setTargetUnloadPressure(present);
    run.scan();
    QCOMPARE(pressure->lastPoint().value, present);
    QCOMPARE(finished.count(), 0);
    const double chamber = run.rig.logger.curve("CellPressure")->lastPoint().value;
    QCOMPARE(chamber, (pressureSetup == 1 ? run.rig.pv->porePressure() : run.rig.pv->cellPressure()).toKilopascals());
    run.operation->setTargetUnloadPressure(present + 0.1);
    run.rig.takeCommands();
    run.scan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY(run.rig.logged("Достигнуто давление разгрузки..."));
    const Sent ended(run.rig);
    QVERIFY(ended.cellUnlocked && ended.poreUnlocked && ended.frameStopped);
}

QTEST_GUILESS_MAIN(TestKinematicPressurised)
#include "tst_kinematicpressurised.moc"
