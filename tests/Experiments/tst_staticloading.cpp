// The stepped static loading, run as the static compression on the load frame
// of an instrument on a scripted board: step changes, pauses and stop flags,
// the hold band and the deviator multiplier, the stabilisation window, the
// end-stop check, long and spent durations, rows removed in a run, the range
// check and the data rows. Step changes, scans and the slow timeouts are
// driven by invoking their handlers; stabilisation windows are back-dated
// points.

#include "ControllerProtocol.h"
#include "ExperimentData.h"
#include "IncrementalTimer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "OperationResults.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

// Qt needs this at global scope before the type can be a test data column; lists of steps are then
// usable as columns too.
Q_DECLARE_METATYPE(SteppedLoadingStep)

using namespace Measurements;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
// A load approached from below is commanded 4 N high, so 100 N goes out as 104 N. When the reading
// already equals the target, the offset is subtracted instead.
constexpr double BandN = 4.0; // the settings' force range: the regulator aims this far past a target

// The same number goes into both the force and the pressure, and loadUnit decides which of them
// counts. One helper can therefore build either kind of step.
SteppedLoadingStep loadStep(int loadUnit, double value, int criterion)
{
    SteppedLoadingStep step;
    step.loadUnit = loadUnit;
    step.force = Force::fromNewtons(value);
    step.pressure = Pressure::fromKilopascals(value);
    step.criterion = criterion;
    return step;
}

SteppedLoadingStep forceStep(double newtons, int criterion = StepCells::Manual)
{
    return loadStep(SteppedLoadingModel::ForceLoad, newtons, criterion);
}

SteppedLoadingStep pressureStep(double kilopascals, int criterion = StepCells::Manual)
{
    return loadStep(SteppedLoadingModel::PressureLoad, kilopascals, criterion);
}

// A static compression on the rig's load frame with the series of a
// compression experiment.
struct Run
{
    // Steps are added before the start, in the order given; the default program is a single manual
    // step of 100 N.
    explicit Run(const QList<SteppedLoadingStep> &steps = {forceStep(100.0)})
    {
        rig.logger.addCurves({"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                              "VerticalPressureSummary", "VerticalDeformSummary", "VerticalDeformRelativeSummary"});
        operation.reset(new StaticCompressionOperation(rig.pv.get(), &rig.logger));
        for (const SteppedLoadingStep &step : steps)
            operation->model()->addStep(step);
        frame = rig.units().loadFrame;
    }

    // Starts the run and its first step at once instead of after the start delay.
    void startFirstStep()
    {
        // A failed check in this helper returns only from the helper. The test is marked as
        // failed, but its remaining lines still run.
        operation->start();
        QVERIFY(operation->isRunning());
        // The accessor gives a const timer, hence the cast. Left running, the timer would call for
        // another step change after the direct call below.
        const_cast<QTimer *>(operation->nextStepTimer())->stop();
        operation->nextStep();
        // A scan stores only once every polled value has been read.
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh(), 15000);
    }

    // The test invokes the end-stop check itself: the operation's own check,
    // due every second, is stopped so that it cannot act in between.
    void holdEndStopCheck() { const_cast<QTimer *>(operation->endStopTimer())->stop(); }

    // One of the three summary series is counted, as a measure of how many summary rows were
    // taken.
    int summaryPoints() const { return rig.logger.curve("VerticalPressureSummary")->size(); }

    // Declared before the operation so that it is destroyed after it: the operation holds pointers
    // to the rig's process values and logger.
    OperationRig rig;
    std::unique_ptr<StaticCompressionOperation> operation;
    // Belongs to the rig and is only borrowed here.
    LoadFrame *frame = nullptr;
};

} // namespace

class TestStaticLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void oneManualStep();
    void pauseRequestedInStepTwo();
    void stabilisationWindow_data();
    void stabilisationWindow();
    void holdBandAndMultiplier_data();
    void holdBandAndMultiplier();
    void additionalSteps_data();
    void additionalSteps();
    void appendedStepAfterDurationStartsAtOnce();
    void endStopCheck_data();
    void endStopCheck();
    void endOfRunAndTheUnit_data();
    void endOfRunAndTheUnit();
    void lostConnectionRetries();
    void staleReadingsStoreNothingAndScanAtThePollPeriod();
    void refusedForceFails();
    void sanityMessages_data();
    void sanityMessages();
    void durations_data();
    void durations();
    void rowsRemovedInRun();
    void nextStepOutsideRun();
    void kindWritesModeWord();
    void secondUnitOperation();
};

