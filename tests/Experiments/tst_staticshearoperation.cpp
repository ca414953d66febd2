// The stepped static shear on the shear carriage of an instrument on a scripted
// board: the whole-test maximum deformation in millimetres and per cent, a
// maximum in an unknown unit, the points a scan stores, and the end of the
// program in the two direct-shear experiments. Scans are driven by invoking
// the scan handler after the board's readings have arrived.

#include "AbstractShearExperiment.h"
#include "ExperimentData.h"
#include "IncrementalTimer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "OperationRig.h"
#include "StaticShearOperation.h"
#include "StepCells.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Measurements;

namespace {

const QStringList ShearSeries = {"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                                 "ShearPressure",    "ShearDeform",    "ShearDeformRelative"};

// A maximum the model cannot state: its value cell reads empty, or in a unit
// of its own.
class OddMaxDeformModel : public MaxDeformModel
{
public:
    explicit OddMaxDeformModel(const QVariant &cell) : m_cell(cell) {}

protected:
    QVariant valueCell() const override { return m_cell; }

private:
    QVariant m_cell;
};

class OddMaxShear : public StaticShearOperation
{
public:
    OddMaxShear(ProcessVariables *pv, Logger *logger, const QVariant &cell)
        : StaticShearOperation(pv, logger), m_model(cell)
    {
    }
    MaxDeformModel *maxDeformModel() const override { return &m_model; }

private:
    mutable OddMaxDeformModel m_model;
};

// A shear of one manual step with the series of a direct-shear experiment
// (which has no summary series).
struct ShearRun
{
    explicit ShearRun(const QVariant &oddMaximum = {})
    {
        rig.logger.addCurves(ShearSeries);
        if (oddMaximum.isValid())
            operation.reset(new OddMaxShear(rig.pv.get(), &rig.logger, oddMaximum));
        else
            operation.reset(new StaticShearOperation(rig.pv.get(), &rig.logger));
        SteppedLoadingStep step;
        step.loadUnit = SteppedLoadingModel::ForceLoad;
        step.force = Force::fromNewtons(50.0);
        step.criterion = StepCells::Manual;
        operation->model()->addStep(step);
        carriage = rig.units().shearDevice;
    }

    void start()
    {
        operation->start();
        QVERIFY(operation->isRunning());
        const_cast<QTimer *>(operation->nextStepTimer())->stop();
        operation->nextStep();
        QCOMPARE(operation->currentStep(), 0);
        // Only the test's own scans: the schedule's would count readings of
        // the last deformation while the next is on its way.
        holdSchedule();
        // A scan stores only once every polled value has been read.
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh(), 15000);
    }

    // One scan with the carriage at this shear deformation, on current readings.
    void scanAt(double millimetres)
    {
        QVERIFY(rig.readDeform(carriage, millimetres * 1000.0));
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh(), 15000);
        QVERIFY(QMetaObject::invokeMethod(operation.get(), "onScanTimeout"));
        holdSchedule();
    }
    void holdSchedule() { const_cast<IncrementalTimer *>(operation->scanTimer())->stop(); }

    OperationRig rig;
    std::unique_ptr<StaticShearOperation> operation;
    LoadFrame *carriage = nullptr;
};

} // namespace

class TestStaticShearOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Measurements::registerMetaTypes();
        StepCells::registerMetaTypes();
    }

    void maximumDeformation_data();
    void maximumDeformation();
    void unknownUnitTestsNothing_data();
    void unknownUnitTestsNothing();
    void scanStoresShearPoints();
    void lostConnectionStillTests();
    void endOfProgramByExperiment_data();
    void endOfProgramByExperiment();
};

void TestStaticShearOperation::maximumDeformation_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QList<double>>("deforms"); // mm, one a scan
    QTest::addColumn<int>("endingScan");        // -1: the run goes on

    QTest::newRow("over then under resets the count") << 0 << 5.0 << QList<double>{5.2, 4.9, 5.2} << -1;
    QTest::newRow("over twice ends") << 0 << 5.0 << QList<double>{4.0, 5.2, 5.2} << 2;
    QTest::newRow("equal does not count") << 0 << 5.0 << QList<double>{5.0, 5.0, 5.0} << -1;
    // 5.738 mm of a 38 mm diameter is 15.1 %, 5.662 mm is 14.9 %.
    QTest::newRow("per cent over holds") << 1 << 15.0 << QList<double>{5.738, 5.738} << 1;
    QTest::newRow("per cent under") << 1 << 15.0 << QList<double>{5.662, 5.662, 5.662} << -1;
}

void TestStaticShearOperation::maximumDeformation()
{
    QFETCH(int, unit);
    QFETCH(double, maximum);
    QFETCH(QList<double>, deforms);
    QFETCH(int, endingScan);

    ShearRun run;
    MaxDeformModel *limit = run.operation->maxDeformModel();
    QVERIFY(limit->setData(limit->index(0, MaxDeformModel::ValueColumn), StepCells::weighted(unit, maximum)));
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.start();

    for (int scan = 0; scan < deforms.size(); ++scan) {
        run.scanAt(deforms.at(scan));
        QCOMPARE(finished.count(), scan >= endingScan && endingScan >= 0 ? 1 : 0);
    }
    QCOMPARE(run.rig.logged("Достигнута максимальная деформация"), endingScan >= 0);
    if (endingScan >= 0) {
        QCOMPARE(finished.at(0).at(0).value<OperationResult>().type(), 0);
        QVERIFY(!run.operation->isRunning());
        QVERIFY(!run.operation->scanTimer()->isActive());
    } else {
        run.operation->stop();
    }
}

