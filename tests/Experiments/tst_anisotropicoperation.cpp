// The move to the anisotropic stress state on an instrument on a scripted
// board: the sanity texts, the raise to the frame's friction force, the
// drainage by test type, the end on the held force and the released frame.

#include "ConsolidationAnisotropicOperation.h"
#include "Controller.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "Specimen.h"
#include "Volumeter.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace Measurements;

namespace {

// A specimen of 0.001 m² (35.68 mm across).
const Length Diameter = Length::fromMillimeters(std::sqrt(4.0 * 1000.0 / M_PI));

void prepare(OperationRig &rig, double naturalKpa)
{
    rig.specimen.setDiameter(Diameter);
    rig.specimen.setNaturalPressure(Pressure::fromKilopascals(naturalKpa));
}

// The commands of one code to one function since the last call.
QList<SentCommand> commandsTo(OperationRig &rig, int code, int index)
{
    QList<SentCommand> result;
    for (const SentCommand &command : rig.takeCommands()) {
        if (command.code() == code && command.index() == index)
            result << command;
    }
    return result;
}

} // namespace

class TestAnisotropicOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void sanity_data();
    void sanity();
    void drainageByTestType_data();
    void drainageByTestType();
    void refusedTypesSayWhy_data();
    void refusedTypesSayWhy();
};

void TestAnisotropicOperation::sanity_data()
{
    QTest::addColumn<double>("pressureKpa"); // NaN: exactly the friction force over the area
    QTest::addColumn<double>("naturalKpa");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("messages");
    const QString low = QStringLiteral("Давление анизотропного состояния не может быть меньше 10 кПа!");
    const QString natural = QStringLiteral("Напряжение от собственного веса грунта не может быть равно 0 кПа!");
    const QString unconsolidated =
        QStringLiteral("Для неконсолидированного недренированного эксперимента анизотропное состояние не проводится!");
    const QString unset = QStringLiteral("Анизотропное состояние не задано для этого типа испытания");
    QTest::newRow("consolidated undrained") << 50.0 << 100.0 << 1 << QStringList();
    QTest::newRow("friction force exactly") << std::nan("") << 100.0 << 2 << QStringList();
    QTest::newRow("below the friction force shows the bound") << 4.0 << 100.0 << 1 << QStringList{low};
    QTest::newRow("no natural pressure") << 50.0 << 0.0 << 1 << QStringList{natural};
    QTest::newRow("unconsolidated") << 50.0 << 100.0 << 0 << QStringList{unconsolidated};
    QTest::newRow("drained deformation type") << 50.0 << 100.0 << 3 << QStringList{unset};
    QTest::newRow("type not set, all wrong") << 0.0 << 0.0 << -1 << QStringList{low, natural, unset};
}

void TestAnisotropicOperation::sanity()
{
    QFETCH(double, pressureKpa);
    QFETCH(double, naturalKpa);
    QFETCH(int, type);
    QFETCH(QStringList, messages);
    OperationRig rig;
    prepare(rig, naturalKpa);
    ConsolidationAnisotropicOperation operation(rig.pv.get(), &rig.logger);
    if (std::isnan(pressureKpa)) {
        // The friction force becomes exactly what the pressure gives over the area.
        const Pressure pressure = Pressure::fromKilopascals(12.5);
        rig.units().loadFrame->unitConfig()->friction = pressure.toForce(rig.specimen.area());
        operation.setAnisotropicPressure(pressure);
    } else {
        operation.setAnisotropicPressure(Pressure::fromKilopascals(pressureKpa));
    }
    if (type >= 0)
        operation.setExperimentType(type);
    const AbstractOperation::SanityCheckResult result = operation.checkSanity();
    QCOMPARE(result.messages, messages);
    QCOMPARE(result.error, !messages.isEmpty());
}

void TestAnisotropicOperation::drainageByTestType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("pressureKpa");
    QTest::addColumn<double>("expectedKpa");
    QTest::newRow("consolidated undrained holds, 0 kPa raised") << 1 << 0.0 << 10.0;
    QTest::newRow("consolidated drained releases") << 2 << 30.0 << 30.0;
}

