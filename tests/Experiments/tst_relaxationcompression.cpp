// The relaxation compression's loading on an instrument on a scripted board:
// the early stop of a loading step, unloading steps and the ones skipped, the
// end criterion at step changes, the stabilisation count and the subsidence
// pause, the loading rate series and the sanity check. Scans are driven by
// invoking their handler; the rate's minute is back-dated.

#include "AbstractCompressionExperiment.h"
#include "Controller.h"
#include "ControllerProtocol.h"
#include "ExperimentData.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "LongTimer.h"
#include "MaxPressureModel.h"
#include "OperationResults.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "RelaxationSteps.h"
#include "StepCells.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

Q_DECLARE_METATYPE(RelaxationLoadingStep)

using namespace Measurements;

using RelaxationSteps::loadingStep;
using RelaxationSteps::unloadingStep;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Holds the deformation and ends once the pressure settles (within a wide band).
RelaxationLoadingStep settlingStep()
{
    RelaxationLoadingStep step = loadingStep(0.0, StepCells::Stabilisation);
    step.stabilisationTime = TimeInterval(5.0);
    step.stabilisationPressure = Pressure::fromKilopascals(1000.0);
    return step;
}

struct Run
{
    explicit Run(const QList<RelaxationLoadingStep> &steps)
    {
        rig.logger.addCurves({"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                              "VerticalPressureSummary", "VerticalDeformSummary", "VerticalDeformRelativeSummary",
                              "Epsilon3"});
        operation.reset(new RelaxationCompressionOperation(rig.pv.get(), &rig.logger));
        for (const RelaxationLoadingStep &step : steps)
            operation->model()->addStep(step);
        operation->maxPressureModel()->setValue(100000.0);
        frame = rig.units().loadFrame;
    }

    // Starts the run and its first step at once instead of after the start delay.
    void startFirstStep()
    {
        operation->start();
        QVERIFY(operation->isRunning());
        QCOMPARE(operation->nextStepTimer()->interval(), 5000);
        const_cast<QTimer *>(operation->nextStepTimer())->stop();
        operation->nextStep();
        // A scan stores only once every polled value has been read.
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh(), 15000);
    }

    // The test scans by hand: the operation's own scan, due every 3 s, is put
    // a day off so that it cannot scan in between; it still runs, for the
    // checks that a pause or the end stops it.
    void scan()
    {
        auto *timer = const_cast<QTimer *>(operation->scanTimer());
        if (timer->isActive())
            timer->start(24 * 3600 * 1000);
        // A scan stores (and decides) from readings taken since the last row.
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFreshSince(rig.logger.rowReadings()), 15000);
        QVERIFY(QMetaObject::invokeMethod(operation.get(), "onScanTimeout"));
    }
    // The minimum time of the stabilisation step has passed.
    void passStabilisationTime() { const_cast<LongTimer *>(operation->stabilisationTimer())->stop(); }
    int count(const QString &text) const { return rig.messages().filter(text).size(); }

    OperationRig rig;
    std::unique_ptr<RelaxationCompressionOperation> operation;
    LoadFrame *frame = nullptr;
};

} // namespace

class TestRelaxationCompression : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void experimentWithItsLoading();
    void loadingStepStopsEarly();
    void unloadingSteps();
    void endCriterion_data();
    void endCriterion();
    void subsidencePauseComesOnce();
    void pauseOutsideTheRun_data();
    void pauseOutsideTheRun();
    void loadingRate_data();
    void loadingRate();
    void sanity_data();
    void sanity();
};

void TestRelaxationCompression::experimentWithItsLoading()
{
    OperationRig rig;
    CompressionRelaxationExperiment experiment(rig.pv.get());
    const QList<AbstractOperation *> main = experiment.mainOperations();
    QCOMPARE(main.size(), 1);
    QCOMPARE(experiment.relaxationCompressionOperation(), main.first());
    QVERIFY(main.first()->isEnabled());
    QCOMPARE(experiment.relaxationCompressionOperation()->loadFrame(), rig.units().loadFrame);
    QCOMPARE(experiment.initialOperations().size(), 3);
    QCOMPARE(experiment.finishingOperations().size(), 2);
    // The six vertical series and the loading rate.
    for (const char *name : {"VerticalPressure", "VerticalDeform", "VerticalDeformRelative", "VerticalPressureSummary",
                             "VerticalDeformSummary", "VerticalDeformRelativeSummary", "Epsilon3"})
        QVERIFY2(experiment.logger()->curve(QLatin1String(name)), name);
    const RelaxationCompressionOperation *operation = experiment.relaxationCompressionOperation();
    QCOMPARE(operation->maxPressureModel()->index(0, 0).data().toString(),
             QStringLiteral("Критерий давления завершения эксперимента"));
    QCOMPARE(operation->subsidencePressureModel()->index(0, 0).data().toString(),
             QStringLiteral("Критерий давления просадочности Pз"));
}

