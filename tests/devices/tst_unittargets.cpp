// Pressure and force targets of the volumeters and load frames, their bands,
// tolerances and maximum checks, the piston volume, the deformation zero, the
// overload stop and the auxiliary pressure, on an instrument whose board sits
// on a pseudo-terminal.

#include "AuxDevices.h"
#include "Controller.h"
#include "LoadFrame.h"
#include "Sensor.h"
#include "Stepper.h"
#include "UnitRig.h"
#include "Volumeter.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using Measurements::Force;
using Measurements::Length;
using Measurements::Pressure;
using namespace ControllerCommand;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// The regulator target of the first ControllerSet among the commands.
double controllerTarget(const QList<SentCommand> &sent)
{
    for (const SentCommand &command : sent) {
        if (command.code() == ControllerSet)
            return command.floatValue();
    }
    return NaN;
}

// Makes the board report a reading and lets the sensor read it once.
void readOnce(UnitRig &rig, Sensor *sensor, float value)
{
    rig.reportFloat(sensor->functionIndex(), value);
    sensor->subscribe(1, true);
    QTRY_COMPARE(sensor->value(), double(value));
    sensor->subscribe(1, false);
    rig.takeSent();
}

} // namespace

class TestUnitTargets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void pressureTarget_data();
    void pressureTarget();
    void forceTarget_data();
    void forceTarget();
    void forceAboveMaximumIsLogged();
    void targetReached_data();
    void targetReached();
    void holdForce();
    void holdPressure();
    void stepSetAgainKeepsItsAim_data();
    void stepSetAgainKeepsItsAim();
    void pistonVolume_data();
    void pistonVolume();
    void deformZero();
    void forceAndPressureZero();
    void overloadStopsAndReportsOnce();
    void overloadLeavesADriveUpRunning();
};

void TestUnitTargets::pressureTarget_data()
{
    QTest::addColumn<double>("currentKpa");
    QTest::addColumn<double>("targetKpa");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("commandedKpa");

    // The regulator is aimed the band (2.3 kPa) past the asked pressure in
    // the direction of travel, never below zero nor above the unit's maximum.
    QTest::newRow("rising") << 100.0 << 200.0 << true << 202.3;
    QTest::newRow("falling") << 300.0 << 200.0 << true << 197.7;
    QTest::newRow("at the target") << 200.0 << 200.0 << true << 197.7;
    QTest::newRow("current pressure unknown") << NaN << 200.0 << true << 197.7;
    QTest::newRow("exactly the maximum") << 0.0 << 2800.0 << true << 2800.0;
    QTest::newRow("zero") << 50.0 << 0.0 << true << 0.0;
    QTest::newRow("above the maximum") << 0.0 << 2800.001 << false << NaN;
    QTest::newRow("NaN target") << 100.0 << NaN << false << NaN;
    QTest::newRow("negative target") << 100.0 << -10.0 << false << NaN;
}

void TestUnitTargets::pressureTarget()
{
    QFETCH(double, currentKpa);
    QFETCH(double, targetKpa);
    QFETCH(bool, accepted);
    QFETCH(double, commandedKpa);
    UnitRig rig;
    Volumeter *unit = rig.units().cellVolumeter;
    emit unit->sensor(0)->valueChanged(currentKpa * 1000.0);

    MessageRecorder log;
    QCOMPARE(unit->setPressure(Pressure::fromKilopascals(targetKpa)), accepted);
    const QList<SentCommand> sent = rig.takeSent();
    if (!accepted) {
        QVERIFY(sent.isEmpty());
        QCOMPARE(unit->state(), int(StepperUnit::Idle));
        // Only a target that is no valid pressure is logged.
        QCOMPARE(log.count(QStringLiteral("is not a valid target")), std::isnan(targetKpa) || targetKpa < 0 ? 1 : 0);
        return;
    }
    QCOMPARE(unit->state(), int(StepperUnit::Setting));
    QCOMPARE(sent.at(0).index(), 12); // CtrlVol1, the cell pressure regulator
    QVERIFY2(std::abs(controllerTarget(sent) - commandedKpa * 1000.0) < 0.01,
             qPrintable(QString::number(controllerTarget(sent))));
}

void TestUnitTargets::forceTarget_data()
{
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("target");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("commanded");

    QTest::newRow("rising") << 10.0 << 500.0 << true << 504.0;
    QTest::newRow("falling") << 800.0 << 500.0 << true << 496.0;
    QTest::newRow("at the target") << 500.0 << 500.0 << true << 496.0;
    QTest::newRow("exactly the maximum") << 0.0 << 9500.0 << true << 9500.0;
    QTest::newRow("above the maximum") << 0.0 << 9600.0 << false << NaN;
    QTest::newRow("NaN target") << 10.0 << NaN << false << NaN;
    QTest::newRow("negative target") << 10.0 << -1.0 << false << NaN;
}