// Follows a program of one manual step from the start delay to the release of the frame. Once the
// steps are used up, the first step change pauses the run and the next one ends it.
void TestStaticLoading::oneManualStep()
{
    Run run;
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    QSignalSpy paused(run.operation.get(), &StaticLoadingOperation::pauseEvent);
    QSignalSpy changed(run.operation.get(), &StaticLoadingOperation::currentStepChanged);

    run.operation->start();
    // The first step waits for the poll period plus 5 s.
    QVERIFY(run.operation->nextStepTimer()->isActive());
    // 20 ms is the rig's poll period, to which the fixed 5000 ms is added.
    QCOMPARE(run.operation->nextStepTimer()->interval(), 20 + 5000);
    QVERIFY(run.operation->endStopTimer()->isActive());
    // -1 means that no step has begun, as step indexes count from 0 while the log messages count
    // from 1.
    QCOMPARE(run.operation->currentStep(), -1);
    const_cast<QTimer *>(run.operation->nextStepTimer())->stop();
    run.operation->nextStep();

    QCOMPARE(run.operation->currentStep(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(run.summaryPoints(), 1); // before the first step is loaded
    QVERIFY(run.rig.logged("Ступень нагружения 1..."));
    QVERIFY(run.rig.logged("Установка ступени давления 100 Н..."));
    QCOMPARE(run.rig.takeForceTargets(run.frame), QList<double>{100.0 + BandN});
    QCOMPARE(run.frame->state(), int(StepperUnit::Setting));
    // Settling makes the regulator report its target as reached, which is what lets the step log
    // its load as set.
    QVERIFY(run.rig.settleRegulator(run.frame));
    QVERIFY(run.rig.logged("Установка ступени нагружения 1 выполнена"));
    QTRY_VERIFY(run.rig.logger.curve("VerticalPressure")->size() >= 1); // the scan stores points

    // No step follows, so this call takes the closing summary point and pauses. The index stays at
    // 0 and the finished signal is not sent.
    run.operation->nextStep();
    QCOMPARE(run.summaryPoints(), 2);
    QCOMPARE(paused.count(), 1);
    QVERIFY(run.rig.logged("Испытание приостановлено"));
    QVERIFY(!run.operation->scanTimer()->isActive());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(run.operation->currentStep(), 0);

    // A second call while paused at the end of the program finishes the run. Result type 0 is the
    // normal end, in contrast to the 2 of a refused force.
    run.operation->nextStep();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), 0);
    QCOMPARE(run.frame->state(), int(StepperUnit::Idle)); // released at the end
    QVERIFY(!run.operation->endStopTimer()->isActive());
}

// A pause asked for in the middle of a program takes effect at the next step change and is used up
// by it, so the run continues with the third step afterwards.
void TestStaticLoading::pauseRequestedInStepTwo()
{
    Run run({forceStep(10), forceStep(20), forceStep(30), forceStep(40), forceStep(50)});
    QSignalSpy paused(run.operation.get(), &StaticLoadingOperation::pauseEvent);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.startFirstStep();
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 1);

    // The request alone changes nothing; the nextStep() call after it turns into the pause instead
    // of starting step index 2.
    run.operation->setPause(true);
    run.operation->nextStep();
    QCOMPARE(paused.count(), 1);
    QCOMPARE(run.operation->currentStep(), 1);
    // The flag must be clear by now, otherwise the following step change would pause again and the
    // program could not go on.
    QVERIFY(!run.operation->isPauseRequested());
    QVERIFY(!run.operation->isConditionalStop());
    QCOMPARE(finished.count(), 0);

    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 2);
    QCOMPARE(finished.count(), 0);
    QVERIFY(run.rig.logged("Ступень нагружения 3..."));
}

// Each row changes one condition of the criterion: the window length, the difference against the
// limit, the age of the earlier point, or the initial delay.
void TestStaticLoading::stabilisationWindow_data()
{
    QTest::addColumn<double>("windowS");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("difference"); // mm, or the ratio for the relative type
    QTest::addColumn<bool>("earlierPoint");
    QTest::addColumn<bool>("delayOver");
    QTest::addColumn<bool>("stable");

    // The difference is 0, the best possible case, so the short window alone is what prevents
    // stability here.
    QTest::newRow("window of 4 s: never stable") << 4.0 << 0 << 0.0 << true << true << false;
    // The limit is inclusive: a difference of exactly 0.01 mm still counts as stable, and the next
    // row shows the smallest excess failing.
    QTest::newRow("difference equal to the limit") << 10.0 << 0 << 0.01 << true << true << true;
    QTest::newRow("just above the limit") << 10.0 << 0 << 0.0100001 << true << true << false;
    // The only point is 1 s old, so nothing spans the 10 s window and even a zero difference
    // proves nothing.
    QTest::newRow("no point old enough") << 10.0 << 0 << 0.0 << false << true << false;
    QTest::newRow("delay still running") << 10.0 << 0 << 0.0 << true << false << false;
    QTest::newRow("relative, equal to the limit") << 10.0 << 1 << 0.001 << true << true << true;
    QTest::newRow("relative, above the limit") << 10.0 << 1 << 0.0011 << true << true << false;
}

