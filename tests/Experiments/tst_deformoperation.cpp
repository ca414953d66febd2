// The swelling steps on an instrument on a scripted board: the stabilisation
// window, timed steps that end once, the summary of the last step change, a
// step of a month, the second frame's values, and that nothing is ever
// commanded to a drive. Scans and timeouts are driven by invoking their
// handlers; stabilisation windows are back-dated points.

#include "TestClock.h"
#include "ControllerProtocol.h"
#include "DeformModel.h"
#include "DeformOperation.h"
#include "ExperimentData.h"
#include "IncrementalTimer.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "LongTimer.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "StepCells.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Measurements;

namespace {

DeformStep timedStep(const TimeLongInterval &duration)
{
    DeformStep step;
    step.criterion = StepCells::Duration;
    step.duration = duration;
    return step;
}

DeformStep stabilisationStep(int type, double threshold, double windowS)
{
    DeformStep step;
    step.criterion = StepCells::Stabilisation;
    step.stabilisationType = type;
    step.stabilisationAbsolute = Length::fromMillimeters(threshold);
    step.stabilisationRelative = threshold;
    step.stabilisationPressure = Pressure::fromKilopascals(threshold);
    step.stabilisationTime = TimeLongInterval(windowS);
    return step;
}

// A swelling stage on the rig with the series of a compression chain.
template<typename Operation = LoadFrameDeformOperation>
struct Run
{
    explicit Run(const QList<DeformStep> &steps)
    {
        rig.logger.addCurves({"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                              "VerticalPressureSummary", "VerticalDeformSummary", "VerticalDeformRelativeSummary"});
        operation.reset(new Operation(rig.pv.get(), &rig.logger));
        for (const DeformStep &step : steps)
            operation->model()->addStep(step);
    }

    // Starts the run and its first step at once instead of after the start delay.
    void startFirstStep()
    {
        operation->start();
        QVERIFY(operation->isRunning());
        QVERIFY(operation->nextStepTimer()->isActive());
        QCOMPARE(operation->nextStepTimer()->interval(), 20 + 5000);
        const_cast<QTimer *>(operation->nextStepTimer())->stop();
        // A scan stores only once every polled value has been read.
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh(), 15000);
        operation->nextStep();
    }

    int summaryPoints() const { return rig.logger.curve("VerticalPressureSummary")->size(); }

    OperationRig rig;
    std::unique_ptr<DeformOperation> operation;
};

// The stepper and regulator commands that would move a drive.
bool isDriveCommand(const SentCommand &command)
{
    switch (command.code()) {
    case ControllerCommand::StepperSpeed:
    case ControllerCommand::StepperStop:
    case ControllerCommand::StepperNull:
    case ControllerCommand::ControllerSet:
    case ControllerCommand::ControllerLock:
        return true;
    default:
        return false;
    }
}

} // namespace

class TestDeformOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void stabilisationWindow_data();
    void stabilisationWindow();
    void timedStepsEndOnce();
    void lastStepChangeStoresSummary();
    void monthLongStepIsHeld();
    void secondFrameValues();
    void resetAndSanity();
};

void TestDeformOperation::stabilisationWindow_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<double>("windowS");
    QTest::addColumn<double>("change"); // of the series over the window
    QTest::addColumn<bool>("earlierPoint");
    QTest::addColumn<bool>("windowPassed");
    QTest::addColumn<bool>("ends");

    const int abs = DeformModel::AbsoluteStabilisation;
    const int rel = DeformModel::RelativeStabilisation;
    const int prs = DeformModel::PressureStabilisation;
    QTest::newRow("deformation settled") << abs << 0.01 << 10.0 << 0.005 << true << true << true;
    QTest::newRow("deformation at the threshold") << abs << 0.01 << 10.0 << 0.01 << true << true << true;
    QTest::newRow("deformation still moving") << abs << 0.01 << 10.0 << 0.02 << true << true << false;
    QTest::newRow("a 4 s window never ends a step") << abs << 0.01 << 4.0 << 0.0 << true << true << false;
    QTest::newRow("the 5 s window may") << abs << 0.01 << 5.0 << 0.0 << true << true << true;
    QTest::newRow("window time not passed") << abs << 0.01 << 10.0 << 0.0 << true << false << false;
    QTest::newRow("no point that old") << abs << 0.01 << 10.0 << 0.0 << false << true << false;
    QTest::newRow("relative settled") << rel << 0.001 << 10.0 << 0.0005 << true << true << true;
    QTest::newRow("relative moving") << rel << 0.001 << 10.0 << 0.002 << true << true << false;
    QTest::newRow("pressure settled") << prs << 5.0 << 10.0 << 4.0 << true << true << true;
    QTest::newRow("pressure moving") << prs << 5.0 << 10.0 << 6.0 << true << true << false;
}

