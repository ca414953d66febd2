// The stepped kinematic deviator on an instrument on a scripted board: the
// step check, the skipped steps, the speed cap of the first pressure steps,
// the pause at the end of the program and automatic mode, the step count
// kept per step and the chained recomputation of the targets at the
// anisotropy switch. Step changes and scans are driven by invoking their
// handlers.

#include "AdvancedKinematicDeviatorOperation.h"
#include "AdvancedKinematicLoadingModel.h"
#include "ControllerProtocol.h"
#include "ExperimentData.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "Stepper.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;

namespace {

const QStringList Series{"VerticalPressure",        "VerticalDeform",        "VerticalDeformRelative",
                         "CellPressure",            "PorePressure",          "CellVolume",
                         "PoreVolume",              "VerticalPressureSummary", "VerticalDeformSummary",
                         "VerticalDeformRelativeSummary"};

// The default of 0.5 mm/min lies above the 0.02 mm/min cap of the first steps, so a capped speed
// differs visibly from the step's own.
AdvancedKinematicLoadingStep pressureStep(double kpa, double mmPerMinute = 0.5)
{
    AdvancedKinematicLoadingStep step;
    step.criterion = AdvancedKinematicLoadingModel::TargetPressure;
    step.pressureCriterion = Pressure::fromKilopascals(kpa);
    step.loadingSpeed = Speed::fromMillimetersPerMinute(mmPerMinute);
    return step;
}

struct Run
{
    explicit Run(const QList<AdvancedKinematicLoadingStep> &steps)
    {
        rig.logger.addCurves(Series);
        operation.reset(new AdvancedKinematicDeviatorOperation(rig.pv.get(), &rig.logger));
        for (const AdvancedKinematicLoadingStep &step : steps)
            operation->model()->addStep(step);
        frame = rig.units().loadFrame;
    }

    // Starts the run; steps and scans then come only from the test.
    void start()
    {
        operation->start();
        QVERIFY(operation->isRunning());
        // The first step is not begun inside start() but armed on a timer, which leaves time to
        // stop it here, before the event loop runs.
        QCOMPARE(operation->stepTimer()->interval(), 20 + AdvancedKinematicDeviatorOperation::FirstStepDelayMs);
        // The accessor gives a pointer to const, so the cast is needed to stop the timer. Left
        // running, it would begin a step in addition to the test's own nextStep() calls.
        const_cast<QTimer *>(operation->stepTimer())->stop();
    }

    void scan()
    {
        // The scan timer is stopped first, so that a timeout cannot add a scan while a test waits
        // in the event loop.
        operation->scanTimer()->stop();
        // The handler is called by its name at run time; if the name no longer matches,
        // invokeMethod() returns false and the check fails.
        QVERIFY(QMetaObject::invokeMethod(operation.get(), "onScanTimeout"));
    }

    // The frame speeds (mm/min, unsigned) commanded since the last call.
    QList<double> speeds()
    {
        QList<double> result;
        const double stepUm = frame->unitConfig()->reducer.stepDistance.toMicrometers();
        for (const SentCommand &command : rig.takeCommands()) {
            // A command's value times the step distance in micrometres times 60 gives µm/min. It
            // is rounded to whole µm/min before the division, so a speed sent as a float near 20
            // µm/min compares equal to 0.02.
            if (command.code() == ControllerCommand::StepperSpeed && command.index() == frame->stepper()->functionIndex())
                result << std::round(std::abs(command.floatValue()) * stepUm * 60.0) / 1000.0;
        }
        return result;
    }

    // Declared before the operation and therefore destroyed after it: the operation is given
    // pointers to the rig's process variables and logger.
    OperationRig rig;
    std::unique_ptr<AdvancedKinematicDeviatorOperation> operation;
    LoadFrame *frame = nullptr;
};

} // namespace

class TestAdvancedKinematic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void stepCheck_data();
    void stepCheck();
    void closeTargetIsSkipped();
    void firstThreeStepsAreSlow();
    void endOfProgram_data();
    void endOfProgram();
    void nextStepNeedsItsOwnScans();
    void chainedRecomputation_data();
    void chainedRecomputation();
};

void TestAdvancedKinematic::stepCheck_data()
{
    QTest::addColumn<double>("mmPerMinute");
    QTest::addColumn<QString>("message");
    // Both ends of the range are excluded: 20 and 0 are refused, 19.99 passes. The message counts
    // steps from 1, although the model's rows start at 0.
    QTest::newRow("20 mm/min refused") << 20.0 << QStringLiteral("Недопустимое значение 20 мм/мин на ступени 1");
    QTest::newRow("19.99 mm/min accepted") << 19.99 << QString();
    QTest::newRow("0 mm/min refused") << 0.0 << QStringLiteral("Недопустимое значение 0 мм/мин на ступени 1");
}