void TestRelaxationCompression::loadingStepStopsEarly()
{
    Run run({loadingStep(0.05), loadingStep(0.05)});
    QVERIFY(run.rig.readDeform(run.frame, 0.0));
    run.startFirstStep();
    QVERIFY(run.rig.logged("Ступень нагружения 1..."));
    QList<SentCommand> commands = run.rig.takeCommands();
    const auto speed = std::find_if(commands.cbegin(), commands.cend(), [](const SentCommand &c) {
        return c.code() == ControllerCommand::StepperSpeed;
    });
    QVERIFY(speed != commands.cend());
    QVERIFY(run.operation->scanTimer()->isActive());
    QCOMPARE(run.operation->scanTimer()->interval(), 3000);

    // 0.003 mm short of the increment the crosshead stops, and earlier by its
    // travel since the reading was taken (the rig answers within tens of
    // milliseconds: 0.3 mm/min adds well under 3 µm); the target grows by
    // the whole increment.
    QVERIFY(run.rig.readDeform(run.frame, 44.0));
    QVERIFY(!run.rig.logged("Установка ступени нагружения 1 выполнена"));
    QVERIFY(run.rig.readDeform(run.frame, 47.1));
    QVERIFY(run.rig.logged("Установка ступени нагружения 1 выполнена"));
    QCOMPARE(run.operation->targetDeform().toMillimeters(), 0.05);
    commands = run.rig.takeCommands();
    QVERIFY(std::any_of(commands.cbegin(), commands.cend(),
                        [](const SentCommand &c) { return c.code() == ControllerCommand::StepperStop; }));
    // Further readings no longer count for the step.
    QVERIFY(run.rig.readDeform(run.frame, 60.0));
    QCOMPARE(run.count("выполнена"), 1);

    run.operation->nextStep();
    QVERIFY(run.rig.readDeform(run.frame, 94.0));
    QCOMPARE(run.count("Установка ступени нагружения 2 выполнена"), 0);
    QVERIFY(run.rig.readDeform(run.frame, 97.1));
    QCOMPARE(run.count("Установка ступени нагружения 2 выполнена"), 1);
    QCOMPARE(run.operation->targetDeform().toMillimeters(), 0.1);
}

void TestRelaxationCompression::unloadingSteps()
{
    Run run({unloadingStep(10.0), loadingStep(0.0), unloadingStep(10.0), unloadingStep(10.0)});
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    QVERIFY(run.rig.readForce(run.frame, 0.0));
    run.startFirstStep();

    // The first step cannot unload anything: skipped, and the next step follows by itself.
    QVERIFY(run.rig.logged("Разгрузка не может быть произведена первой ступенью испытания!"));
    QCOMPARE(run.count("Ступень разгрузки будет пропущена."), 1);
    QTRY_COMPARE(run.operation->currentStep(), 1);
    QVERIFY(run.rig.logged("Установка ступени нагружения 2 выполнена")); // 0 mm: held at once
    QVERIFY(run.rig.takeForceTargets(run.frame).isEmpty());

    // The load rose to 200 N in step 2; unloading by 10 % of it takes 90 % back.
    QVERIFY(run.rig.readForce(run.frame, 200.0));
    const double area = run.rig.specimen.area().value();
    const double loadedKpa = 200.0 / area / 1000.0;
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 2);
    const double targetN = (loadedKpa - 0.9 * loadedKpa) * 1000.0 * area;
    const QList<double> targets = run.rig.takeForceTargets(run.frame);
    QCOMPARE(targets.size(), 1);
    QVERIFY2(std::abs(targets.first() - targetN) <= 5.0, qPrintable(QString::number(targets.first())));
    QCOMPARE(run.frame->state(), int(StepperUnit::Setting));
    // The regulator reports the target held: the frame is released where it stands.
    const int regulator = run.frame->controller()->functionIndex();
    run.rig.report(regulator, 1);
    QTRY_VERIFY(run.rig.logged("Установка ступени нагружения 3 выполнена"));
    run.rig.report(regulator, 0);
    QCOMPARE(run.frame->state(), int(StepperUnit::Idle));

    // A second unloading right after: the step before gained nothing, so it is skipped rather than load.
    QVERIFY(run.rig.readForce(run.frame, 20.0));
    run.operation->nextStep();
    QCOMPARE(run.count("Ступень разгрузки будет пропущена."), 2);
    QVERIFY(run.rig.takeForceTargets(run.frame).isEmpty());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
}

