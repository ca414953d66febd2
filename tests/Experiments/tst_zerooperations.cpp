// The preparation and clean-up operations against an instrument on a board on
// a pseudo-terminal: the zeroes and the force reset, the parking with its end
// stop and its bounds, and the result saving of the saturation stage. The
// 120 s and 30 s bounds are driven by invoking their handlers.

#include "ControllerProtocol.h"
#include "FakeBoard.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "LogModel.h"
#include "Logger.h"
#include "MinibusClient.h"
#include "OperationRig.h"
#include "ParkLoadingOperation.h"
#include "ProcessVariables.h"
#include "SaveResultOperation.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "Stepper.h"
#include "TriaxialExperiments.h"
#include "Volumeter.h"
#include "ZeroOperations.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace Measurements;

namespace {

constexpr quint16 RegDeform = 24;     // SensDeform0, micrometres
constexpr quint16 RegCellPiston = 8; // ActVol1 step counter

using Rig = OperationRig;

enum class Zero { ForceFrame, ForceShear, DeformFrame, DeformShear, Volume, ResetFrame, ResetShear };

AbstractOperation *makeZero(Zero kind, Rig &rig, QObject *parent = nullptr)
{
    switch (kind) {
    case Zero::ForceFrame:
        return LoadingForceZeroOperation::forLoadFrame(rig.pv.get(), &rig.logger, parent);
    case Zero::ForceShear:
        return LoadingForceZeroOperation::forShearDevice(rig.pv.get(), &rig.logger, parent);
    case Zero::DeformFrame:
        return DeformZeroOperation::forLoadFrame(rig.pv.get(), &rig.logger, parent);
    case Zero::DeformShear:
        return DeformZeroOperation::forShearDevice(rig.pv.get(), &rig.logger, parent);
    case Zero::Volume:
        return new VolumeDeformZeroOperation(rig.pv.get(), &rig.logger, parent);
    case Zero::ResetFrame:
        return LoadingForceResetOperation::forLoadFrame(rig.pv.get(), &rig.logger, parent);
    case Zero::ResetShear:
        return LoadingForceResetOperation::forShearDevice(rig.pv.get(), &rig.logger, parent);
    }
    return nullptr;
}

} // namespace

class TestZeroOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void zeroesEndAfterEventLoop_data();
    void zeroesEndAfterEventLoop();
    void factoriesPickTheUnit();
    void triaxialForceZeroWaitsAndIsStopped_data();
    void triaxialForceZeroWaitsAndIsStopped();
    void forceZeroRefusedUnderLoad_data();
    void forceZeroRefusedUnderLoad();
    void refusedSensorCommandFailsTheRun_data();
    void refusedSensorCommandFailsTheRun();

    void parkingWaitsForTheEndStop();
    void parkingRunsAgainAfterReachingTheEndStop();
    void parkingBounds_data();
    void parkingBounds();

    void refusedParkingFails();
    void withoutInstrumentTheOperationsFail();

    void resultSavingPassesDataOn_data();
    void resultSavingPassesDataOn();
    void operatorMessagesInTheProgramLog_data();
    void operatorMessagesInTheProgramLog();
};

void TestZeroOperations::initTestCase()
{
    Measurements::registerMetaTypes();
}

void TestZeroOperations::zeroesEndAfterEventLoop_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("forceZeroedAfter"); // -1: untouched
    QTest::addColumn<bool>("enabledAfter");

    QTest::newRow("force zero, load frame") << int(Zero::ForceFrame) << 1 << true;
    QTest::newRow("force zero, shear device") << int(Zero::ForceShear) << 1 << true;
    QTest::newRow("deformation zero, load frame") << int(Zero::DeformFrame) << -1 << true;
    QTest::newRow("deformation zero, shear device") << int(Zero::DeformShear) << -1 << true;
    QTest::newRow("volume zero disables itself") << int(Zero::Volume) << -1 << false;
    QTest::newRow("force reset, load frame") << int(Zero::ResetFrame) << 0 << true;
    QTest::newRow("force reset, shear device") << int(Zero::ResetShear) << 0 << true;
}