void TestAdvancedKinematic::stepCheck()
{
    QFETCH(double, mmPerMinute);
    QFETCH(QString, message);
    Run run({pressureStep(100.0, mmPerMinute)});
    const AbstractOperation::SanityCheckResult result = run.operation->checkSanity();
    QCOMPARE(result.error, !message.isEmpty());
    // An empty message in the table stands for acceptance, where the list must have no entries
    // rather than one empty string.
    QCOMPARE(result.messages, message.isEmpty() ? QStringList() : QStringList{message});

    // A program without steps must be refused too, with a message of its own.
    Run empty({});
    QCOMPARE(empty.operation->checkSanity().messages, QStringList{"Не задано ни одной ступени нагружения"});
}

void TestAdvancedKinematic::closeTargetIsSkipped()
{
    // The first target depends on the pressure measured below, so a placeholder goes in now and is
    // edited before the start.
    Run run({pressureStep(0.0), pressureStep(0.0)});
    QVERIFY(run.rig.readForce(run.frame, 200));
    const double present = run.rig.pv->verticalPressure().toKilopascals();
    // A pressure above 10 kPa keeps the second step's target of 0 more than 5 kPa away, so that
    // step is not skipped as well.
    QVERIFY(present > 10.0);
    // A distance of 3 kPa lies inside the 5 kPa limit named in the log message.
    AdvancedKinematicLoadingStep close = pressureStep(present + 3.0);
    run.operation->model()->editStep(0, close);
    run.start();
    run.operation->nextStep();
    QVERIFY(run.rig.logged("Разность давлений не превышает 5 кПа."));
    QVERIFY(run.rig.logged("Ступень 1 будет пропущена."));
    // The move to the next step may need the event loop, hence the retrying check. Index 1 here is
    // the second step, while the log calls the skipped one step 1.
    QTRY_COMPARE(run.operation->currentStep(), 1);
    QVERIFY(run.operation->isRunning());
    run.operation->stop();
}

void TestAdvancedKinematic::firstThreeStepsAreSlow()
{
    Run run({pressureStep(0.0), pressureStep(0.0), pressureStep(0.0), pressureStep(0.0)});
    run.start();
    // Drops the commands sent by the start, so the first list of speeds belongs to the first step.
    run.rig.takeCommands();
    QList<double> speeds;
    for (int i = 0; i < 4; ++i) {
        run.operation->nextStep();
        // This appends the whole list, so a step that commands no speed or two speeds changes the
        // length and fails the comparison.
        speeds << run.speeds();
    }
    // The first three steps run at 0.02 instead of their own 0.5 mm/min; the fourth is the first
    // to get its set speed.
    QCOMPARE(speeds, (QList<double>{0.02, 0.02, 0.02, 0.5}));
    run.operation->stop();
}

void TestAdvancedKinematic::endOfProgram_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::newRow("pauses, the next pause ends") << false;
    QTest::newRow("automatic mode ends at once") << true;
}

void TestAdvancedKinematic::endOfProgram()
{
    QFETCH(bool, autoMode);
    Run run({pressureStep(0.0)});
    run.operation->setAutoMode(autoMode);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.start();
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 0);
    // The program has one step, so this second call goes past its end.
    run.operation->nextStep();
    // In automatic mode the run is already over at this point, so the checks of the paused state
    // below do not apply.
    if (autoMode) {
        QCOMPARE(finished.count(), 1);
        QVERIFY(!run.rig.logged("Испытание приостановлено."));
        return;
    }
    QVERIFY(run.rig.logged("Испытание приостановлено."));
    QVERIFY(run.operation->isRunning());
    QVERIFY(!run.operation->scanTimer()->isActive());
    // At the end of the program a further pause() does not resume anything but finishes the run,
    // and with success.
    run.operation->pause();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<OperationResult>().type(), int(OperationResult::Success));
}