void TestDeformOperation::stabilisationWindow()
{
    QFETCH(int, type);
    QFETCH(double, threshold);
    QFETCH(double, windowS);
    QFETCH(double, change);
    QFETCH(bool, earlierPoint);
    QFETCH(bool, windowPassed);
    QFETCH(bool, ends);

    Run<> run({stabilisationStep(type, threshold, windowS), DeformStep()});
    run.startFirstStep();
    QCOMPARE(run.operation->currentStep(), 0);
    QVERIFY(run.rig.logged(type == DeformModel::PressureStabilisation ? "Ожидание стабилизации давления"
                                                                       : "Ожидание стабилизации деформации"));
    QVERIFY(run.operation->stabilisationTimer()->isActive());
    if (windowPassed)
        const_cast<LongTimer *>(run.operation->stabilisationTimer())->stop();

    // The scan stores the present values (all 0 on the rig); the series held
    // `change` more one window and a second ago.
    const QString series = type == DeformModel::AbsoluteStabilisation   ? "VerticalDeform"
                           : type == DeformModel::RelativeStabilisation ? "VerticalDeformRelative"
                                                                        : "VerticalPressure";
    const QDateTime now = QDateTime::currentDateTime();
    if (earlierPoint)
        run.rig.logger.addPoint(series, change, now.addMSecs(qint64(-(windowS + 1.0) * 1000)));
    run.rig.logger.addPoint(series, change, now.addMSecs(-500));
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanTimeout"));

    QCOMPARE(run.operation->currentStep(), ends ? 1 : 0);
    QCOMPARE(run.rig.logged("Критерий стабилизации выполнен"), ends);
    // A step that goes on scans a band later; a new step scans at once.
    QCOMPARE(run.operation->scanTimer()->scanInterval().toSeconds(), ends ? 0.0 : 1.0);
}

void TestDeformOperation::timedStepsEndOnce()
{
    Run<> run({timedStep(TimeLongInterval(1.0)), timedStep(TimeLongInterval(1.5))});
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    QSignalSpy changed(run.operation.get(), &DeformOperation::currentStepChanged);
    run.startFirstStep();
    QVERIFY(run.operation->durationTimer()->isActive());
    QCOMPARE(run.operation->durationTimer()->interval(), qint64(1000));

    // The repeating duration timer is started afresh at the step change.
    QVERIFY(QMetaObject::invokeMethod(const_cast<LongTimer *>(run.operation->durationTimer()), "onPieceTimeout"));
    QCOMPARE(run.operation->currentStep(), 1);
    QVERIFY(run.rig.logged("Заданный временной интервал закончился"));
    QCOMPARE(run.operation->durationTimer()->interval(), qint64(1500));

    // The last step's time ends the run, once: its timer does not repeat.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).value<OperationResult>().type(), int(OperationResult::Success));
    QVERIFY(!run.operation->durationTimer()->isActive());
    QVERIFY(!run.operation->scanTimer()->isActive());
    QTest::qWait(2000);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(run.summaryPoints(), 3);

    // Nothing of the run moved a drive.
    for (const SentCommand &command : run.rig.takeCommands())
        QVERIFY2(!isDriveCommand(command), qPrintable(QString::number(command.word, 16)));
}

void TestDeformOperation::lastStepChangeStoresSummary()
{
    Run<> run({DeformStep()});
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    // The rows are stamped by the test clock, not the wall clock.
    const QDateTime before = TestClock::now();
    run.startFirstStep();
    // begin() counts the data rows' time from here.
    QVERIFY(run.rig.logger.startTime() >= before);
    QCOMPARE(run.summaryPoints(), 1);
    QVERIFY(run.rig.logged("Ступень набухания 1..."));
    QCOMPARE(finished.count(), 0);

    // A manual step waits for the operator.
    QTest::qWait(300);
    QCOMPARE(run.operation->currentStep(), 0);
    QVERIFY(run.rig.logger.curve("VerticalDeform")->size() >= 1); // the first scan comes at once

    run.operation->nextStep();
    QCOMPARE(run.summaryPoints(), 2);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<OperationResult>().type(), int(OperationResult::Success));
    for (const SentCommand &command : run.rig.takeCommands())
        QVERIFY2(!isDriveCommand(command), qPrintable(QString::number(command.word, 16)));
}