void TestStaticLoading::stabilisationWindow()
{
    QFETCH(double, windowS);
    QFETCH(int, type);
    QFETCH(double, difference);
    QFETCH(bool, earlierPoint);
    QFETCH(bool, delayOver);
    QFETCH(bool, stable);

    // Both limits are set in every row, 0.01 mm and a ratio of 0.001. The type selects which one
    // is compared and which series is read.
    SteppedLoadingStep step = forceStep(100, StepCells::Stabilisation);
    step.stabilisationTime = TimeLongInterval::fromHoursMinutesSeconds(0, 0, windowS);
    step.stabilisationType = type;
    step.stabilisationAbsolute = Length::fromMillimeters(0.01);
    step.stabilisationRelative = 0.001;
    // The second step makes the outcome visible: a stable scan moves the current step from 0 to 1.
    Run run({step, forceStep(200)});
    run.startFirstStep();
    QVERIFY(run.operation->stabilisationTimer()->isActive());
    // The handler is invoked by hand to end the delay at once. While that timer is active, scans
    // must not decide on stability.
    if (delayOver)
        QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onStabilisationTimeout"));
    QCOMPARE(run.operation->stabilisationTimer()->isActive(), !delayOver);

    // The scan stores the present deformation now; the earlier point lies a
    // window and a second back.
    const QString series = type == 0 ? "VerticalDeform" : "VerticalDeformRelative";
    // Taken from the process values, since these are what the coming scan stores and compares with
    // the earlier point.
    const double present = type == 0 ? run.rig.pv->verticalDeform().toMillimeters() : run.rig.pv->verticalDeformRelative();
    ExperimentData *curve = run.rig.logger.curve(series);
    // Points that scans have already stored would also count as earlier points, so the curve is
    // emptied and holds only the one added below.
    curve->clear();
    const QDateTime now = QDateTime::currentDateTime();
    // With a window of 10 s the earlier point is dated 11 s back, safely outside the window; the
    // other branch dates it just 1 s back.
    if (earlierPoint)
        run.rig.logger.addPoint(series, present + difference, now.addMSecs(qint64(-(windowS + 1.0) * 1000)));
    else
        run.rig.logger.addPoint(series, present + difference, now.addMSecs(-1000));
    // The wait below runs the event loop. An automatic scan in that time could store a row and
    // decide before the invoked one.
    const_cast<IncrementalTimer *>(run.operation->scanTimer())->stop();
    // A scan stores (and decides) from readings taken since the last row.
    QTRY_VERIFY_WITH_TIMEOUT(run.rig.instrument->readingsFreshSince(run.rig.logger.rowReadings()), 15000);
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanTimeout"));

    QCOMPARE(run.operation->currentStep(), stable ? 1 : 0);
    QCOMPARE(run.rig.logged("Критерий стабилизации выполнен"), stable);
}

// The first step brings the run to a known load and the second one is examined. The unit is either
// Locked, holding its load, or Idle, and the targets are what the second step may command.
void TestStaticLoading::holdBandAndMultiplier_data()
{
    QTest::addColumn<int>("triaxialType"); // 3: the multiplier 1.4 of the default configuration
    QTest::addColumn<bool>("locked");
    QTest::addColumn<double>("currentN");
    QTest::addColumn<double>("stepN");
    QTest::addColumn<QList<double>>("targets");

    QTest::newRow("Locked within 5 N: no set command") << 0 << true << 102.0 << 105.0 << QList<double>{};
    // The band includes its edge: 105 − 100 = 5 N is still held, while 5.5 N in the next row leads
    // to a new command of 109.5 N.
    QTest::newRow("Locked 5 N off: still held") << 0 << true << 100.0 << 105.0 << QList<double>{};
    QTest::newRow("Locked beyond 5 N: set again") << 0 << true << 100.0 << 105.5 << QList<double>{105.5 + BandN};
    // Not held (a resumed step): set to its own force, never aimed below the load.
    QTest::newRow("Idle within 5 N: the step's own force") << 0 << false << 102.0 << 105.0
                                                            << QList<double>{105.0 + BandN};
    // The reading does not lie below the target, so the offset is taken downwards: 105 − 4 = 101
    // N.
    QTest::newRow("Idle at the step's own force: aimed as before") << 0 << false << 105.0 << 105.0
                                                                   << QList<double>{105.0 - BandN};
    // The step's force is divided by the multiplier before it reaches the unit: 700 / 1.4 = 500 N,
    // sent as 504 N.
    QTest::newRow("multiplier: target ÷ 1.4 commanded") << 3 << false << 0.0 << 700.0 << QList<double>{500.0 + BandN};
    // The band is compared in the unit's own force: 502 N is 2 N from 500 N. Measured against the
    // undivided 700 N it would be far outside.
    QTest::newRow("multiplier: within 5 N of target ÷ 1.4, Locked") << 3 << true << 502.0 << 700.0 << QList<double>{};
}