void TestRelaxationCompression::endCriterion_data()
{
    QTest::addColumn<double>("criterionKpa");
    QTest::addColumn<double>("forceN");
    QTest::addColumn<bool>("ends");

    QTest::newRow("0 kPa under a load: ends") << 0.0 << 100.0 << true;
    QTest::newRow("0 kPa without load: goes on") << 0.0 << 0.0 << false;
    QTest::newRow("below the criterion: goes on") << 100.0 << 100.0 << false;
    QTest::newRow("above the criterion: ends") << 80.0 << 100.0 << true;
}

void TestRelaxationCompression::endCriterion()
{
    QFETCH(double, criterionKpa);
    QFETCH(double, forceN);
    QFETCH(bool, ends);

    Run run({loadingStep(0.0), loadingStep(0.0)});
    run.operation->maxPressureModel()->setValue(criterionKpa);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    QVERIFY(run.rig.readForce(run.frame, forceN));
    run.startFirstStep();

    QCOMPARE(finished.count(), ends ? 1 : 0);
    QCOMPARE(run.operation->currentStep(), ends ? -1 : 0);
    QCOMPARE(run.rig.logged(QString("превысило критерий максимального заданного (%1кПа).").arg(criterionKpa)), ends);
    // 100 N on the 38 mm specimen, in six significant figures.
    QCOMPARE(run.rig.logged(QStringLiteral("Текущее давление (88.1745кПа)")), ends);
    if (ends) {
        QCOMPARE(resultType(finished), int(OperationResult::Success));
        return;
    }
    // Scans never test it: only a step change does.
    run.operation->maxPressureModel()->setValue(-1.0);
    run.scan();
    QCOMPARE(finished.count(), 0);
    run.operation->nextStep();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(run.operation->currentStep(), 0);
}

void TestRelaxationCompression::subsidencePauseComesOnce()
{
    MessageRecorder programLog;
    Run run({settlingStep(), settlingStep(), settlingStep(), settlingStep()});
    run.operation->subsidencePressureModel()->setValue(10.0);
    run.operation->setSubsidenceEnabled(true);
    QSignalSpy paused(run.operation.get(), &RelaxationCompressionOperation::pauseEvent);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    QVERIFY(run.rig.readForce(run.frame, 100.0)); // 88 kPa, above Pз
    run.startFirstStep();

    // The minimum time still runs: not qualifying. Then two qualifying scans end the step.
    run.scan();
    QCOMPARE(run.operation->stabilisedScanCount(), 0);
    run.passStabilisationTime();
    run.scan();
    QCOMPARE(run.operation->currentStep(), 0);
    run.scan();
    QVERIFY(run.rig.logged("Параметр ступени выполнен."));
    QCOMPARE(paused.count(), 1);
    QVERIFY(run.rig.logged("Испытание приостановлено"));
    QVERIFY(!programLog.messages()
                 .filter(QRegularExpression(QStringLiteral("^%1 RelaxationCompressionOperation\\.cpp:\\d+ "
                                                           "pause\\(\\) Испытание приостановлено$")
                                                .arg(QRegularExpression::escape(run.rig.pv->instrumentName()))))
                 .isEmpty());
    QVERIFY(!run.operation->scanTimer()->isActive());
    QCOMPARE(run.operation->currentStep(), 0);

    // The view answers with the next step; the count carried over ends it at
    // its first qualifying scan, and above Pз again it moves on without a pause.
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 1);
    QVERIFY(run.operation->scanTimer()->isActive());
    run.passStabilisationTime();
    run.scan();
    QCOMPARE(run.operation->currentStep(), 2);
    QCOMPARE(paused.count(), 1);

    // A non-qualifying scan clears the count: two qualifying ones are needed again.
    run.scan();
    QCOMPARE(run.operation->stabilisedScanCount(), 0);
    run.passStabilisationTime();
    run.scan();
    QCOMPARE(run.operation->currentStep(), 2);
    run.scan();
    QCOMPARE(run.operation->currentStep(), 3);
    QCOMPARE(paused.count(), 1);

    // A second pause ends the run.
    run.operation->pause();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(paused.count(), 1);
}

void TestRelaxationCompression::pauseOutsideTheRun_data()
{
    QTest::addColumn<bool>("ran");
    QTest::newRow("before the start") << false;
    QTest::newRow("after the end of a paused run") << true;
}