void TestStaticShearOperation::unknownUnitTestsNothing_data()
{
    QTest::addColumn<QVariant>("cell");
    QTest::newRow("empty cell") << QVariant(QString());
    QTest::newRow("unit 2") << StepCells::weighted(2, 0.0);
}

// Never read as unit 0 with 0 mm: any deformation would end the run at once.
void TestStaticShearOperation::unknownUnitTestsNothing()
{
    QFETCH(QVariant, cell);
    ShearRun run(cell);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.start();
    for (int scan = 0; scan < 3; ++scan)
        run.scanAt(8.0);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!run.rig.logged("Достигнута максимальная деформация"));
    run.operation->stop();
}

void TestStaticShearOperation::scanStoresShearPoints()
{
    ShearRun run;
    run.start();
    run.scanAt(1.9);
    QVERIFY(run.rig.readForce(run.rig.units().loadFrame, 113.4115)); // 100 kPa on 38 mm
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanTimeout"));
    const Logger &log = run.rig.logger;
    for (const QString &series : ShearSeries)
        QVERIFY2(log.curve(series)->size() >= 1, qPrintable(series));
    QCOMPARE(log.lastValue("ShearDeform"), 1.9);
    QVERIFY(qAbs(log.lastValue("ShearDeformRelative") - 1.9 / 38.0) < 1e-9);
    QVERIFY(qAbs(log.lastValue("VerticalPressure") - 100.0) < 0.01);
    // The experiment keeps no summary series: the step change's summary points are dropped.
    QVERIFY(!log.curve("ShearPressureSummary"));
    run.operation->stop();
}

void TestStaticShearOperation::lostConnectionStillTests()
{
    ShearRun run;
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.start();
    run.scanAt(20.0);
    run.operation->setConnectionLost(true);
    const int points = run.rig.logger.curve("ShearDeform")->size();
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanTimeout"));
    QCOMPARE(run.rig.logger.curve("ShearDeform")->size(), points); // nothing stored
    QCOMPARE(finished.count(), 1); // the default 15 % of 38 mm is passed on both scans
}

void TestStaticShearOperation::endOfProgramByExperiment_data()
{
    QTest::addColumn<bool>("m1");
    QTest::addColumn<bool>("autoExit"); // autoModeExit(true) before the first step
    QTest::addColumn<int>("pauses");    // after two step changes past the end
    QTest::addColumn<bool>("ended");

    QTest::newRow("plain: the second ends") << false << false << 1 << true;
    QTest::newRow("plain, auto exit: the first ends") << false << true << 0 << true;
    QTest::newRow("M1: pauses again") << true << false << 2 << false;
    QTest::newRow("M1: auto exit cleared at a step change") << true << true << 2 << false;
}

// The second variant's shear never arms the conditional stop: past the end of
// its program it pauses as often as it is told to go on, and ends only by the
// maximum deformation, the unconditional stop or the experiment's stop.
void TestStaticShearOperation::endOfProgramByExperiment()
{
    QFETCH(bool, m1);
    QFETCH(bool, autoExit);
    QFETCH(int, pauses);
    QFETCH(bool, ended);

    OperationRig rig([](InstrumentConfig *config) {
        config->unitConfig(QStringLiteral("shearDevice"))->channels =
            UnitChannels(QStringLiteral("SensLoad1"), QStringLiteral("SensDeform1"), QStringLiteral("ActShear0"),
                         QStringLiteral("CtrlShear0"));
    });
    std::unique_ptr<QObject> experiment;
    StaticShearOperation *shear = nullptr;
    if (m1) {
        auto *typed = new StaticShearExperimentM1(rig.instrument.get(), &rig.specimen);
        experiment.reset(typed);
        shear = typed->staticShearOperation();
    } else {
        auto *typed = new StaticShearExperiment(rig.pv.get());
        experiment.reset(typed);
        shear = typed->staticShearOperation();
    }
    QVERIFY(shear);
    for (double newtons : {30.0, 50.0}) {
        SteppedLoadingStep step;
        step.loadUnit = SteppedLoadingModel::ForceLoad;
        step.force = Force::fromNewtons(newtons);
        step.criterion = StepCells::Manual;
        shear->model()->addStep(step);
    }
    QSignalSpy paused(shear, &StaticLoadingOperation::pauseEvent);
    QSignalSpy finished(shear, &AbstractOperation::finished);

    shear->start();
    QVERIFY(shear->isRunning());
    const_cast<QTimer *>(shear->nextStepTimer())->stop();
    shear->autoModeExit(autoExit);
    shear->nextStep();
    QCOMPARE(shear->currentStep(), 0);
    QCOMPARE(shear->isConditionalStop(), autoExit && !m1);
    shear->nextStep();
    QCOMPARE(shear->currentStep(), 1);

    shear->nextStep();
    shear->nextStep();
    QCOMPARE(paused.count(), pauses);
    QCOMPARE(finished.count(), ended ? 1 : 0);
    QCOMPARE(shear->isRunning(), !ended);
    QCOMPARE(shear->currentStep(), 1);
    if (ended)
        QCOMPARE(finished.first().at(0).value<OperationResult>().type(), 0);
    else
        shear->stop();
}

QTEST_GUILESS_MAIN(TestStaticShearOperation)
#include "tst_staticshearoperation.moc"