void TestStaticLoading::holdBandAndMultiplier()
{
    QFETCH(int, triaxialType);
    QFETCH(bool, locked);
    QFETCH(double, currentN);
    QFETCH(double, stepN);
    QFETCH(QList<double>, targets);

    Run run({forceStep(currentN), forceStep(stepN)});
    run.rig.specimen.triaxialType = triaxialType;
    // The reading has to be in place before the step change, because it decides both whether the
    // load is held and on which side the regulator aims.
    QVERIFY(run.rig.readForce(run.frame, currentN));
    run.startFirstStep();
    if (locked) {
        QVERIFY(run.rig.settleRegulator(run.frame));
    } else {
        run.frame->unlock();
        QCOMPARE(run.frame->state(), int(StepperUnit::Idle));
    }
    // Drops the commands of the first step, so that the list checked below belongs to the second
    // step alone.
    run.rig.takeCommands();

    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 1);
    QCOMPARE(run.rig.takeForceTargets(run.frame), targets);
    // A held step sends nothing to wait for, so it has to be reported as set straight away, with
    // the unit still Locked.
    if (locked && targets.isEmpty()) {
        QCOMPARE(run.frame->state(), int(StepperUnit::Locked));
        QVERIFY(run.rig.logged("Установка ступени нагружения 2 выполнена"));
    }
}

// The appended step takes the load unit of the last one and adds the increment to it, in kPa or in
// N.
void TestStaticLoading::additionalSteps_data()
{
    QTest::addColumn<SteppedLoadingStep>("last");
    QTest::addColumn<double>("load");
    QTest::addColumn<QList<double>>("appended"); // kPa or N, as the step's load

    QTest::newRow("pressure 100 -> 150 -> 200 kPa") << pressureStep(100) << 50.0 << QList<double>{150, 200};
    QTest::newRow("force 300 -> 350 -> 400 N") << forceStep(300) << 50.0 << QList<double>{350, 400};
}

void TestStaticLoading::additionalSteps()
{
    QFETCH(SteppedLoadingStep, last);
    QFETCH(double, load);
    QFETCH(QList<double>, appended);

    Run run({last});
    // With this option the end of the program appends a step instead of pausing; the pause signal
    // is checked to be absent at the end.
    run.operation->setAdditionalStep(true, load);
    QSignalSpy paused(run.operation.get(), &StaticLoadingOperation::pauseEvent);
    run.startFirstStep();
    for (int i = 0; i < appended.size(); ++i) {
        // A manual step needs two calls: this one only appends the row, the later one starts it.
        // In the first round the count becomes 2 while the current step stays 0.
        run.operation->nextStep(); // the program is exhausted: a step is appended
        QCOMPARE(run.operation->model()->stepCount(), i + 2);
        const SteppedLoadingStep added = run.operation->model()->step(i + 1);
        const double value = last.loadUnit == SteppedLoadingModel::PressureLoad ? added.pressure.toKilopascals()
                                                                                 : added.force.toNewtons();
        QCOMPARE(value, appended.at(i));
        QCOMPARE(run.operation->currentStep(), i); // a manual step waits for the operator
        run.rig.takeCommands();
        run.operation->nextStep();
        QCOMPARE(run.operation->currentStep(), i + 1);
        // stepTarget() gives the force for a pressure step too, so both kinds are compared in
        // newtons. The command carries a single-precision value and the lists are compared
        // exactly, hence the rounding to float.
        const double commanded = run.operation->stepTarget(i + 1).toNewtons();
        QCOMPARE(run.rig.takeForceTargets(run.frame), QList<double>{float(commanded + BandN)});
    }
    QCOMPARE(paused.count(), 0);
    QVERIFY(run.operation->isRunning());
}

// Unlike a manual step, a duration step does not wait for the operator: the timeout both appends
// the next step and starts it.
void TestStaticLoading::appendedStepAfterDurationStartsAtOnce()
{
    SteppedLoadingStep step = forceStep(300, StepCells::Duration);
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(1, 0, 0);
    Run run({step});
    run.operation->setAdditionalStep(true, 50);
    run.startFirstStep();
    run.rig.takeCommands();

    // Invoking the handler stands in for the hour running out. One timeout is enough for this
    // duration, whereas the 26 days used further down need several.
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onDurationTimeout"));
    QVERIFY(run.rig.logged("Заданный временной интервал закончился"));
    QCOMPARE(run.operation->model()->stepCount(), 2);
    QCOMPARE(run.operation->currentStep(), 1);
    QVERIFY(run.rig.logged("Ступень нагружения 2..."));
    // The appended load is 300 + 50 = 350 N, commanded as 354 N.
    QCOMPARE(run.rig.takeForceTargets(run.frame), QList<double>{350.0 + BandN});
    // The appended step is a duration step as well: it runs on its own.
    QVERIFY(run.operation->durationTimer()->isActive());
}