void TestZeroOperations::zeroesEndAfterEventLoop()
{
    QFETCH(int, kind);
    QFETCH(int, forceZeroedAfter);
    QFETCH(bool, enabledAfter);

    Rig rig;
    const bool zeroedBefore = Zero(kind) == Zero::ResetFrame || Zero(kind) == Zero::ResetShear;
    rig.pv->setForceZeroed(zeroedBefore);
    std::unique_ptr<AbstractOperation> operation(makeZero(Zero(kind), rig));
    operation->setEnabled(true);
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);

    operation->start();
    QCOMPARE(finished.count(), 0); // not from inside start()
    QVERIFY(operation->isRunning());
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<OperationResult>().type(), 0);
    QVERIFY(!operation->isRunning());
    if (forceZeroedAfter >= 0)
        QCOMPARE(rig.pv->isForceZeroed(), bool(forceZeroedAfter));
    else
        QCOMPARE(rig.pv->isForceZeroed(), zeroedBefore);
    QCOMPARE(operation->isEnabled(), enabledAfter);
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

void TestZeroOperations::factoriesPickTheUnit()
{
    Rig rig;
    const InstrumentUnits units = rig.units();
    std::unique_ptr<ParkLoadingOperation> frame(ParkLoadingOperation::forLoadFrame(rig.pv.get(), &rig.logger));
    std::unique_ptr<ParkLoadingOperation> shear(ParkLoadingOperation::forShearDevice(rig.pv.get(), &rig.logger));
    std::unique_ptr<ParkLoadingOperation> second(
        ParkLoadingOperation::forSecondLoadFrame(rig.pv.get(), &rig.logger));
    QCOMPARE(frame->unit(), units.loadFrame);
    QCOMPARE(frame->unitText(), QStringLiteral("силовой рамы"));
    QCOMPARE(shear->unit(), units.shearDevice);
    QCOMPARE(shear->unitText(), QStringLiteral("срезовой каретки"));
    QCOMPARE(second->unit(), units.shearDevice);
    QCOMPARE(second->unitText(), QStringLiteral("второй силовой рамы"));
    std::unique_ptr<LoadingForceZeroOperation> zero(LoadingForceZeroOperation::forShearDevice(rig.pv.get(), &rig.logger));
    QCOMPARE(zero->unit(), units.shearDevice);
}

void TestZeroOperations::triaxialForceZeroWaitsAndIsStopped_data()
{
    QTest::addColumn<bool>("waitRunsOut");

    QTest::newRow("the 30 s pass: second zero, success") << true;
    QTest::newRow("stopped early: the wait ends with the run") << false;
}

void TestZeroOperations::triaxialForceZeroWaitsAndIsStopped()
{
    QFETCH(bool, waitRunsOut);

    Rig rig;
    // The force zero waits 30 s when it belongs to the triaxial deviator stage.
    TriaxialShearExperiment experiment(rig.pv.get());
    auto *operation = LoadingForceZeroOperation::forLoadFrame(rig.pv.get(), &rig.logger, &experiment);
    QSignalSpy finished(operation, &AbstractOperation::finished);
    QVERIFY(rig.readForce(operation->unit(), 0.0));

    operation->start();
    QVERIFY(operation->isRunning());
    // Once the reading the zero is judged on has come.
    QTRY_VERIFY_WITH_TIMEOUT(operation->triaxialWaitTimer()->isActive(), 15000);
    QCOMPARE(operation->triaxialWaitTimer()->interval(), 30000);
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0); // it waits

    if (waitRunsOut)
        QVERIFY(QMetaObject::invokeMethod(operation, "onTriaxialWaitTimeout"));
    else
        operation->stop();
    // The second zero, too, follows a reading asked for it.
    if (waitRunsOut)
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<OperationResult>().type(), 0);
    // No later second zeroing of a sensor that may be loaded by then.
    QVERIFY(!operation->triaxialWaitTimer()->isActive());
    QVERIFY(!rig.pv->isForceZeroed());
}

