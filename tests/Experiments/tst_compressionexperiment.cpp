// The static compression experiment against an instrument on a board on a
// pseudo-terminal: its lists as the compression view finds them, the wait
// for the operator before the contact adjustment, and the reason it reports
// after a soft restore.

#include "AbstractCompressionExperiment.h"
#include "ControllerProtocol.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadAdjustOperation.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "OperationRig.h"
#include "ParkLoadingOperation.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "StaticCompressionOperation.h"
#include "Stepper.h"
#include "TipRecorder.h"
#include "ZeroOperations.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace Measurements;
using TestSupport::TipRecorder;

namespace {

// Drives a CompressionStaticExperiment directly, with no view, through its operations, signals and
// slots. Each test builds its own OperationRig first and the experiment second, since the
// experiment takes the rig's process variables; locals are destroyed in reverse, so the experiment
// goes before them. The settings are one instance shared by the tests, so they are reset before
// each one. Progress that depends on the board is awaited with QTRY macros, which keep the event
// loop running, while effects of a direct call are compared at once.
QStringList classNames(const QList<AbstractOperation *> &operations)
{
    QStringList names;
    for (const AbstractOperation *operation : operations)
        names << QString::fromLatin1(operation->metaObject()->className());
    return names;
}

// The flags come in list order, so flag i belongs to name i of classNames(), and comparing whole
// lists also catches a missing or extra operation.
QList<bool> enabledFlags(const QList<AbstractOperation *> &operations)
{
    QList<bool> flags;
    for (const AbstractOperation *operation : operations)
        flags << operation->isEnabled();
    return flags;
}

} // namespace

class TestCompressionExperiment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void listsForTheView();
    void waitsForTheAdjustmentTip();
    void reasonAfterSoftRestore_data();
    void reasonAfterSoftRestore();

private:
    // Removed together with the test object, so data written by a run does not outlive the
    // program.
    QTemporaryDir m_dataDir;
};

// Runs once, before the tests; a failure here makes Qt Test run none of them.
void TestCompressionExperiment::initTestCase()
{
    Measurements::registerMetaTypes();
    QVERIFY(m_dataDir.isValid());
}

// Runs before every test function and every data row, so tips or a data path set by one test do
// not leak into the next.
void TestCompressionExperiment::init()
{
    SettingsManager::instance().resetForTesting();
}