void TestStaticLoading::endStopCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<double>("currentN");
    QTest::addColumn<QList<double>>("targets");
    QTest::addColumn<int>("state");

    // A step of 700 N with the multiplier 1.4: 500 N on the unit's sensor.
    QTest::newRow("status 2, below: target ÷ 1.4 again") << 2 << 100.0 << QList<double>{500.0 + BandN}
                                                         << int(StepperUnit::Setting);
    // 497 N is just 3 N short of the 500 N wanted, so the load counts as reached and the unit is
    // left standing.
    QTest::newRow("status 2, within the range: nothing") << 2 << 497.0 << QList<double>{}
                                                         << int(StepperUnit::Idle);
    // 600 N lies above the 500 N on the unit's sensor, though below the step's nominal 700 N.
    // Comparing with the undivided force would load the specimen further.
    QTest::newRow("status 2, above target: released") << 2 << 600.0 << QList<double>{} << int(StepperUnit::Idle);
    // This reading would cause a new command at status 2, so the row shows that status 3 leaves
    // the unit alone; the next row does the same for status 1.
    QTest::newRow("status 3: nothing") << 3 << 100.0 << QList<double>{} << int(StepperUnit::Idle);
    QTest::newRow("status 1: nothing") << 1 << 100.0 << QList<double>{} << int(StepperUnit::Idle);
}

// After an end stop the unit stands while its step may still lack load. The check has to command
// the step again only when the reading is too low for it.
void TestStaticLoading::endStopCheck()
{
    QFETCH(int, status);
    QFETCH(double, currentN);
    QFETCH(QList<double>, targets);
    QFETCH(int, state);

    Run run({forceStep(700)});
    run.rig.specimen.triaxialType = 3;
    run.startFirstStep();
    // Must come before the status is reported, otherwise the check due every second could react
    // first and use up the situation under test.
    run.holdEndStopCheck();
    QVERIFY(run.rig.readForce(run.frame, currentN));
    // The end stop leaves the unit standing.
    QVERIFY(run.rig.reportDriveStatus(run.frame, status));
    // Confirms that the unit stands, so a Setting state at the end can come only from the invoked
    // check.
    QCOMPARE(run.frame->state(), int(StepperUnit::Idle));
    run.rig.takeCommands();

    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanCheckEndStopTimer"));
    QCOMPARE(run.rig.takeForceTargets(run.frame), targets);
    QCOMPARE(run.frame->state(), state);
}

// Two ways of ending are crossed with two states of the regulator. The unconditional end leaves
// the unit as it is; a stop releases a load still being set but keeps one that is held.
void TestStaticLoading::endOfRunAndTheUnit_data()
{
    QTest::addColumn<bool>("unconditional");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("scalingRestored");

    QTest::newRow("unconditional stop: stays Locked") << true << true << int(StepperUnit::Locked) << false;
    QTest::newRow("unconditional stop while Setting: untouched") << true << false << int(StepperUnit::Setting)
                                                                 << false;
    QTest::newRow("held load stays held") << false << true << int(StepperUnit::Locked) << true;
    QTest::newRow("load being set is released") << false << false << int(StepperUnit::Idle) << true;
}

void TestStaticLoading::endOfRunAndTheUnit()
{
    QFETCH(bool, unconditional);
    QFETCH(bool, settled);
    QFETCH(int, state);
    QFETCH(bool, scalingRestored);

    Run run;
    // The flag changes what happens when the steps run out: the run finishes at once instead of
    // pausing first.
    run.operation->setUnconditionalStop(unconditional);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.startFirstStep();
    if (settled)
        QVERIFY(run.rig.settleRegulator(run.frame));
    // Clears the commands sent by the step itself, so that the codes examined below come from the
    // end of the run.
    run.rig.takeCommands();

    if (unconditional)
        run.operation->nextStep(); // the program is exhausted: the flag ends the run
    else
        run.operation->stop();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), 0);
    QCOMPARE(run.frame->state(), state);
    const QList<int> codes = UnitRig::codes(run.rig.takeCommands());
    // A gain command after the end is the sign that the regulator's scaling was put back. It is
    // expected after stop() and must be absent after the unconditional end.
    QCOMPARE(codes.contains(ControllerCommand::ControllerSetKp), scalingRestored);
}

// A step change without a connection is postponed, not lost: the step, the summary rows and the
// stored points stay as they were until the connection is back.
void TestStaticLoading::lostConnectionRetries()
{
    Run run({forceStep(100), forceStep(200)});
    run.startFirstStep();
    const int summaries = run.summaryPoints();
    const int points = run.rig.logger.curve("VerticalPressure")->size();
    run.operation->setConnectionLost(true);

    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 0);
    QVERIFY(run.operation->nextStepTimer()->isActive());
    // The change is tried again after 5 s. A plain retry leaves the step index alone, so step 1
    // cannot be skipped.
    QCOMPARE(run.operation->nextStepTimer()->interval(), 5000);
    QCOMPARE(run.summaryPoints(), summaries);
    // Scans store nothing while the connection is lost.
    const_cast<IncrementalTimer *>(run.operation->scanTimer())->stop();
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanTimeout"));
    QCOMPARE(run.rig.logger.curve("VerticalPressure")->size(), points);

    run.operation->setConnectionLost(false);
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 1);
}

