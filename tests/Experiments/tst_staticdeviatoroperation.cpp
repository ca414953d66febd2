// The stepped static deviator loading on the load frame of an instrument on a
// scripted board: the drainage switch of an anisotropic state (the threshold,
// the saturation pressure of the set-up, the option, a refused command), the
// maximum deformation on the vertical quantities and the points a scan
// stores. Scans are driven by invoking the scan handler after the board's
// readings have arrived.

#include "Controller.h"
#include "ControllerProtocol.h"
#include "ExperimentData.h"
#include "IncrementalTimer.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "MaxPressureModel.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "StaticDeviatorOperation.h"
#include "StepCells.h"
#include "Volumeter.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;

namespace {

const QString DrainageMessage = QStringLiteral("Достигнуто давление анизотропии, дренирование включено");

const QStringList DeviatorSeries = {"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                                    "CellPressure",     "PorePressure",   "CellVolume",
                                    "PoreVolume"};
const QStringList AllSensorSeries = {"ShearPressure", "ShearDeform", "PorePressureAux"};

struct DeviatorRun
{
    explicit DeviatorRun(bool poreSeries = true)
    {
        QStringList series = DeviatorSeries + AllSensorSeries;
        if (!poreSeries)
            series.removeAll("PorePressure");
        rig.logger.addCurves(series);
        operation.reset(new StaticDeviatorOperation(rig.pv.get(), &rig.logger));
        SteppedLoadingStep step;
        step.loadUnit = SteppedLoadingModel::ForceLoad;
        step.force = Force::fromNewtons(300.0);
        step.criterion = StepCells::Manual;
        operation->model()->addStep(step);
        frame = rig.units().loadFrame;
        pore = rig.units().poreVolumeter;
    }

    void start()
    {
        operation->start();
        QVERIFY(operation->isRunning());
        const_cast<QTimer *>(operation->nextStepTimer())->stop();
        operation->nextStep();
        holdScans();
        rig.takeCommands();
    }

    // The test scans by hand: the step's own scan timer, which the step's
    // start and every stored scan start again, is stopped so that it cannot
    // scan (and switch the drainage or count a deformation) in between.
    void holdScans() { const_cast<IncrementalTimer *>(operation->scanTimer())->stop(); }

    // One scan with the frame at this vertical pressure; the scan handler
    // stores the pore pressure read before it.
    void scanAt(double kilopascals)
    {
        const double area = rig.specimen.area().value();
        QVERIFY(rig.readForce(frame, kilopascals * 1000.0 * area));
        QVERIFY(QMetaObject::invokeMethod(operation.get(), "onScanTimeout"));
        holdScans();
    }

    // The pressure targets (Pa) the pore volumeter received since the last call.
    QList<double> poreTargets()
    {
        const int index = pore->controller()->functionIndex();
        QList<double> targets;
        for (const SentCommand &command : rig.takeCommands()) {
            if (command.code() == ControllerCommand::ControllerSet && command.index() == index)
                targets << command.floatValue();
        }
        return targets;
    }

    int messages(const QString &text) const
    {
        int count = 0;
        for (const QString &message : rig.messages())
            count += message.contains(text) ? 1 : 0;
        return count;
    }

    OperationRig rig;
    std::unique_ptr<StaticDeviatorOperation> operation;
    LoadFrame *frame = nullptr;
    Volumeter *pore = nullptr;
};

} // namespace

class TestStaticDeviatorOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Measurements::registerMetaTypes();
        StepCells::registerMetaTypes();
    }

    void drainageSwitch_data();
    void drainageSwitch();
    void equalPressureDoesNotSwitch();
    void refusedCommandIsRetried();
    void saturationPressure_data();
    void saturationPressure();
    void readAllSensors_data();
    void readAllSensors();
    void maximumVerticalDeformation();
    void models();
};

void TestStaticDeviatorOperation::drainageSwitch_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("poreStored"); // the series holds the pore pressure of 120 kPa
    QTest::addColumn<QList<double>>("pressures");
    QTest::addColumn<int>("switchScan"); // -1: never

    // u_sat 100, Δσ 150, last pore 120: the threshold is 170 kPa.
    QTest::newRow("above on the third scan, once") << true << true << QList<double>{169.5, 168.0, 170.5, 175.0, 180.0} << 2;
    QTest::newRow("below throughout") << true << true << QList<double>{160.0, 169.5} << -1;
    QTest::newRow("option off") << false << true << QList<double>{175.0, 200.0} << -1;
    QTest::newRow("no pore pressure stored") << true << false << QList<double>{175.0, 200.0} << -1;
}

void TestStaticDeviatorOperation::drainageSwitch()
{
    QFETCH(bool, enabled);
    QFETCH(bool, poreStored);
    QFETCH(QList<double>, pressures);
    QFETCH(int, switchScan);

    DeviatorRun run(poreStored);
    run.rig.json = QJsonObject{{"experiment", QJsonObject{{"VFS_porePressure_kPa", 100}}}};
    run.operation->drainageSwitching.enabled = enabled;
    QVERIFY(run.rig.readPressure(run.pore, 120000.0));
    run.start();

    for (int scan = 0; scan < pressures.size(); ++scan) {
        run.scanAt(pressures.at(scan));
        const QList<double> targets = run.poreTargets();
        const bool switched = scan == switchScan;
        QCOMPARE(run.messages(DrainageMessage), switchScan >= 0 && scan >= switchScan ? 1 : 0);
        QCOMPARE(targets.size(), switched ? 1 : 0);
        if (switched)
            QVERIFY(qAbs(targets.first() - 120000.0) <= 5000.0); // the regulator's band past the target
        QCOMPARE(run.operation->drainageSwitching.done, switchScan >= 0 && scan >= switchScan);
    }
    if (switchScan >= 0)
        QVERIFY(run.rig.logged("Поровое давление = 120кПа"));
    run.operation->stop();
}