// A step ended by its criterion: the next step does not inherit the count.
// Both steps unload (their targets lie far below the present pressure); the
// recorded pressure of 5 kPa meets both, and the frame does not move, so the
// scans store no point over it.
void TestAdvancedKinematic::nextStepNeedsItsOwnScans()
{
    Run run({pressureStep(10.0), pressureStep(20.0), pressureStep(0.0)});
    QVERIFY(run.rig.readForce(run.frame, 200));
    // The present pressure must lie above both targets, 10 and 20 kPa, for the two steps to
    // unload.
    QVERIFY(run.rig.pv->verticalPressure().toKilopascals() > 30.0);
    run.start();
    const QDateTime now = QDateTime::currentDateTime();
    // These points are what the scans evaluate: 5 kPa lies below both targets, so the criterion is
    // met from the first scan on.
    run.rig.logger.addPoint("VerticalDeform", 0.0, now);
    run.rig.logger.addPoint("VerticalPressure", 5.0, now);
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 0);
    // The scans below are the test's own: the step's scan timer must not add one while the frame starts.
    run.operation->scanTimer()->stop();
    // Waits until the frame really moves, here upwards because the step unloads, before the scans
    // are counted.
    QTRY_COMPARE(run.frame->state(), int(StepperUnit::MovingUp));
    // A step ends on its second scan that meets the criterion: the first scan stays at 0, the
    // second moves to 1, the third stays and the fourth moves to 2. With an inherited count the
    // third scan would already give 2.
    const QList<int> steps{0, 1, 1, 2};
    for (int expected : steps) {
        run.scan();
        QCOMPARE(run.operation->currentStep(), expected);
    }
    QVERIFY(run.rig.logged("Критерий ступени выполнен."));
    run.operation->stop();
}

void TestAdvancedKinematic::chainedRecomputation_data()
{
    QTest::addColumn<bool>("master");
    QTest::addColumn<double>("consolidationMpa"); // < 0: absent
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("next");
    QTest::newRow("mean of building and stress") << true << -1.0 << 407.5 << 80.0;
    // The stored 0.3 MPa is 300 kPa. It raises the target of the current step from 407.5 to 520
    // kPa and leaves the next one at 80.
    QTest::newRow("consolidation mean larger") << true << 0.3 << 520.0 << 80.0;
    // Without the master template entry the targets keep the 0 they were created with, though the
    // switch itself is still marked as done.
    QTest::newRow("not a chained test") << false << -1.0 << 0.0 << 0.0;
}

void TestAdvancedKinematic::chainedRecomputation()
{
    QFETCH(bool, master);
    QFETCH(double, consolidationMpa);
    QFETCH(double, current);
    QFETCH(double, next);
    // All targets start at 0, so a recomputed one can be told from one left alone.
    Run run({pressureStep(0.0, 0.02), pressureStep(0.0, 0.02), pressureStep(0.0, 0.02)});
    QJsonObject experiment{{"VPD_porePressure_kPa", 100.0},
                           {"deviator", QJsonObject{{"stepVertPressure", QJsonObject{{"1step", 0.5}, {"2-6step", 1.0}}}}}};
    // For a negative value the key is left out altogether, which is a different case from a stored
    // zero.
    if (consolidationMpa >= 0.0)
        experiment.insert("middleEffectivPressureConsolidation_MPa", consolidationMpa);
    run.rig.json = QJsonObject{{"experiment", experiment}, {"specimen", QJsonObject{{"pressureBuilding_kPa", 200.0}}}};
    if (master)
        run.rig.json.insert("masterTemplate", "YES");
    QVERIFY(run.operation->maxPressureModel()->setData(run.operation->maxPressureModel()->index(0, 1), 50.0));
    // Reads the limit back, because the threshold of 50 + 120 − 100 = 70 kPa rests on the model
    // having taken it unchanged.
    QCOMPARE(run.operation->maxPressureModel()->data(run.operation->maxPressureModel()->index(0, 1)).toDouble(), 50.0);
    // The switch is off in a fresh operation, so it must be enabled for the scan to act on it.
    run.operation->drainageSwitching.enabled = true;
    QVERIFY(run.rig.readForce(run.frame, 1000)); // far above 50 + 120 − 100 kPa
    run.start();
    // Selects the first step directly instead of through nextStep(), so the frame is not set
    // moving.
    run.operation->setCurrentStep(0);
    // The last recorded pressures; the frame has not moved, so the scan stores no point.
    const QDateTime now = QDateTime::currentDateTime();
    run.rig.logger.addPoint("VerticalDeform", 0.0, now);
    run.rig.logger.addPoint("CellPressure", 300.0, now);
    run.rig.logger.addPoint("PorePressure", 120.0, now);
    run.scan();
    // A size of 1 proves that the scan worked with the 300 kPa entered above and added no reading
    // of its own.
    QCOMPARE(run.rig.logger.curve("CellPressure")->size(), 1);
    QVERIFY(run.operation->drainageSwitching.done);
    QCOMPARE(run.operation->model()->step(0).pressureCriterion.toKilopascals(), current);
    QCOMPARE(run.operation->model()->step(1).pressureCriterion.toKilopascals(), next);
    // The recomputation reaches the current step and the one after it; the third keeps its target.
    QCOMPARE(run.operation->model()->step(2).pressureCriterion.toKilopascals(), 0.0);
    run.operation->stop();
}

QTEST_GUILESS_MAIN(TestAdvancedKinematic)
#include "tst_advancedkinematic.moc"