// A step that begins while the readings are stale (the port's return, a
// zero): no row is stored until every polled value has been read again, and
// the scan, due at once as the step begins, is not tried again and again
// meanwhile but once a poll period.
void TestStaticLoading::staleReadingsStoreNothingAndScanAtThePollPeriod()
{
    Run run({forceStep(100), forceStep(200)});
    run.startFirstStep();
    const ExperimentData *rows = run.rig.logger.curve("VerticalPressure");
    QTRY_VERIFY_WITH_TIMEOUT(rows->size() >= 1, 15000);
    // Every value read once every 3 s from here: the readings stay stale that long.
    constexpr int PollMs = 3000;
    // The new period takes effect only through updatePollInterval(), so both lines are needed.
    run.rig.config->pollPeriodPort = PollMs;
    run.rig.instrument->updatePollInterval();
    // Requests already queued are let through first; their answers would otherwise refresh the
    // values early and shorten the stale time.
    QVERIFY(waitQueuedRequests(run.rig.instrument->client(), 15000));

    run.rig.instrument->markReadingsStale();
    QVERIFY(!run.rig.instrument->awaitFreshReadings());
    const int rowsBefore = rows->size();
    // Counts every timeout of the scan timer, including those whose scan stores nothing.
    QSignalSpy scans(run.operation->scanTimer(), &QTimer::timeout);
    int rowsWhenFresh = -1;
    int scansWhenFresh = -1;
    QElapsedTimer stale;
    qint64 staleMs = -1;
    // Context of the connection below. It is declared after the variables the lambda captures, so
    // it is destroyed first and the lambda cannot run with dead references.
    QObject guard;
    // The counts are taken at the moment of the refresh, because rows and scans start growing
    // again right after it.
    connect(run.rig.instrument.get(), &Instrument::readingsRefreshed, &guard, [&] {
        rowsWhenFresh = rows->size();
        scansWhenFresh = scans.count();
        staleMs = stale.elapsed();
    });
    stale.start();
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(staleMs >= 0, 30000);

    QCOMPARE(rowsWhenFresh, rowsBefore);
    // One scan is due at once, one more per poll period, and one is left as margin. A stale time
    // of 6100 ms allows 2 + 2 = 4, while an immediate retry would produce far more.
    QVERIFY2(scansWhenFresh <= 2 + int(staleMs / PollMs),
             qPrintable(QStringLiteral("%1 scans in %2 ms of stale readings").arg(scansWhenFresh).arg(staleMs)));
    // Read again: the rows go on.
    QTRY_VERIFY_WITH_TIMEOUT(rows->size() > rowsBefore, 30000);
}

// A force the unit refuses must end the run with result type 2 and leave neither the scan nor the
// end-stop timer running.
void TestStaticLoading::refusedForceFails()
{
    Run run({forceStep(20000)}); // above the unit's maximum force of 9500 N
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.startFirstStep();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), 2);
    QVERIFY(!run.operation->scanTimer()->isActive());
    QVERIFY(!run.operation->endStopTimer()->isActive());
}

// The pressures are judged by the force they need on the specimen's area, the forces directly. A
// valid program yields no message, and zero is within the range.
void TestStaticLoading::sanityMessages_data()
{
    QTest::addColumn<QList<SteppedLoadingStep>>("steps");
    QTest::addColumn<double>("diameterMm");
    QTest::addColumn<QStringList>("messages");

    // 9500 N on Ø38 mm: 8376.3 kPa at most.
    QTest::newRow("valid program") << QList<SteppedLoadingStep>{pressureStep(8000), forceStep(9500)} << 38.0
                                   << QStringList{};
    QTest::newRow("no step") << QList<SteppedLoadingStep>{} << 38.0
                             << QStringList{"Не задано ни одной ступени нагружения"};
    QTest::newRow("negative pressure") << QList<SteppedLoadingStep>{pressureStep(-5)} << 38.0
                                       << QStringList{"Недопустимое значение -5 кПа на ступени 1"};
    // On this area 8400.5 kPa needs about 9527 N, above the 9500 N of the frame, while 8000 kPa
    // needs about 9073 N. The message counts steps from 1.
    QTest::newRow("pressure above the frame") << QList<SteppedLoadingStep>{pressureStep(100), pressureStep(8400.5)}
                                              << 38.0
                                              << QStringList{"Недопустимое значение 8400.5 кПа на ступени 2"};
    QTest::newRow("force above the frame") << QList<SteppedLoadingStep>{forceStep(100), forceStep(9500.5)} << 38.0
                                           << QStringList{"Недопустимое значение 9500.5 Н на ступени 2"};
    QTest::newRow("negative force") << QList<SteppedLoadingStep>{forceStep(-1)} << 38.0
                                    << QStringList{"Недопустимое значение -1 Н на ступени 1"};
    // Comparisons with NaN are false, so a check that only looks for values below 0 or above the
    // maximum would let it pass.
    QTest::newRow("pressure not a number") << QList<SteppedLoadingStep>{pressureStep(NaN)} << 38.0
                                           << QStringList{"Недопустимое значение nan кПа на ступени 1"};
    QTest::newRow("force not a number") << QList<SteppedLoadingStep>{forceStep(100), forceStep(NaN)} << 38.0
                                        << QStringList{"Недопустимое значение nan Н на ступени 2"};
    // Without an area no pressure can be converted to a force. Zero is still accepted, since it
    // asks for no load, and 1 kPa is refused.
    QTest::newRow("no area: any positive pressure") << QList<SteppedLoadingStep>{pressureStep(0), pressureStep(1)}
                                                    << 0.0
                                                    << QStringList{"Недопустимое значение 1 кПа на ступени 2"};
}