void TestDeformOperation::monthLongStepIsHeld()
{
    const TimeLongInterval month = TimeLongInterval::fromDaysHoursMinutesSeconds(30, 0, 0, 0);
    DeformStep stabilising = stabilisationStep(DeformModel::AbsoluteStabilisation, 0.01, month.toSeconds());
    Run<> run({timedStep(month), stabilising, DeformStep()});
    QSignalSpy timeouts(run.operation->durationTimer(), &LongTimer::timeout);
    run.startFirstStep();

    const qint64 monthMs = 30LL * 86400 * 1000;
    const LongTimer *duration = run.operation->durationTimer();
    QVERIFY(duration->isActive());
    QCOMPARE(duration->interval(), monthMs);
    QVERIFY(duration->pieceInterval() > 0);
    QVERIFY(duration->remainingTime() > monthMs - 60000);
    // 29 days pass: still the first step.
    for (int day = 1; day < 30; ++day)
        QVERIFY(QMetaObject::invokeMethod(const_cast<LongTimer *>(duration), "onPieceTimeout"));
    QCOMPARE(timeouts.count(), 0);
    QCOMPARE(run.operation->currentStep(), 0);
    QVERIFY(QMetaObject::invokeMethod(const_cast<LongTimer *>(duration), "onPieceTimeout"));
    QCOMPARE(timeouts.count(), 1);
    QCOMPARE(run.operation->currentStep(), 1);

    // The month-long stabilisation window holds the same way.
    const LongTimer *window = run.operation->stabilisationTimer();
    QVERIFY(window->isActive());
    QCOMPARE(window->interval(), monthMs);
    QVERIFY(window->remainingTime() > monthMs - 60000);
}

void TestDeformOperation::secondFrameValues()
{
    Run<LoadFrameSecondDeformOperation> run({DeformStep(), DeformStep()});
    LoadFrame *second = run.rig.units().shearDevice;
    QCOMPARE(run.operation->unit(), second);
    QCOMPARE(run.operation->unitName(), QStringLiteral("второй силовой рамы"));
    QVERIFY(run.rig.readForce(second, 500.0));
    QVERIFY(run.rig.readDeform(second, 380.0));
    run.startFirstStep();
    QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "onScanTimeout"));

    const double kilopascals = run.rig.pv->shearPressure().toKilopascals();
    QVERIFY(kilopascals > 400.0);
    Logger &log = run.rig.logger;
    QCOMPARE(log.lastValue("VerticalPressureSummary"), kilopascals);
    QCOMPARE(log.lastValue("VerticalPressure"), kilopascals);
    QCOMPARE(log.lastValue("VerticalDeform"), 0.38);
    QCOMPARE(log.lastValue("VerticalDeformRelative"), 0.38 / 76.0);

    ShearDeviceDeformOperation carriage(run.rig.pv.get(), &run.rig.logger);
    QCOMPARE(carriage.unit(), second);
    QCOMPARE(carriage.unitName(), QStringLiteral("срезовой каретки"));
}

void TestDeformOperation::resetAndSanity()
{
    Run<> run({timedStep(TimeLongInterval(60.0)), DeformStep()});
    run.startFirstStep();
    QVERIFY(run.operation->durationTimer()->isActive());
    run.operation->reset();
    QCOMPARE(run.operation->currentStep(), -1);
    QVERIFY(!run.operation->durationTimer()->isActive());
    QVERIFY(!run.operation->scanTimer()->isActive());
    QVERIFY(run.operation->isRunning()); // the run goes on

    LoadFrameDeformOperation empty(run.rig.pv.get(), &run.rig.logger);
    const AbstractOperation::SanityCheckResult check = empty.checkSanity();
    QVERIFY(check.error);
    QCOMPARE(check.messages, QStringList{"Не задано ни одной ступени нагружения"});
    QVERIFY(!run.operation->checkSanity().error);
}

QTEST_GUILESS_MAIN(TestDeformOperation)
#include "tst_deformoperation.moc"