// The pore volumeter holds (type 1) or lets go (type 2); the load frame holds
// the anisotropic pressure over the area, at least its friction force; its
// Locked report ends the run, and the frame is released at the end.
void TestAnisotropicOperation::drainageByTestType()
{
    QFETCH(int, type);
    QFETCH(double, pressureKpa);
    QFETCH(double, expectedKpa);
    OperationRig rig;
    prepare(rig, 100.0);
    LoadFrame *frame = rig.units().loadFrame;
    Volumeter *pore = rig.units().poreVolumeter;
    const int frameRegulator = frame->controller()->functionIndex();
    const int poreRegulator = pore->controller()->functionIndex();
    QVERIFY(rig.readPressure(pore, 40000.0));
    ConsolidationAnisotropicOperation operation(rig.pv.get(), &rig.logger);
    operation.setExperimentType(type);
    operation.setAnisotropicPressure(Pressure::fromKilopascals(pressureKpa));
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    rig.takeCommands();

    operation.start();
    QCOMPARE(finished.count(), 0);
    QVERIFY(rig.logged("Приведение образца в анизотропное состояние..."));
    QVERIFY2(rig.logged(QStringLiteral("Давление анизотропного состояния %1 кПа.").arg(expectedKpa)),
             qPrintable(rig.messages().join('\n')));
    QCOMPARE(operation.anisotropicPressure().toKilopascals(), expectedKpa);
    const QList<SentCommand> commands = rig.takeCommands();
    QList<double> poreTargets;
    QList<double> frameTargets;
    bool poreReleased = false;
    for (const SentCommand &command : commands) {
        if (command.code() == ControllerCommand::ControllerSet && command.index() == poreRegulator)
            poreTargets << command.floatValue();
        if (command.code() == ControllerCommand::ControllerSet && command.index() == frameRegulator)
            frameTargets << command.floatValue();
        if (command.code() == ControllerCommand::ControllerLock && command.index() == poreRegulator
            && command.intValue() == 0)
            poreReleased = true;
    }
    // Held at its present 40 kPa (aimed the volumeter's band past it), or released.
    QCOMPARE(poreTargets.size(), type == 1 ? 1 : 0);
    QCOMPARE(poreReleased, type == 2);
    if (type == 1)
        QVERIFY(pore->state() == StepperUnit::Setting || pore->state() == StepperUnit::Locked);
    else
        QCOMPARE(pore->state(), int(StepperUnit::Idle));
    QCOMPARE(frame->state(), int(StepperUnit::Setting));
    // The force over 0.001 m², aimed the frame's band past it.
    QCOMPARE(frameTargets.size(), 1);
    QVERIFY2(std::abs(frameTargets.first() - (expectedKpa + 4.0)) < 0.01, qPrintable(QString::number(frameTargets.first())));

    // The frame holds the force (it is released within the same report).
    rig.report(frameRegulator, 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.first().at(0).value<OperationResult>().type(), 0);
    QVERIFY(rig.logged("Приведение образца в анизотропное состояние завершено."));
    QCOMPARE(frame->state(), int(StepperUnit::Idle));
    bool frameReleased = false;
    for (const SentCommand &command : commandsTo(rig, ControllerCommand::ControllerLock, frameRegulator))
        frameReleased = frameReleased || command.intValue() == 0;
    QVERIFY(frameReleased);
}

void TestAnisotropicOperation::refusedTypesSayWhy_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("unconsolidated")
        << 0 << "Для неконсолидированного недренированного эксперимента анизотропное состояние не проводится!";
    QTest::newRow("drained deformation type") << 3 << "Анизотропное состояние не задано для этого типа испытания";
    QTest::newRow("not set") << -1 << "Анизотропное состояние не задано для этого типа испытания";
}

// A chained stage starts without the sanity check: a type without an
// anisotropic state fails the run with its reason in the log, and nothing moves.
void TestAnisotropicOperation::refusedTypesSayWhy()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    OperationRig rig;
    prepare(rig, 100.0);
    ConsolidationAnisotropicOperation operation(rig.pv.get(), &rig.logger);
    if (type >= 0)
        operation.setExperimentType(type);
    operation.setAnisotropicPressure(Pressure::fromKilopascals(50.0));
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    rig.takeCommands();
    operation.start();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).value<OperationResult>().type(), 2);
    QVERIFY(rig.logged(message));
    QVERIFY(!rig.logged("Приведение образца"));
    QVERIFY(rig.takeForceTargets(rig.units().loadFrame).isEmpty());
}

QTEST_GUILESS_MAIN(TestAnisotropicOperation)
#include "tst_anisotropicoperation.moc"