void TestZeroOperations::forceZeroRefusedUnderLoad_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("friction");
    QTest::addColumn<double>("cellKpa"); // what the cell volumeter reads
    QTest::addColumn<double>("reading"); // what the force sensor reads before its zero
    QTest::addColumn<bool>("triaxial");  // the deviator stage's zero, again after 30 s
    // The unit's regulator holds the load: 1 set by the test, 2 before it;
    // 3 set by the test and 4 before it, the frame unlocked since.
    QTest::addColumn<int>("held");
    // What the board reads by the zero's turn, the reading above polled
    // before it changed (NaN: unchanged).
    QTest::addColumn<double>("boardNow");
    QTest::addColumn<bool>("refused");

    // The limit is the seating load (friction + 5 N) and 5 kPa on the 38-mm
    // specimen (5.7 N): 20.7 N by default.
    QTest::newRow("20 N zeroed") << int(Zero::ForceFrame) << 10.0 << 0.0 << 20.0 << false << 0 << qQNaN() << false;
    QTest::newRow("22 N refused") << int(Zero::ForceFrame) << 10.0 << 0.0 << 22.0 << false << 0 << qQNaN() << true;
    QTest::newRow("4.5 kN refused")
        << int(Zero::ForceFrame) << 10.0 << 0.0 << 4500.0 << false << 0 << qQNaN() << true;
    QTest::newRow("shear carriage at 4.5 kN refused")
        << int(Zero::ForceShear) << 10.0 << 0.0 << 4500.0 << false << 0 << qQNaN() << true;
    QTest::newRow("a friction of 100 N zeroes at 110 N")
        << int(Zero::ForceFrame) << 100.0 << 0.0 << 110.0 << false << 0 << qQNaN() << false;
    QTest::newRow("a friction of 100 N refuses 115 N")
        << int(Zero::ForceFrame) << 100.0 << 0.0 << 115.0 << false << 0 << qQNaN() << true;
    // 1000 kPa on the 16-mm piston push it with 201 N, which the zero takes out.
    QTest::newRow("the piston's push zeroed")
        << int(Zero::ForceFrame) << 10.0 << 1000.0 << 215.0 << false << 0 << qQNaN() << false;
    QTest::newRow("beyond the piston's push refused")
        << int(Zero::ForceFrame) << 10.0 << 1000.0 << 230.0 << false << 0 << qQNaN() << true;
    QTest::newRow("the carriage has no piston")
        << int(Zero::ForceShear) << 10.0 << 1000.0 << 215.0 << false << 0 << qQNaN() << true;
    QTest::newRow("deviator stage under load")
        << int(Zero::ForceFrame) << 10.0 << 0.0 << 4500.0 << true << 0 << qQNaN() << true;
    // An anisotropic state: the frame's regulator holds the test's own load.
    QTest::newRow("a load the regulator holds for the test")
        << int(Zero::ForceFrame) << 10.0 << 0.0 << 4500.0 << false << 1 << qQNaN() << false;
    // A load an ended test left the regulator holding is the specimen's load.
    QTest::newRow("a load the regulator held before the test")
        << int(Zero::ForceFrame) << 10.0 << 0.0 << 4500.0 << false << 2 << qQNaN() << true;
    QTest::newRow("the carriage's load held before the test")
        << int(Zero::ForceShear) << 10.0 << 0.0 << 100.0 << false << 2 << qQNaN() << true;
    // The gap passage unlocks the frame under an anisotropic state an earlier
    // stage set: still the test's own load.
    QTest::newRow("the test's own load, unlocked since")
        << int(Zero::ForceFrame) << 10.0 << 0.0 << 38.0 << false << 3 << qQNaN() << false;
    QTest::newRow("a load held before the test, unlocked since")
        << int(Zero::ForceFrame) << 10.0 << 0.0 << 231.0 << false << 4 << qQNaN() << true;
    // The zero is judged on what the board reads when it is asked, not on
    // the reading polled before.
    QTest::newRow("unloaded since the poll: zeroed")
        << int(Zero::ForceFrame) << 10.0 << 0.0 << 4500.0 << false << 0 << 20.0 << false;
    QTest::newRow("loaded since the poll: refused")
        << int(Zero::ForceFrame) << 10.0 << 0.0 << 20.0 << false << 0 << 4500.0 << true;
    QTest::newRow("carriage loaded since the poll: refused")
        << int(Zero::ForceShear) << 10.0 << 0.0 << 0.0 << false << 0 << 300.0 << true;
}