void TestUnitTargets::forceTarget()
{
    QFETCH(double, current);
    QFETCH(double, target);
    QFETCH(bool, accepted);
    QFETCH(double, commanded);
    UnitRig rig;
    LoadFrame *unit = rig.units().loadFrame;
    emit unit->sensor(0)->valueChanged(current);

    QCOMPARE(unit->setForce(Force::fromNewtons(target)), accepted);
    const QList<SentCommand> sent = rig.takeSent();
    if (!accepted) {
        QVERIFY(sent.isEmpty());
        QCOMPARE(unit->state(), int(StepperUnit::Idle));
        return;
    }
    QCOMPARE(unit->state(), int(StepperUnit::Setting));
    QCOMPARE(sent.at(0).index(), 13); // CtrlLoad0
    QCOMPARE(controllerTarget(sent), commanded);
}

void TestUnitTargets::forceAboveMaximumIsLogged()
{
    UnitRig rig;
    LoadFrame *unit = rig.units().loadFrame;
    MessageRecorder log;
    QVERIFY(!unit->setForce(Force::fromNewtons(9600.0)));
    QCOMPARE(log.count(QStringLiteral("stop experiment: targetForce(9600) > maxForce(9500)")), 1);
    QVERIFY(log.messages().join(QLatin1Char('\n')).contains(QStringLiteral("bool LoadFrame::setForce(Measurements::Force)")));
    // The signature, then the text.
    QVERIFY(log.messages().contains(
        QStringLiteral("bool LoadFrame::setForce(Measurements::Force) stop experiment: targetForce(9600) > maxForce(9500)\n")));

    log.clear();
    QVERIFY(!unit->setForce(Force::fromNewtons(NaN)));
    QCOMPARE(log.count(QStringLiteral("refused: targetForce(nan) is not a valid target")), 1);
    QVERIFY(rig.takeSent().isEmpty());
}

void TestUnitTargets::targetReached_data()
{
    QTest::addColumn<bool>("volumeter");
    QTest::addColumn<double>("current"); // Pa or N
    QTest::addColumn<double>("target");
    QTest::addColumn<bool>("reached");

    QTest::newRow("100 kPa at 103 kPa") << true << 103000.0 << 100000.0 << true;
    QTest::newRow("100 kPa at 97 kPa") << true << 97000.0 << 100000.0 << true;
    QTest::newRow("100 kPa at 103.001 kPa") << true << 103001.0 << 100000.0 << false;
    QTest::newRow("pressure unknown") << true << NaN << 100000.0 << false;
    QTest::newRow("NaN pressure target") << true << 100000.0 << NaN << false;
    QTest::newRow("100 N at 97 N") << false << 97.0 << 100.0 << true;
    QTest::newRow("100 N at 103 N") << false << 103.0 << 100.0 << true;
    QTest::newRow("100 N at 96.9 N") << false << 96.9 << 100.0 << false;
    QTest::newRow("force unknown") << false << NaN << 100.0 << false;
}

void TestUnitTargets::targetReached()
{
    QFETCH(bool, volumeter);
    QFETCH(double, current);
    QFETCH(double, target);
    QFETCH(bool, reached);
    UnitRig rig;
    StepperUnit *unit = volumeter ? static_cast<StepperUnit *>(rig.units().poreVolumeter)
                                  : static_cast<StepperUnit *>(rig.units().shearDevice);
    emit unit->sensor(0)->valueChanged(current);
    QCOMPARE(unit->isTargetReached(target), reached);
}

void TestUnitTargets::holdForce()
{
    UnitRig rig;
    LoadFrame *unit = rig.units().loadFrame;
    emit unit->sensor(0)->valueChanged(300.0);

    // Idle and never set: the regulator holds the present force itself, not
    // a target below it.
    QVERIFY(unit->holdForce());
    QCOMPARE(controllerTarget(rig.takeSent()), 300.0);
    emit unit->controller()->statusChanged(1);
    QCOMPARE(unit->state(), int(StepperUnit::Locked));

    // Locked on a valid force: nothing to send.
    QVERIFY(unit->holdForce());
    QVERIFY(rig.takeSent().isEmpty());

    // An unknown force cannot be held.
    emit unit->sensor(0)->valueChanged(NaN);
    QVERIFY(!unit->holdForce());
    QVERIFY(rig.takeSent().isEmpty());
}