void TestStaticLoading::sanityMessages()
{
    QFETCH(QList<SteppedLoadingStep>, steps);
    QFETCH(double, diameterMm);
    QFETCH(QStringList, messages);

    Run run(steps);
    // Set after the steps were added but before the check, which must therefore use the present
    // area.
    run.rig.specimen.setDiameter(Length::fromMillimeters(diameterMm));
    const AbstractOperation::SanityCheckResult result = run.operation->checkSanity();
    // The error flag and the list have to agree: an error without a message, or a message without
    // an error, fails here.
    QCOMPARE(result.error, !messages.isEmpty());
    QCOMPARE(result.messages, messages);
}

void TestStaticLoading::durations_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<bool>("endsAtOnce");

    // 26 days are 2,246,400,000 ms, more than the 2,147,483,647 a timer interval can hold, so the
    // duration has to be run in pieces.
    QTest::newRow("26 days: held in full") << 26.0 << false;
    QTest::newRow("a spent duration ends the step at once") << 0.0 << true;
    QTest::newRow("a negative remaining time as well") << -1.0 << true;
}

void TestStaticLoading::durations()
{
    QFETCH(double, days);
    QFETCH(bool, endsAtOnce);

    SteppedLoadingStep step = forceStep(100, StepCells::Duration);
    step.duration = TimeLongInterval::fromDaysHoursMinutesSeconds(days, 0, 0, 0);
    Run run({step, forceStep(200)});
    run.startFirstStep();
    if (endsAtOnce) {
        // The step change comes through the event loop, so it is waited for. A zero or negative
        // time must not leave the step waiting forever.
        QTRY_COMPARE(run.operation->currentStep(), 1);
        QVERIFY(run.rig.logged("Заданный временной интервал закончился"));
        return;
    }
    const qint64 total = qint64(days * 86400.0 * 1000.0);
    QVERIFY(run.operation->durationTimer()->isActive());
    // An interval that overflowed would be negative or zero.
    QVERIFY(run.operation->durationTimer()->interval() > 0);
    // The minute of tolerance covers the time spent waiting for the first fresh readings.
    QVERIFY(qAbs(run.operation->durationRemainingMs() - total) < 60000);
    // A piece of the duration runs out: the step goes on.
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onDurationTimeout"));
    QCOMPARE(run.operation->currentStep(), 0);
    QVERIFY(run.operation->durationTimer()->isActive());
    // More than 24 of the 26 days must remain after one piece, so a single timeout cannot be taken
    // for the end of the step.
    QVERIFY(run.operation->durationRemainingMs() > qint64(24.0 * 86400 * 1000));
    QVERIFY(!run.rig.logged("Заданный временной интервал закончился"));
}

// Removing rows during a run leaves the current step index at 1 in a program with one row. Scans,
// the end-stop check and the step change all have to cope with an index past the end.
void TestStaticLoading::rowsRemovedInRun()
{
    // A stabilisation step is used because its scans look up the step's criterion, which is the
    // access that must not reach the removed row.
    SteppedLoadingStep stabilising = forceStep(200, StepCells::Stabilisation);
    stabilising.stabilisationTime = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 5);
    Run run({forceStep(100), stabilising, forceStep(300)});
    QSignalSpy paused(run.operation.get(), &StaticLoadingOperation::pauseEvent);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.startFirstStep();
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 1);
    // Ends the initial delay, so that the scan below really gets as far as the criterion.
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onStabilisationTimeout"));

    // The operator removes the running row and the one after it.
    SteppedLoadingModel *model = run.operation->model();
    // The later row goes first, so index 1 still means the running step in the next call.
    model->removeStep(model->index(2, 0));
    model->removeStep(model->index(1, 0));
    QCOMPARE(model->stepCount(), 1);

    const_cast<IncrementalTimer *>(run.operation->scanTimer())->stop();
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanTimeout"));
    run.holdEndStopCheck();
    // Status 2 is the one that would normally load the step again; with its row gone there is no
    // target, so no command may follow.
    QVERIFY(run.rig.reportDriveStatus(run.frame, 2));
    run.rig.takeCommands();
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanCheckEndStopTimer"));
    QCOMPARE(run.rig.takeForceTargets(run.frame), QList<double>{});
    QCOMPARE(finished.count(), 0);

    // The next step change pauses as at the end of the program.
    run.operation->nextStep();
    QCOMPARE(paused.count(), 1);
    QVERIFY(run.rig.logged("Испытание приостановлено"));
    QCOMPARE(finished.count(), 0);
}