// A force sensor zeroed under load would hide that load from the whole test:
// the zero is refused with its reason, the run fails and the sensor keeps its zero.
void TestZeroOperations::forceZeroRefusedUnderLoad()
{
    QFETCH(int, kind);
    QFETCH(double, friction);
    QFETCH(double, cellKpa);
    QFETCH(double, reading);
    QFETCH(bool, triaxial);
    QFETCH(int, held);
    QFETCH(double, boardNow);
    QFETCH(bool, refused);

    // Where the board's reading changes, no poll reads it before the zero.
    Rig rig(std::isfinite(boardNow) ? [](InstrumentConfig *config) { config->pollPeriodPort = 600000; }
                                    : std::function<void(InstrumentConfig *)>());
    auto *zero = static_cast<LoadingForceZeroOperation *>(makeZero(Zero(kind), rig));
    std::unique_ptr<TriaxialShearExperiment> stage;
    std::unique_ptr<AbstractOperation> owned;
    if (triaxial) {
        stage.reset(new TriaxialShearExperiment(rig.pv.get()));
        zero->setParent(stage.get());
    } else {
        owned.reset(zero);
    }
    LoadFrame *unit = zero->unit();
    unit->unitConfig()->friction = Force::fromNewtons(friction);
    QVERIFY(rig.readPressure(rig.units().cellVolumeter, cellKpa * 1000.0));
    if (held) {
        QVERIFY(unit->setForce(Force::fromNewtons(reading)));
        QVERIFY(rig.settleRegulator(unit));
    }
    if (held == 2 || held == 4)
        rig.pv->noteLoadsHeldBefore(); // a fresh run begins under it
    if (held >= 3) {
        QVERIFY(unit->unlock());
        QTRY_COMPARE_WITH_TIMEOUT(unit->state(), int(StepperUnit::Idle), 15000);
    }
    QVERIFY(rig.readForce(unit, reading));
    if (std::isfinite(boardNow)) {
        rig.reportFloat(unit->sensor(0)->functionIndex(), float(boardNow));
        reading = boardNow;
    }
    rig.takeCommands();
    QSignalSpy finished(zero, &AbstractOperation::finished);
    zero->start();
    if (!refused) {
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.first().at(0).value<OperationResult>().type(), int(OperationResult::Success));
    } else {
        // Judged on the reading asked for the zero, once it has come.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QCOMPARE(finished.first().at(0).value<OperationResult>().type(), int(OperationResult::Failure));
        QVERIFY(!zero->triaxialWaitTimer()->isActive());
        QVERIFY(!rig.pv->isForceZeroed());
        QVERIFY2(rig.logged(QStringLiteral("Обнуление датчика силы отменено: датчик показывает %1 Н при усилии касания "
                                           "%2 Н")
                                .arg(reading)
                                .arg(friction)),
                 qPrintable(rig.messages().join('\n')));
        // A held load is named with the unit that holds it.
        QCOMPARE(rig.logged(QStringLiteral("удерживает нагрузку, заданную не этим испытанием")), held == 2);
    }
    const QList<int> codes = UnitRig::codes(rig.takeCommands());
    QCOMPARE(codes.contains(ControllerCommand::SensorNull), !refused);
}