void TestUnitTargets::holdPressure()
{
    UnitRig rig;
    Volumeter *unit = rig.units().poreVolumeter;
    emit unit->sensor(0)->valueChanged(150000.0);
    QVERIFY(unit->holdPressure());
    const QList<SentCommand> sent = rig.takeSent();
    QCOMPARE(sent.at(0).index(), 11); // CtrlVol0, the pore pressure regulator
    QCOMPARE(controllerTarget(sent), 150000.0); // the pressure it has, exactly

    QVERIFY(unit->releasePressure());
    QCOMPARE(unit->state(), int(StepperUnit::Unsetting));
    QCOMPARE(controllerTarget(rig.takeSent()), 0.0);

    // A line open to the air reading a little below zero (the converter's
    // noise, within the regulator's band) is held at zero; a reading
    // further below is no pressure to hold.
    UnitRig air;
    Volumeter *open = air.units().poreVolumeter;
    emit open->sensor(0)->valueChanged(-2000.0);
    QVERIFY(open->holdPressure());
    QCOMPARE(controllerTarget(air.takeSent()), 0.0);
    UnitRig below;
    Volumeter *wrong = below.units().poreVolumeter;
    emit wrong->sensor(0)->valueChanged(-5000.0);
    QVERIFY(!wrong->holdPressure());
    QVERIFY(below.takeSent().isEmpty());
}

// A step set again (held, re-applied after a reconnection, resumed by a new
// program that was told the side) gives the board the target its first
// setting gave, although the reading now lies past the target.
void TestUnitTargets::stepSetAgainKeepsItsAim_data()
{
    QTest::addColumn<bool>("volumeter");
    QTest::addColumn<double>("before"); // the reading before the first setting, Pa or N
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("held");   // the reading the regulator then holds
    QTest::addColumn<double>("aimed");  // what the first setting sent
    QTest::addColumn<QString>("again");

    const QStringList agains{QStringLiteral("set"), QStringLiteral("hold"), QStringLiteral("resumed")};
    for (const QString &again : agains) {
        QTest::addRow("frame loaded, %s", qPrintable(again)) << false << 10.0 << 100.0 << 104.0 << 104.0 << again;
        QTest::addRow("frame unloaded, %s", qPrintable(again)) << false << 300.0 << 100.0 << 97.0 << 96.0 << again;
        QTest::addRow("volumeter raised, %s", qPrintable(again))
            << true << 100000.0 << 200000.0 << 202000.0 << 202300.0 << again;
        QTest::addRow("volumeter lowered, %s", qPrintable(again))
            << true << 300000.0 << 200000.0 << 197800.0 << 197700.0 << again;
    }
}

void TestUnitTargets::stepSetAgainKeepsItsAim()
{
    QFETCH(bool, volumeter);
    QFETCH(double, before);
    QFETCH(double, target);
    QFETCH(double, held);
    QFETCH(double, aimed);
    QFETCH(QString, again);
    auto set = [volumeter, target](StepperUnit *unit) {
        return volumeter ? static_cast<Volumeter *>(unit)->setPressure(Pressure::fromPascals(target))
                         : static_cast<LoadFrame *>(unit)->setForce(Force::fromNewtons(target));
    };
    auto hold = [volumeter](StepperUnit *unit) {
        return volumeter ? static_cast<Volumeter *>(unit)->holdPressure()
                         : static_cast<LoadFrame *>(unit)->holdForce();
    };
    UnitRig rig;
    StepperUnit *first = volumeter ? static_cast<StepperUnit *>(rig.units().cellVolumeter)
                                   : static_cast<StepperUnit *>(rig.units().loadFrame);
    emit first->sensor(0)->valueChanged(before);
    QVERIFY(set(first));
    QVERIFY(std::abs(controllerTarget(rig.takeSent()) - aimed) < 0.01);
    QCOMPARE(first->aimSide(), int(aimed > target ? StepperUnit::AimAbove : StepperUnit::AimBelow));
    emit first->sensor(0)->valueChanged(held);

    StepperUnit *unit = first;
    UnitRig fresh;
    if (again == QLatin1String("resumed")) {
        // A new program: a unit that knows nothing but the recorded side.
        unit = volumeter ? static_cast<StepperUnit *>(fresh.units().cellVolumeter)
                         : static_cast<StepperUnit *>(fresh.units().loadFrame);
        emit unit->sensor(0)->valueChanged(held);
        unit->restoreAimSide(first->aimSide());
        QVERIFY(fresh.takeSent().isEmpty());
    } else {
        QVERIFY(first->unlock()); // a regulator no longer locked on it
    }
    rig.takeSent();
    QVERIFY(again == QLatin1String("hold") ? hold(unit) : set(unit));
    const double sent = controllerTarget(again == QLatin1String("resumed") ? fresh.takeSent() : rig.takeSent());
    QVERIFY2(std::abs(sent - aimed) < 0.01, qPrintable(QString::number(sent, 'g', 10)));
}