void TestRelaxationCompression::pauseOutsideTheRun()
{
    QFETCH(bool, ran);

    Run run({settlingStep(), settlingStep()});
    QSignalSpy paused(run.operation.get(), &RelaxationCompressionOperation::pauseEvent);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    if (ran) {
        run.startFirstStep();
        run.operation->pause();
        QCOMPARE(paused.count(), 1);
        run.operation->stop();
        QCOMPARE(finished.count(), 1);
    }
    // The next operation of the chain holds the frame.
    QVERIFY(run.frame->setTarget(100.0));
    QVERIFY(run.rig.settleRegulator(run.frame));
    const int pauses = paused.count();
    const int messages = run.rig.messages().size();

    run.operation->pause();
    run.operation->pause();
    QCOMPARE(paused.count(), pauses);
    QCOMPARE(finished.count(), ran ? 1 : 0);
    QCOMPARE(run.rig.messages().size(), messages);
    QCOMPARE(run.frame->state(), int(StepperUnit::Locked));
}

void TestRelaxationCompression::loadingRate_data()
{
    QTest::addColumn<int>("testAgeS");
    QTest::addColumn<double>("resumedAtMin"); // the clock of the first run, 0: a fresh test
    QTest::addColumn<bool>("minuteOldPoint");
    QTest::addColumn<bool>("fromTheMinute"); // else 0

    QTest::newRow("first minute: 0") << 30 << 0.0 << true << false;
    QTest::newRow("after a minute: the rise over it") << 120 << 0.0 << true << true;
    QTest::newRow("after a minute, nothing that old: 0") << 120 << 0.0 << false << false;
    QTest::newRow("first point after a resume: 0") << 0 << 40.0 << false << false;
    QTest::newRow("a minute after a resume: the rise over it") << 90 << 40.0 << true << true;
}

void TestRelaxationCompression::loadingRate()
{
    QFETCH(int, testAgeS);
    QFETCH(double, resumedAtMin);
    QFETCH(bool, minuteOldPoint);
    QFETCH(bool, fromTheMinute);

    Run run({loadingStep(0.0)});
    QVERIFY(run.rig.readForce(run.frame, 100.0));
    const QDateTime now = QDateTime::currentDateTime();
    run.rig.logger.setStartTime(now.addSecs(-testAgeS));
    run.rig.logger.setTimeOffset(TimeInterval::fromHoursMinutesSeconds(0, resumedAtMin, 0));
    if (minuteOldPoint)
        run.rig.logger.addPoint("VerticalPressure", 50.0, now.addSecs(-61));
    run.scan();

    const double present = run.rig.pv->verticalPressure().toKilopascals();
    QVERIFY(present > 0.0);
    QCOMPARE(run.rig.logger.lastValue("VerticalPressure"), present);
    const double expected = fromTheMinute ? present - 50.0 : 0.0;
    QCOMPARE(run.rig.logger.lastValue("Epsilon3"), expected);
}

void TestRelaxationCompression::sanity_data()
{
    QTest::addColumn<QList<RelaxationLoadingStep>>("steps");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("no steps") << QList<RelaxationLoadingStep>{}
                              << QStringList{"Не задано ни одной ступени нагружения"};
    QTest::newRow("0 mm holds the deformation") << QList<RelaxationLoadingStep>{loadingStep(0.1), loadingStep(0.0)}
                                                << QStringList{};
    QTest::newRow("negative increment") << QList<RelaxationLoadingStep>{loadingStep(0.1), loadingStep(-0.01)}
                                        << QStringList{"Недопустимое значение -0.01 мм на ступени 2"};
    QTest::newRow("not a number") << QList<RelaxationLoadingStep>{loadingStep(NaN)}
                                  << QStringList{"Недопустимое значение nan мм на ступени 1"};
    QTest::newRow("the specimen's height") << QList<RelaxationLoadingStep>{loadingStep(76.0)}
                                           << QStringList{"Недопустимое значение 76 мм на ступени 1"};
    QTest::newRow("relief limits") << QList<RelaxationLoadingStep>{unloadingStep(25.0), unloadingStep(0.01)}
                                   << QStringList{};
    QTest::newRow("relief outside") << QList<RelaxationLoadingStep>{unloadingStep(25.5), unloadingStep(0.005)}
                                    << QStringList{"Недопустимое значение 25.5 % кПа на ступени 1",
                                                   "Недопустимое значение 0.005 % кПа на ступени 2"};
}

void TestRelaxationCompression::sanity()
{
    QFETCH(QList<RelaxationLoadingStep>, steps);
    QFETCH(QStringList, messages);

    Run run(steps);
    const AbstractOperation::SanityCheckResult result = run.operation->checkSanity();
    QCOMPARE(result.error, !messages.isEmpty());
    QCOMPARE(result.messages, messages);
}

QTEST_GUILESS_MAIN(TestRelaxationCompression)
#include "tst_relaxationcompression.moc"