void TestZeroOperations::refusedSensorCommandFailsTheRun_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("command"); // the command the board refuses
    QTest::addColumn<QString>("cause");
    QTest::newRow("force zero, load frame")
        << int(Zero::ForceFrame) << int(ControllerCommand::SensorNull)
        << "Контроллер не принял команду обнуления датчика силы силовой рамы: датчик силы не обнулён.";
    QTest::newRow("force zero, shear carriage")
        << int(Zero::ForceShear) << int(ControllerCommand::SensorNull)
        << "Контроллер не принял команду обнуления датчика силы срезовой каретки: датчик силы не обнулён.";
    QTest::newRow("deformation zero, load frame")
        << int(Zero::DeformFrame) << int(ControllerCommand::SensorNull)
        << "Контроллер не принял команду обнуления датчика деформации силовой рамы: датчик деформации не "
           "обнулён.";
    QTest::newRow("deformation zero, shear carriage")
        << int(Zero::DeformShear) << int(ControllerCommand::SensorNull)
        << "Контроллер не принял команду обнуления датчика деформации срезовой каретки: датчик деформации не "
           "обнулён.";
    QTest::newRow("force zero's drop at the end, load frame")
        << int(Zero::ResetFrame) << int(ControllerCommand::SensorReset)
        << "Контроллер не принял команду сброса нуля датчика силы силовой рамы: ноль датчика силы не сброшен.";
    QTest::newRow("force zero's drop at the end, shear carriage")
        << int(Zero::ResetShear) << int(ControllerCommand::SensorReset)
        << "Контроллер не принял команду сброса нуля датчика силы срезовой каретки: ноль датчика силы не "
           "сброшен.";
}

// The board there and answering refuses a zero (or, at a test's end, the
// drop of the force zero): the run fails with the command, the sensor and
// what was not done, said once; the run never counts the zero as taken (or
// dropped), and a run again takes it.
void TestZeroOperations::refusedSensorCommandFailsTheRun()
{
    QFETCH(int, kind);
    QFETCH(int, command);
    QFETCH(QString, cause);

    Rig rig;
    const bool drop = Zero(kind) == Zero::ResetFrame || Zero(kind) == Zero::ResetShear;
    rig.pv->setForceZeroed(drop);
    std::unique_ptr<AbstractOperation> operation(makeZero(Zero(kind), rig));
    operation->setEnabled(true);
    QVERIFY(rig.readForce(static_cast<LoadFrameOperation *>(operation.get())->unit(), 0.0));
    bool refusing = true;
    rig.board.refusesCommand = [&refusing, command](quint8, quint16 word) {
        return refusing && ControllerCommand::codeOf(word) == command;
    };
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    operation->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    const OperationResult result = finished.first().at(0).value<OperationResult>();
    QCOMPARE(result.type(), int(OperationResult::Failure));
    QCOMPARE(result.reason(), cause);
    QCOMPARE(rig.messages().filter(cause).size(), 1);
    QCOMPARE(rig.pv->isForceZeroed(), drop);
    QVERIFY(!rig.pv->deformZeroTaken(operation.get()));
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);

    // Taken the next time, the run ends as done.
    refusing = false;
    operation->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 15000);
    QCOMPARE(finished.at(1).at(0).value<OperationResult>().type(), int(OperationResult::Success));
    QCOMPARE(rig.messages().filter(cause).size(), 1);
}