void TestUnitTargets::pistonVolume_data()
{
    QTest::addColumn<double>("stepUm");
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("volumeMm3");
    QTest::newRow("1 mm") << 1.0 << 1000 << 625.0 * Measurements::Pi;
    QTest::newRow("-2 mm") << 0.5 << -4000 << -1250.0 * Measurements::Pi;
    QTest::newRow("0") << 1.0 << 0 << 0.0;
}

void TestUnitTargets::pistonVolume()
{
    QFETCH(double, stepUm);
    QFETCH(int, steps);
    QFETCH(double, volumeMm3);
    UnitRig rig([&](InstrumentConfig *config) {
        config->unitConfig(QStringLiteral("cellVolumeter"))->reducer.stepDistance = Length::fromMicrometers(stepUm);
    });
    Volumeter *unit = rig.units().cellVolumeter;
    QSignalSpy volumes(unit, &Volumeter::volumeChanged);
    emit unit->stepper()->positionChanged(steps);
    QCOMPARE(volumes.count(), 1);
    QVERIFY2(std::abs(unit->volume().toCubicMillimeters() - volumeMm3) < 1e-6,
             qPrintable(QString::number(unit->volume().toCubicMillimeters())));
}

void TestUnitTargets::deformZero()
{
    UnitRig rig;
    LoadFrame *unit = rig.units().shearDevice;
    readOnce(rig, unit->sensor(1), 1500.0f); // µm
    QSignalSpy deforms(unit, &LoadFrame::deformChanged);
    QSignalSpy updates(unit, &LoadFrame::needUpdateVolume);
    QCOMPARE(unit->deform().toMillimeters(), 1.5);

    QVERIFY(unit->setDeformZero());
    QCOMPARE(unit->deformOffset().toMillimeters(), 1.5);
    QCOMPARE(unit->deform().toMillimeters(), 0.0);
    QCOMPARE(deforms.count(), 1);
    QCOMPARE(updates.count(), 1);
    const QList<SentCommand> sent = rig.takeSent();
    QCOMPARE(UnitRig::codes(sent), (QList<int>{SensorNull}));
    QCOMPARE(sent.at(0).index(), 9); // SensDeform0

    QVERIFY(unit->resetDeformZero());
    QCOMPARE(UnitRig::codes(rig.takeSent()), (QList<int>{SensorReset}));
}

void TestUnitTargets::forceAndPressureZero()
{
    UnitRig rig;
    const InstrumentUnits units = rig.units();
    readOnce(rig, units.loadFrame->sensor(0), 42.0f);
    readOnce(rig, units.cellVolumeter->sensor(0), 5000.0f);
    readOnce(rig, units.auxDevices->sensor(0), 7000.0f);
    QCOMPARE(units.auxDevices->pressure().toPascals(), 7000.0);

    QVERIFY(units.loadFrame->setForceZero());
    QVERIFY(units.cellVolumeter->setPressureZero());
    QVERIFY(units.auxDevices->setPressureZero());
    QCOMPARE(units.loadFrame->force().toNewtons(), 0.0);
    QCOMPARE(units.cellVolumeter->pressure().toPascals(), 0.0);
    QCOMPARE(units.auxDevices->pressure().toPascals(), 0.0);
    QVERIFY(units.loadFrame->resetForceZero());
    QVERIFY(units.cellVolumeter->resetPressureZero());
    QVERIFY(units.auxDevices->resetPressureZero());

    const QList<SentCommand> sent = rig.takeSent();
    QList<QPair<int, int>> commands;
    for (const SentCommand &command : sent)
        commands << qMakePair(command.code(), command.index());
    QCOMPARE(commands, (QList<QPair<int, int>>{{SensorNull, 7}, {SensorNull, 5}, {SensorNull, 6},
                                                {SensorReset, 7}, {SensorReset, 5}, {SensorReset, 6}}));
}