// The switch needs a pressure strictly above the threshold (here Δσ 0 and no
// saturation pressure: the threshold is the last pore pressure itself).
void TestStaticDeviatorOperation::equalPressureDoesNotSwitch()
{
    DeviatorRun run(false);
    run.operation->drainageSwitching.enabled = true;
    run.operation->maxPressureModel()->setValue(0.0);
    QVERIFY(run.rig.readPressure(run.pore, 120000.0));
    run.start();
    run.scanAt(170.0);
    const double sigma = run.rig.pv->verticalPressure().toKilopascals();
    run.rig.logger.addCurves({"PorePressure"});
    run.rig.logger.addPoint("PorePressure", sigma, QDateTime::currentDateTime());
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "scanTimeout"));
    QVERIFY(!run.operation->drainageSwitching.done);
    QVERIFY(run.poreTargets().isEmpty());
    run.operation->stop();
}

// A refused command is not reported as done: no message, the flag stays
// clear, and the next scan tries again.
void TestStaticDeviatorOperation::refusedCommandIsRetried()
{
    DeviatorRun run;
    run.rig.json = QJsonObject{{"experiment", QJsonObject{{"VFS_porePressure_kPa", 100}}}};
    run.operation->drainageSwitching.enabled = true;
    QVERIFY(run.rig.readPressure(run.pore, -20000.0)); // a negative target is refused
    run.start();
    run.rig.logger.addPoint("PorePressure", 120.0, QDateTime::currentDateTime());
    QVERIFY(run.rig.readForce(run.frame, 190.0 * 1000.0 * run.rig.specimen.area().value()));
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "scanTimeout"));
    QVERIFY(!run.operation->drainageSwitching.done);
    QCOMPARE(run.messages(DrainageMessage), 0);
    QVERIFY(run.poreTargets().isEmpty());

    QVERIFY(run.rig.readPressure(run.pore, 110000.0));
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "scanTimeout"));
    QVERIFY(run.operation->drainageSwitching.done);
    QCOMPARE(run.messages(DrainageMessage), 1);
    QCOMPARE(run.poreTargets().size(), 1);
    run.operation->stop();
}

void TestStaticDeviatorOperation::saturationPressure_data()
{
    QTest::addColumn<QJsonObject>("experiment");
    QTest::addColumn<double>("kilopascals");
    QTest::newRow("VFS only") << QJsonObject{{"VFS_porePressure_kPa", 100}} << 100.0;
    QTest::newRow("VPD beside VFS wins")
        << QJsonObject{{"VFS_porePressure_kPa", 100}, {"VPD_porePressure_kPa", 90}} << 90.0;
    QTest::newRow("neither") << QJsonObject{} << 0.0;
}

void TestStaticDeviatorOperation::saturationPressure()
{
    QFETCH(QJsonObject, experiment);
    QFETCH(double, kilopascals);
    DeviatorRun run;
    run.rig.json = QJsonObject{{"experiment", experiment}};
    QCOMPARE(run.operation->saturationPorePressureKpa(), kilopascals);
    if (kilopascals != 90.0)
        return;
    // The threshold becomes 150 + 120 − 90 = 180 kPa.
    run.operation->drainageSwitching.enabled = true;
    QVERIFY(run.rig.readPressure(run.pore, 120000.0));
    run.start();
    run.scanAt(179.0);
    QVERIFY(!run.operation->drainageSwitching.done);
    run.scanAt(181.0);
    QVERIFY(run.operation->drainageSwitching.done);
    run.operation->stop();
}

void TestStaticDeviatorOperation::readAllSensors_data()
{
    QTest::addColumn<bool>("readAll");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

void TestStaticDeviatorOperation::readAllSensors()
{
    QFETCH(bool, readAll);
    DeviatorRun run;
    run.operation->setReadAllSensorsState(readAll);
    run.start();
    run.scanAt(50.0);
    for (const QString &series : DeviatorSeries)
        QVERIFY2(run.rig.logger.curve(series)->size() >= 1, qPrintable(series));
    for (const QString &series : AllSensorSeries)
        QCOMPARE(run.rig.logger.curve(series)->size() >= 1, readAll);
    run.operation->stop();
}

void TestStaticDeviatorOperation::maximumVerticalDeformation()
{
    DeviatorRun run;
    MaxDeformModel *limit = run.operation->maxDeformModel();
    QVERIFY(limit->setData(limit->index(0, MaxDeformModel::ValueColumn), StepCells::weighted(0, 5.0)));
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.start();
    for (int scan = 0; scan < 2; ++scan) {
        QVERIFY(run.rig.readDeform(run.frame, 5200.0));
        QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanTimeout"));
        run.holdScans();
    }
    QCOMPARE(finished.count(), 1);
    QVERIFY(run.rig.logged("Достигнута максимальная деформация"));
}

void TestStaticDeviatorOperation::models()
{
    DeviatorRun run;
    MaxPressureModel *pressure = run.operation->maxPressureModel();
    QVERIFY(pressure);
    QCOMPARE(pressure->index(0, 0).data().toString(),
             QString("Дополнительное вертикальное эффективное напряжение анизотропного состояния"));
    double value = 0.0;
    QVERIFY(StepCells::readNumber(pressure->index(0, 1).data(), &value));
    QCOMPARE(value, 150.0);
}

QTEST_GUILESS_MAIN(TestStaticDeviatorOperation)
#include "tst_staticdeviatoroperation.moc"