void TestZeroOperations::parkingWaitsForTheEndStop()
{
    Rig rig;
    rig.config->unitConfig(QStringLiteral("loadFrame"))->reducer.maxSpeed = 60;
    rig.config->unitConfig(QStringLiteral("loadFrame"))->direction = 0; // status bit 0: the upper end stop
    LoadFrame *unit = rig.units().loadFrame;
    Stepper *stepper = unit->stepper();

    // The drive rests at its upper end stop from an earlier run: the board's
    // drive status says so, and the unit has read it.
    const int index = stepper->functionIndex();
    rig.board.onCommand = [&rig, index](quint8 address, quint16 word) {
        if (ControllerCommand::codeOf(word) == ControllerCommand::StepperStatus
            && ControllerCommand::indexOf(word) == index)
            rig.board.setRegisters(address, ControllerRegister::functionRegister(index), intWords(1));
    };
    QSignalSpy reports(unit, &StepperUnit::endstopChanged);
    QVERIFY(stepper->requestStatus());
    QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 1, 15000);
    QCOMPARE(reports.last().at(0).toInt(), int(StepperUnit::UpperEndstop));

    std::unique_ptr<ParkLoadingOperation> operation(ParkLoadingOperation::forLoadFrame(rig.pv.get(), &rig.logger));
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    operation->start();
    // The subscription repeats the last status at once: the first report after
    // the start tells where the drive was, not that it has arrived.
    QCOMPARE(reports.count(), 2);
    QCOMPARE(reports.last().at(0).toInt(), int(StepperUnit::UpperEndstop));
    QVERIFY(operation->isRunning());
    QVERIFY(operation->operationTimer()->isActive());
    QVERIFY(rig.logged(QStringLiteral("Перевод силовой рамы в исходное положение...")));

    // Reports without the upper end stop are no arrival.
    emit stepper->statusChanged(2);
    emit stepper->statusChanged(0);
    QCOMPARE(reports.count(), 4);
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);

    emit stepper->statusChanged(1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<OperationResult>().type(), 0);
    QVERIFY(!operation->operationTimer()->isActive());
    QVERIFY(rig.logged(QStringLiteral("Перевод силовой рамы в исходное положение выполнен.")));
    QVERIFY(!rig.logged(QStringLiteral("Концевой выключатель")));
    QCOMPARE(unit->state(), int(StepperUnit::Idle));
    emit stepper->statusChanged(1); // disconnected now
    QCOMPARE(finished.count(), 1);
}

void TestZeroOperations::parkingRunsAgainAfterReachingTheEndStop()
{
    // A double compression reset runs the same parking again after it has
    // parked: the report the subscription repeats at the second start is no arrival.
    Rig rig;
    rig.config->unitConfig(QStringLiteral("loadFrame"))->reducer.maxSpeed = 60;
    rig.config->unitConfig(QStringLiteral("loadFrame"))->direction = 0;
    LoadFrame *unit = rig.units().loadFrame;
    std::unique_ptr<ParkLoadingOperation> operation(ParkLoadingOperation::forLoadFrame(rig.pv.get(), &rig.logger));
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);

    operation->start();
    QTRY_COMPARE(unit->state(), int(StepperUnit::MovingUp)); // once the board has taken it
    QVERIFY(rig.reportDriveStatus(unit, 1));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(unit->state(), int(StepperUnit::Idle));

    // The drive still reports its end stop, and the subscription repeats it.
    operation->start();
    QTest::qWait(100);
    QCOMPARE(finished.count(), 1);
    QVERIFY(operation->isRunning());
    QVERIFY(operation->operationTimer()->isActive());
    QVERIFY(rig.logged(QStringLiteral("Перевод силовой рамы в исходное положение...")));

    emit unit->stepper()->statusChanged(1);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.last().at(0).value<OperationResult>().type(), 0);
    QCOMPARE(unit->state(), int(StepperUnit::Idle));
}

void TestZeroOperations::parkingBounds_data()
{
    QTest::addColumn<int>("maxSpeed");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("moved");

    QTest::newRow("no end stop within 120 s")
        << 60 << QStringLiteral("Концевой выключатель не достигнут за 120 с") << true;
    QTest::newRow("no maximum speed")
        << 0 << QStringLiteral("Не задана максимальная скорость привода: парковка не выполняется") << false;
}

void TestZeroOperations::parkingBounds()
{
    QFETCH(int, maxSpeed);
    QFETCH(QString, warning);
    QFETCH(bool, moved);

    Rig rig;
    rig.config->unitConfig(QStringLiteral("shearDevice"))->reducer.maxSpeed = maxSpeed;
    std::unique_ptr<ParkLoadingOperation> operation(ParkLoadingOperation::forShearDevice(rig.pv.get(), &rig.logger));
    LoadFrame *unit = rig.units().shearDevice;
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    // The regulator holds a load: the parking releases it first in any case.
    QVERIFY(unit->setTarget(100.0));
    QVERIFY(rig.settleRegulator(unit));

    operation->start();
    QVERIFY(operation->isRunning());
    QTRY_COMPARE(unit->state(), int(moved ? StepperUnit::MovingUp : StepperUnit::Idle));
    QCOMPARE(operation->operationTimer()->isActive(), moved);
    QCOMPARE(operation->operationTimer()->interval(), 120000);
    if (moved)
        QVERIFY(QMetaObject::invokeMethod(operation.get(), "onOperationTimerTimeout"));
    else
        QVERIFY(finished.wait(15000));

    QCOMPARE(finished.count(), 1);
    // The chain goes on: the result stays a plain success.
    QCOMPARE(finished.first().at(0).value<OperationResult>().type(), 0);
    QVERIFY(rig.logged(warning));
    QVERIFY(!rig.logged(QStringLiteral("выполнен.")));
    QTRY_COMPARE(unit->state(), int(StepperUnit::Idle)); // once the board has taken the stop
    QVERIFY(!operation->operationTimer()->isActive());
}