void TestUnitTargets::overloadStopsAndReportsOnce()
{
    UnitRig rig([](InstrumentConfig *config) {
        config->pollPeriodPort = 30;
        config->unitConfig(QStringLiteral("loadFrame"))->reducer.stepDistance = Length::fromMicrometers(1.0);
    });
    LoadFrame *unit = rig.units().loadFrame;
    QSignalSpy unitErrors(unit, &SensorUnit::errorOccured);
    QSignalSpy instrumentErrors(rig.instrument.get(), &Instrument::errorOccured);
    QVERIFY(unit->moveDown(Measurements::Speed::fromMillimetersPerMinute(1.0)));
    rig.takeSent();

    // Two rising readings above 9500 N: the second stops the frame.
    rig.reportFloat(7, 9600.0f);
    unit->subscribeSensors(true);
    QTRY_COMPARE(unit->force().toNewtons(), 9600.0);
    QCOMPARE(unitErrors.count(), 0);
    rig.reportFloat(7, 9700.0f);
    QTRY_COMPARE(unitErrors.count(), 1);
    QCOMPARE(unitErrors.at(0).at(0).toInt(), int(SensorUnit::OverloadError));
    // At rest once the board has answered the release and the stop.
    QTRY_COMPARE(unit->state(), int(StepperUnit::Idle));
    QCOMPARE(instrumentErrors.count(), 1);
    QCOMPARE(instrumentErrors.at(0).at(0).toInt(), int(Instrument::MechanicalErrorType));
    QCOMPARE(rig.instrument->state(), int(Instrument::Failed));
    // The instrument's error handling keeps the force polled.
    QCOMPARE(unit->sensor(0)->subscriberCount(1), 1);

    // Polled on, the load that stands sends nothing more to a frame at rest.
    QTest::qWait(300);
    QList<int> commands = UnitRig::codes(rig.takeSent());
    commands.removeAll(SensorRead);
    QCOMPARE(commands, (QList<int>{ControllerLock, StepperStop}));

    // Driven down again, the frame is stopped again at the next rising
    // reading, without a second report.
    QVERIFY(unit->moveDown(Measurements::Speed::fromMillimetersPerMinute(1.0)));
    rig.reportFloat(7, 9800.0f);
    QTRY_COMPARE(unit->force().toNewtons(), 9800.0);
    QTRY_COMPARE(unit->state(), int(StepperUnit::Idle));
    unit->subscribeSensors(false);
    commands = UnitRig::codes(rig.takeSent());
    commands.removeAll(SensorRead);
    QVERIFY(commands.size() >= 3);
    QCOMPARE(commands.first(), int(StepperSpeed));
    for (int i = 1; i < commands.size(); ++i)
        QCOMPARE(commands.at(i), i % 2 ? int(ControllerLock) : int(StepperStop));
    QCOMPARE(unitErrors.count(), 1);
}

// A frame backing off a load above its maximum unloads the specimen: the
// watch reports the overload once, and neither releases nor stops the drive.
void TestUnitTargets::overloadLeavesADriveUpRunning()
{
    UnitRig rig([](InstrumentConfig *config) {
        config->pollPeriodPort = 30;
        config->unitConfig(QStringLiteral("loadFrame"))->reducer.stepDistance = Length::fromMicrometers(1.0);
    });
    LoadFrame *unit = rig.units().loadFrame;
    QSignalSpy unitErrors(unit, &SensorUnit::errorOccured);
    QVERIFY(unit->moveUp(Measurements::Speed::fromMillimetersPerMinute(1.0)));
    QTRY_COMPARE(unit->state(), int(StepperUnit::MovingUp));
    rig.takeSent();

    // Readings above 9500 N that do not fall (the first of a back-off).
    for (float newtons : {9600.0f, 9700.0f, 9800.0f}) {
        rig.reportFloat(7, newtons);
        unit->subscribeSensors(true);
        QTRY_COMPARE(unit->force().toNewtons(), double(newtons));
        unit->subscribeSensors(false);
    }
    QCOMPARE(unitErrors.count(), 1);
    QCOMPARE(unitErrors.at(0).at(0).toInt(), int(SensorUnit::OverloadError));
    QList<int> commands = UnitRig::codes(rig.takeSent());
    commands.removeAll(SensorRead);
    QVERIFY2(!commands.contains(ControllerLock) && !commands.contains(StepperStop),
             qPrintable(QString::number(commands.size())));
    QCOMPARE(unit->state(), int(StepperUnit::MovingUp));
}

QTEST_GUILESS_MAIN(TestUnitTargets)
#include "tst_unittargets.moc"