// A step change outside a run has to do nothing, both before the first start and after the end. A
// late timer or a user action may otherwise load the frame with no run in progress.
void TestStaticLoading::nextStepOutsideRun()
{
    Run run;
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), -1);
    QVERIFY(!run.operation->scanTimer()->isActive());
    QCOMPARE(run.summaryPoints(), 0);
    QCOMPARE(run.rig.takeForceTargets(run.frame), QList<double>{});

    // After the end of a run as well.
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.startFirstStep();
    run.operation->stop();
    QCOMPARE(finished.count(), 1);
    run.rig.takeCommands();
    // The index is kept after a stop, so it is compared with itself and not with -1.
    const int step = run.operation->currentStep();
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), step);
    QVERIFY(!run.operation->scanTimer()->isActive());
    QCOMPARE(run.rig.takeForceTargets(run.frame), QList<double>{});
    // Still one signal: the extra call must not report the end a second time.
    QCOMPARE(finished.count(), 1);
}

void TestStaticLoading::kindWritesModeWord()
{
    // Declared before the run so that the directory outlives the logger writing into it; it is
    // deleted when the test returns.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Run run({forceStep(100), forceStep(200)});
    SettingsManager::instance().setTestDataPath(dir.path());
    QVERIFY(run.rig.logger.open("soaked"));
    // The kind is chosen before the start, and every data row of the run must then carry its word.
    run.operation->setCompressionKind(CompressionKind::Soaked);
    run.startFirstStep();
    QTRY_VERIFY(run.rig.logger.curve("VerticalPressure")->size() >= 1);
    run.operation->nextStep();
    // Waits for a further row after the step change, so that the file can contain both step
    // numbers.
    QTRY_VERIFY(run.rig.logger.curve("VerticalPressure")->size() >= 2);
    run.operation->stop();
    // The file is closed before it is read back, so rows still buffered are written out.
    run.rig.logger.close();

    QFile file(dir.path() + "/soaked.csv");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int rows = 0;
    QSet<int> steps;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty())
            continue;
        // The cells are separated by tabs in spite of the file's extension. Cell 1 holds the mode
        // word and cell 2 the step, counted from 0.
        const QList<QByteArray> cells = lines.at(i).split('\t');
        QCOMPARE(cells.value(1), QByteArray("SoakedCompression"));
        steps << cells.value(2).toInt();
        ++rows;
    }
    QVERIFY(rows >= 2);
    // The exact set shows that both steps left rows and that no other step number was written.
    QCOMPARE(steps, (QSet<int>{0, 1}));
    // Fixes the spelling and the order of all six words, so renaming or moving one is noticed
    // here.
    QCOMPARE(CompressionKind::texts(),
             (QStringList{"StaticCompression", "FrozenCompression", "ThawedCompression", "RelaxedCompression",
                          "SoakedCompression", "SwellingCompression"}));
}

// The same loading on the other unit of one rig. With triaxial type 3 the frame's operation uses
// the multiplier 1.4 and this one must stay at 1.0.
void TestStaticLoading::secondUnitOperation()
{
    OperationRig rig;
    rig.specimen.triaxialType = 3;
    ShearDeviceStaticCompressionOperation operation(rig.pv.get(), &rig.logger);
    StaticCompressionOperation frameOperation(rig.pv.get(), &rig.logger);
    QCOMPARE(operation.unit(), rig.units().shearDevice);
    QCOMPARE(frameOperation.unit(), rig.units().loadFrame);
    // The process values scale only the load frame's reading.
    QCOMPARE(operation.deviatorMultiplier(), 1.0);
    QCOMPARE(frameOperation.deviatorMultiplier(), 1.4);
    QVERIFY(!operation.maxPressureModel());
    QVERIFY(!frameOperation.maxPressureModel());
    QVERIFY(operation.maxDeformModel());

    operation.model()->addStep(forceStep(700));
    operation.start();
    // Run is tied to the load frame, so its shortcut for the start delay is repeated here by hand.
    const_cast<QTimer *>(operation.nextStepTimer())->stop();
    operation.nextStep();
    // The full 700 N is commanded, as 704 N; with the frame's multiplier it would have been 504 N.
    QCOMPARE(rig.takeForceTargets(rig.units().shearDevice), QList<double>{700.0 + BandN});
    operation.stop();
}

QTEST_GUILESS_MAIN(TestStaticLoading)
#include "tst_staticloading.moc"