void TestCompressionExperiment::listsForTheView()
{
    OperationRig rig;
    CompressionStaticExperiment experiment(rig.pv.get());

    QCOMPARE(classNames(experiment.initialOperations()),
             (QStringList{"LoadingForceZeroOperation", "LoadFrameAdjustOperation", "DeformZeroOperation"}));
    // The frame adjustment is off in a new experiment, which is why waitsForTheAdjustmentTip() has
    // to enable it before starting.
    QCOMPARE(enabledFlags(experiment.initialOperations()), (QList<bool>{true, false, true}));
    QCOMPARE(classNames(experiment.mainOperations()), QStringList{"StaticCompressionOperation"});
    QCOMPARE(enabledFlags(experiment.mainOperations()), QList<bool>{true});
    QCOMPARE(classNames(experiment.finishingOperations()),
             (QStringList{"ParkLoadingOperation", "LoadingForceResetOperation"}));
    QCOMPARE(enabledFlags(experiment.finishingOperations()), (QList<bool>{false, true}));
    QCOMPARE(experiment.staticCompressionOperation(), experiment.mainOperations().first());

    // Every operation works on the load frame of the instrument.
    const InstrumentUnits units = rig.units();
    // The casts are dereferenced unchecked: the class names compared above return from the test
    // first if an operation has another type.
    QCOMPARE(qobject_cast<LoadAdjustOperation *>(experiment.initialOperations().at(1))->unit(), units.loadFrame);
    QCOMPARE(qobject_cast<LoadingForceZeroOperation *>(experiment.initialOperations().at(0))->unit(),
             units.loadFrame);
    QCOMPARE(qobject_cast<ParkLoadingOperation *>(experiment.finishingOperations().at(0))->unit(), units.loadFrame);

    for (const char *name : {"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                             "VerticalPressureSummary", "VerticalDeformSummary", "VerticalDeformRelativeSummary"})
        QVERIFY2(experiment.logger()->curve(QLatin1String(name)), name);
    QVERIFY(!experiment.logger()->curve(QStringLiteral("Epsilon3")));
}

void TestCompressionExperiment::waitsForTheAdjustmentTip()
{
    TipRecorder operatorStandIn;
    OperationRig rig; // the settings afresh
    SettingsManager::instance().setEnableTips(true);
    SettingsManager::instance().setTestDataPath(m_dataDir.path());
    CompressionStaticExperiment experiment(rig.pv.get());
    AbstractOperation *adjustment = experiment.initialOperations().at(AbstractCompressionExperiment::Adjustment);
    AbstractOperation *deformZero = experiment.initialOperations().at(AbstractCompressionExperiment::DeformZero);
    adjustment->setEnabled(true);
    experiment.mainOperations().first()->setEnabled(false); // the loading is not what this test is about
    // The spies are attached before start(), so the zero counts checked while the tip is showing
    // cover the whole run up to then.
    QSignalSpy adjustmentStarted(adjustment, &AbstractOperation::started);
    QSignalSpy deformZeroStarted(deformZero, &AbstractOperation::started);
    QSignalSpy finished(&experiment, &ExperimentSequencer::finished);
    // The frame's force read, as a start finds it once the program has polled.
    LoadFrame *frame = rig.units().loadFrame;
    QVERIFY(frame->readForce({}));
    QTRY_VERIFY_WITH_TIMEOUT(frame->hasForceReading(), 15000);

    experiment.start();
    QCOMPARE(experiment.state(), ExperimentChain::State::Preparing);
    // The force zero ends after the event loop; then the tip holds the chain.
    QTRY_VERIFY_WITH_TIMEOUT(operatorStandIn.isShowing(), 15000);
    QCOMPARE(operatorStandIn.showing().tip.title, QStringLiteral("Автоматическая настройка силовой рамы"));
    QCOMPARE(operatorStandIn.showing().tip.text,
             QStringLiteral("<p>1) Шток одометра должен прилегать к образцу</p>"
                            "<p>2) Расстояние от силовой рамы до штока - 1...5 мм</p>"));
    QCOMPARE(operatorStandIn.showing().instrumentName, rig.instrument->name());
    // Keeps the event loop turning for a while, so that an adjustment wrongly started behind the
    // tip would have time to show up in the counts.
    QTest::qWait(200);
    QCOMPARE(adjustmentStarted.count(), 0);
    QCOMPARE(deformZeroStarted.count(), 0);
    QCOMPARE(experiment.state(), ExperimentChain::State::Preparing);

    // The count is compared with no wait in between, so confirming must start the adjustment
    // within this call.
    operatorStandIn.confirm();
    QCOMPARE(adjustmentStarted.count(), 1);
    QVERIFY(adjustment->isRunning());
    QCOMPARE(deformZeroStarted.count(), 0);
    // Ends the adjustment by hand instead of waiting for a contact. The slot is looked up by name
    // at run time: renaming it still compiles, but the call then returns false and fails here.
    QVERIFY(QMetaObject::invokeMethod(adjustment, "finishAdjustOperation"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(deformZeroStarted.count(), 1);
    QCOMPARE(experiment.state(), ExperimentChain::State::Finished);
    // Counted after the finish, so the finishing operations must not have raised a second tip
    // either.
    QCOMPARE(operatorStandIn.tips().size(), 1);
}

void TestCompressionExperiment::reasonAfterSoftRestore_data()
{
    QTest::addColumn<qint32>("steps"); // the drive's step counter, one micrometre a step
    QTest::addColumn<int>("reason");

    // Only a counter of exactly 0 gives reason 2; a single step either way gives 1, so the check
    // must not treat negative positions as lost.
    QTest::newRow("exactly 0: positions lost") << 0 << 2;
    QTest::newRow("one step up") << 1 << 1;
    QTest::newRow("one step down (negative)") << -1 << 1;
}

void TestCompressionExperiment::reasonAfterSoftRestore()
{
    QFETCH(qint32, steps);
    QFETCH(int, reason);

    OperationRig rig;
    CompressionStaticExperiment experiment(rig.pv.get());
    LoadFrame *unit = rig.units().loadFrame;
    const int drive = unit->stepper()->functionIndex();
    // Somewhere else first, so that the reading below is one the board gave.
    rig.report(drive, 7);
    unit->subscribeStepper(true);
    QTRY_COMPARE_WITH_TIMEOUT(qAbs(unit->position().toMicrometers()), 7.0, 15000);
    rig.report(drive, steps);
    // Magnitudes are compared, so the direction sign of the drive does not matter: for -1 steps
    // the wait ends at 1.0. In the zero row the position has to drop from 7 to 0, which an
    // untouched initial zero could not imitate.
    QTRY_COMPARE_WITH_TIMEOUT(qAbs(unit->position().toMicrometers()), double(qAbs(steps)), 15000);

    QSignalSpy reconnection(&experiment, &ExperimentSequencer::reconnectionEvent);
    // Forgets the commands sent so far, so an earlier status request cannot satisfy the search at
    // the end.
    rig.sent.clear();
    // Calls the timeout slot by name rather than waiting for its timer; the signal is expected
    // before the call returns.
    QVERIFY(QMetaObject::invokeMethod(&experiment, "onSoftRestoreTimerTimeout"));
    QCOMPARE(reconnection.count(), 1);
    QCOMPARE(reconnection.first().at(0).toInt(), reason);
    // The shear device, polled by nobody, is asked for its status too.
    const int shearDrive = rig.units().shearDevice->stepper()->functionIndex();
    // Matching the drive index as well as the code keeps the load frame's own status requests from
    // counting.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(rig.sent.cbegin(), rig.sent.cend(),
                                         [shearDrive](const SentCommand &command) {
                                             return command.code() == ControllerCommand::StepperStatus
                                                 && command.index() == shearDrive;
                                         }),
                             3000);
}

// Needs no GUI application object. The moc output is included because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestCompressionExperiment)
#include "tst_compressionexperiment.moc"