void TestZeroOperations::refusedParkingFails()
{
    Rig rig;
    UnitConfig *config = rig.config->unitConfig(QStringLiteral("loadFrame"));
    config->reducer.maxSpeed = 60;
    config->reducer.stepDistance = Length::fromMicrometers(0.0); // the drive refuses an infinite step rate
    std::unique_ptr<ParkLoadingOperation> operation(ParkLoadingOperation::forLoadFrame(rig.pv.get(), &rig.logger));
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);

    // The move is given once the board has taken the regulator's release.
    operation->start();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<OperationResult>().type(), 2);
    QVERIFY(!operation->operationTimer()->isActive());
    QVERIFY(rig.logged(QStringLiteral("Команда перевода силовой рамы в исходное положение не отправлена контроллеру.")));
    QCOMPARE(rig.units().loadFrame->state(), int(StepperUnit::Idle));
}

void TestZeroOperations::withoutInstrumentTheOperationsFail()
{
    QJsonObject json;
    Logger logger(&json);
    Specimen specimen;
    ProcessVariables pv(nullptr, &specimen, &json);
    const QList<AbstractOperation *> operations{
        LoadingForceZeroOperation::forLoadFrame(&pv, &logger, this),
        DeformZeroOperation::forShearDevice(&pv, &logger, this),
        new VolumeDeformZeroOperation(&pv, &logger, this),
        LoadingForceResetOperation::forLoadFrame(&pv, &logger, this),
        ParkLoadingOperation::forLoadFrame(&pv, &logger, this),
    };
    for (AbstractOperation *operation : operations) {
        QSignalSpy finished(operation, &AbstractOperation::finished);
        operation->start();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).value<OperationResult>().type(), 2);
        delete operation;
    }
}

void TestZeroOperations::resultSavingPassesDataOn_data()
{
    QTest::addColumn<bool>("specimenChange");
    QTest::addColumn<int>("chamberType"); // 1: volumeter + specimen; 3: unknown, no volume

    QTest::newRow("diameter and height") << true << 1;
    QTest::newRow("height only") << false << 1;
    QTest::newRow("no valid volume: specimen unchanged") << true << 3;
}

void TestZeroOperations::resultSavingPassesDataOn()
{
    QFETCH(bool, specimenChange);
    QFETCH(int, chamberType);
    const bool valid = chamberType != 3;

    Rig rig;
    SettingsManager::instance().setSpecimenChange(specimenChange);
    rig.config->chamber.triaxialChamberType = chamberType;
    // The cell volumeter's piston 2 mm in: 50 mm bore, no deformation.
    rig.board.setRegisters(1, RegDeform, floatWords(0.0f));
    rig.board.setRegisters(1, RegCellPiston, intWords(2000));
    rig.units().loadFrame->subscribeSensors(true);
    rig.units().cellVolumeter->subscribeSensors(true);
    rig.units().cellVolumeter->subscribeStepper(true);
    const double dVmm3 = Pi * 50.0 * 50.0 / 4.0 * 2.0;
    if (valid)
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(rig.pv->cellVolume().toCubicMillimeters() - dVmm3) < 1e-6, 15000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(rig.units().cellVolumeter->position().toMillimeters() == 2.0, 15000);

    SaveResultOperation operation(rig.pv.get(), &rig.logger);
    const QVariantHash data{{QStringLiteral("force"), 12.5}, {QStringLiteral("step"), 3}};
    operation.setPreviousData(data);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QCOMPARE(finished.count(), 1); // from inside begin()
    const OperationResult result = finished.first().at(0).value<OperationResult>();
    QCOMPARE(result.type(), 0);
    QCOMPARE(result.data(), data);

    if (!valid) {
        QVERIFY(!rig.pv->cellVolume().isValid());
        QCOMPARE(rig.specimen.height().toMillimeters(), 76.0);
        QCOMPARE(rig.specimen.diameter().toMillimeters(), 38.0);
        QVERIFY(rig.logged(QStringLiteral("Объемная деформация образца: nan см3")));
        QVERIFY(!rig.logged(QStringLiteral("Осевая деформация")));
        SettingsManager::instance().setSpecimenChange(true);
        return;
    }
    const double volume = Pi * 38.0 * 38.0 / 4.0 * 76.0;
    const double ratio = (volume - dVmm3) / volume;
    const double expectedHeight = 76.0 * std::cbrt(ratio);
    const double expectedDiameter = specimenChange ? 38.0 * std::cbrt(ratio) : 38.0;
    QVERIFY(std::fabs(rig.specimen.height().toMillimeters() - expectedHeight) < 1e-6);
    QVERIFY(std::fabs(rig.specimen.diameter().toMillimeters() - expectedDiameter) < 1e-6);
    QVERIFY(rig.logged(QStringLiteral("Объемная деформация образца: %1 см3").arg(dVmm3 / 1000.0, 0, 'f', 2)));
    QVERIFY(rig.logged(QStringLiteral("Осевая деформация образца: %1 мм").arg(76.0 - expectedHeight, 0, 'f', 3)));
    SettingsManager::instance().setSpecimenChange(true);
}


void TestZeroOperations::operatorMessagesInTheProgramLog_data()
{
    QTest::addColumn<int>("maxSpeed"); // -1: the result saving instead of the parking
    QTest::addColumn<QString>("line"); // %1: the instrument; *: any text

    QTest::newRow("parking: information")
        << 60 << QStringLiteral("%1 ParkLoadingOperation.cpp:* begin() Перевод силовой рамы в исходное положение...");
    QTest::newRow("parking: warning")
        << 0 << QStringLiteral("%1 ParkLoadingOperation.cpp:* begin() Не задана максимальная скорость привода: парковка не выполняется");
    QTest::newRow("result saving")
        << -1 << QStringLiteral("%1 SaveResultOperation.cpp:* saveResult() Объемная деформация образца: * см3");
}

void TestZeroOperations::operatorMessagesInTheProgramLog()
{
    QFETCH(int, maxSpeed);
    QFETCH(QString, line);

    Rig rig;
    MessageRecorder programLog;
    std::unique_ptr<AbstractOperation> operation;
    if (maxSpeed >= 0) {
        rig.config->unitConfig(QStringLiteral("loadFrame"))->reducer.maxSpeed = maxSpeed;
        operation.reset(ParkLoadingOperation::forLoadFrame(rig.pv.get(), &rig.logger));
    } else {
        operation.reset(new SaveResultOperation(rig.pv.get(), &rig.logger));
    }
    operation->start();
    QTest::qWait(50);
    operation->stop();

    // The message table and the program log carry the same text; the log line
    // begins as every diagnostic line does, with the instrument and the place.
    QVERIFY(!rig.pv->instrumentName().isEmpty());
    const QString pattern = line.arg(rig.pv->instrumentName());
    const QString text = pattern.mid(pattern.indexOf(QLatin1String("() ")) + 3);
    QVERIFY(rig.logged(text.section(QLatin1Char('*'), 0, 0)));
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(pattern).replace(QLatin1String("\\*"), QLatin1String(".*"))));
    QVERIFY2(!programLog.messages().filter(expected).isEmpty(), qPrintable(programLog.messages().join('\n')));
}

QTEST_GUILESS_MAIN(TestZeroOperations)
#include "tst_zerooperations.moc"
