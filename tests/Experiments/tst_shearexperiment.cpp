// The static direct-shear experiments (plain and second variant) against an
// instrument on a board on a pseudo-terminal: their lists as the shear views
// find them, the wait for the operator before the load-frame adjustment and
// the reason reported after a soft restore. (The polls after the end of a
// test are watched on the simulated board, in tst_shearrun.)

#include "AbstractShearExperiment.h"
#include "ControllerProtocol.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "OperationRig.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "StaticCompressionOperation.h"
#include "StaticShearOperation.h"
#include "Stepper.h"
#include "TipRecorder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::TipRecorder;

namespace {

// The meta-object reports the run-time class, so one string list checks both the concrete types
// and their order. A subclass without Q_OBJECT would show up under its base's name.
QStringList classNames(const QList<AbstractOperation *> &operations)
{
    QStringList names;
    for (const AbstractOperation *operation : operations)
        names << QString::fromLatin1(operation->metaObject()->className());
    return names;
}

// The flags keep the list's order, so flag i belongs to the name at i in classNames.
QList<bool> enabledFlags(const QList<AbstractOperation *> &operations)
{
    QList<bool> flags;
    for (const AbstractOperation *operation : operations)
        flags << operation->isEnabled();
    return flags;
}

// The carriage on its own functions, as the shear instruments name them.
void ownShearChannels(InstrumentConfig *config)
{
    // The carriage must not share function indexes with the load frame. reasonAfterSoftRestore
    // reports a position per function index, and with a shared one the carriage's report would
    // replace the frame's.
    config->unitConfig(QStringLiteral("shearDevice"))->channels =
        UnitChannels(QStringLiteral("SensLoad1"), QStringLiteral("SensDeform1"), QStringLiteral("ActShear0"),
                     QStringLiteral("CtrlShear0"));
}

// The two variants are built from different parts of the rig, which keeps ownership of them.
// Declare the rig before the experiment, so that the experiment is destroyed first.
std::unique_ptr<ExperimentSequencer> makeExperiment(OperationRig &rig, bool m1)
{
    if (m1)
        return std::make_unique<StaticShearExperimentM1>(rig.instrument.get(), &rig.specimen);
    return std::make_unique<StaticShearExperiment>(rig.pv.get());
}

// Whether the board received a poll of the load frame or the shear carriage.
bool polledLoadingUnits(const OperationRig &rig)
{
    // Gathers six readings to look for: two sensors and the stepper of each unit. A set absorbs
    // any index that occurs twice.
    QSet<int> functions;
    for (LoadFrame *unit : {rig.units().loadFrame, rig.units().shearDevice}) {
        functions << unit->sensor(0)->functionIndex() << unit->sensor(1)->functionIndex()
                  << unit->stepper()->functionIndex();
    }
    for (const SentCommand &command : rig.sent) {
        // Both conditions are needed: other commands go to these functions too, and other
        // functions are polled as well. The first match on either unit settles the answer.
        if (UnitRig::isGetCommand(command.code()) && functions.contains(command.index()))
            return true;
    }
    // An empty record also ends here, so a caller that has just cleared it has to retry.
    return false;
}

} // namespace

class TestShearExperiment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void listsForTheView_data();
    void listsForTheView();
    void adjustmentTip_data();
    void adjustmentTip();
    void reasonAfterSoftRestore_data();
    void reasonAfterSoftRestore();

private:
    // Outlives every test function, and the folder is deleted with the object, so an experiment
    // writing there must be gone by then.
    QTemporaryDir m_dataDir;
};

void TestShearExperiment::initTestCase()
{
    Measurements::registerMetaTypes();
    // A failure here makes Qt Test skip all the test functions instead of running them without a
    // folder.
    QVERIFY(m_dataDir.isValid());
}

void TestShearExperiment::init()
{
    // The settings are one shared instance and adjustmentTip changes them. Qt Test calls this
    // before each data row, so no row starts with the tips or data path of the one before.
    SettingsManager::instance().resetForTesting();
}

void TestShearExperiment::listsForTheView_data()
{
    QTest::addColumn<bool>("m1");
    QTest::addColumn<QStringList>("main");
    QTest::newRow("plain") << false
                           << QStringList{"StaticCompressionOperation", "ShearDeviceAdjustOperation",
                                          "DeformZeroOperation", "StaticShearOperation"};
    // The extra force zeroing comes second, which moves the shear from index 3 to index 4. The
    // test therefore takes the shear from the end of the list.
    QTest::newRow("M1") << true
                        << QStringList{"StaticCompressionOperation", "LoadingForceZeroOperation",
                                       "ShearDeviceAdjustOperation", "DeformZeroOperation", "StaticShearOperation"};
}

void TestShearExperiment::listsForTheView()
{
    QFETCH(bool, m1);
    QFETCH(QStringList, main);
    OperationRig rig(ownShearChannels);
    std::unique_ptr<ExperimentSequencer> experiment = makeExperiment(rig, m1);

    QCOMPARE(classNames(experiment->initialOperations()),
             (QStringList{"LoadingForceZeroOperation", "LoadFrameAdjustOperation", "DeformZeroOperation"}));
    QCOMPARE(classNames(experiment->mainOperations()), main);
    QCOMPARE(classNames(experiment->finishingOperations()),
             (QStringList{"ParkLoadingOperation", "ParkLoadingOperation", "LoadingForceResetOperation",
                          "LoadingForceResetOperation"}));
    // Only the two parkings are off.
    QCOMPARE(enabledFlags(experiment->initialOperations()), (QList<bool>{true, true, true}));
    // The expected length follows the row: four flags for the plain variant, five for M1.
    QCOMPARE(enabledFlags(experiment->mainOperations()), QVector<bool>(main.size(), true).toList());
    QCOMPARE(enabledFlags(experiment->finishingOperations()), (QList<bool>{false, false, true, true}));

    StaticCompressionOperation *compression = nullptr;
    StaticShearOperation *shear = nullptr;
    if (m1) {
        // The cast is unchecked and holds only because the same m1 flag chose the class in
        // makeExperiment. Keep the two branches in step.
        auto *typed = static_cast<StaticShearExperimentM1 *>(experiment.get());
        compression = typed->staticCompressionOperation();
        shear = typed->staticShearOperation();
    } else {
        auto *typed = static_cast<StaticShearExperiment *>(experiment.get());
        compression = typed->staticCompressionOperation();
        shear = typed->staticShearOperation();
    }
    // Compares addresses, not classes: the accessor has to return the very object that the
    // sequencer runs.
    QCOMPARE(compression, experiment->mainOperations().first());
    QCOMPARE(shear, experiment->mainOperations().last());
    QVERIFY(shear);
    QCOMPARE(shear->unit(), rig.units().shearDevice);
    QCOMPARE(compression->unit(), rig.units().loadFrame);

    for (const char *name : {"VerticalPressure", "VerticalDeform", "VerticalDeformRelative", "ShearPressure",
                             "ShearDeform", "ShearDeformRelative"})
        QVERIFY2(experiment->logger()->curve(QLatin1String(name)), name);
    QVERIFY(!experiment->logger()->curve(QStringLiteral("VerticalPressureSummary")));

    // Both loading units are polled from construction on.
    rig.sent.clear();
    // Polls sent during construction were dropped by the clear above, so only one sent from now on
    // can pass.
    QTRY_VERIFY_WITH_TIMEOUT(polledLoadingUnits(rig), 10000);
}

void TestShearExperiment::adjustmentTip_data()
{
    QTest::addColumn<bool>("m1");
    QTest::newRow("plain goes on") << false;
    QTest::newRow("M1 waits") << true;
}

void TestShearExperiment::adjustmentTip()
{
    QFETCH(bool, m1);
    TipRecorder operatorStandIn;
    OperationRig rig(ownShearChannels);
    // Tips are on in both rows, so the zero tips expected of the plain variant come from the
    // experiment and not from the setting.
    SettingsManager::instance().setEnableTips(true);
    SettingsManager::instance().setTestDataPath(m_dataDir.path());
    std::unique_ptr<ExperimentSequencer> experiment = makeExperiment(rig, m1);
    AbstractOperation *adjustment = experiment->initialOperations().at(AbstractShearExperiment::Adjustment);
    // With the main operations off, the run cannot go on to load the specimen should the
    // adjustment end before the stop below.
    for (AbstractOperation *operation : experiment->mainOperations())
        operation->setEnabled(false);
    // Has to be connected before the start, or an early adjustment would go uncounted.
    QSignalSpy adjustmentStarted(adjustment, &AbstractOperation::started);

    experiment->start();
    if (m1) {
        QTRY_VERIFY_WITH_TIMEOUT(operatorStandIn.isShowing(), 15000);
        QCOMPARE(operatorStandIn.showing().tip.title, QStringLiteral("Автоматическая настройка силовой рамы"));
        QCOMPARE(operatorStandIn.showing().tip.text,
                 QStringLiteral("<p>1) Шток одометра должен прилегать к образцу</p>"
                                "<p>2) Расстояние от силовой рамы до штока - 1...5 мм</p>"
                                "<p>3) Для предуплотнения, необходим вертикальный датчик деформации</p>"));
        // qWait keeps the event loop running, so an adjustment that did not wait for the operator
        // would start here and be counted.
        QTest::qWait(200);
        QCOMPARE(adjustmentStarted.count(), 0);
        // The M1 run goes on only after this; without it the wait below would time out.
        operatorStandIn.confirm();
    }
    QTRY_COMPARE_WITH_TIMEOUT(adjustmentStarted.count(), 1, 15000);
    // Checked after the adjustment has started, so a second tip shown on the way there would fail
    // the M1 row.
    QCOMPARE(operatorStandIn.tips().size(), m1 ? 1 : 0);
    experiment->stop();
}

void TestShearExperiment::reasonAfterSoftRestore_data()
{
    QTest::addColumn<bool>("m1");
    QTest::addColumn<qint32>("frameSteps"); // one micrometre a step
    QTest::addColumn<qint32>("carriageSteps");
    QTest::addColumn<int>("reason");

    for (bool m1 : {false, true}) {
        const char *family = m1 ? "M1" : "plain";
        // Reason 2 is expected only with both units exactly at 0. One step on either, 0.001 mm,
        // already gives 1, so the rows pin the comparison down to a single micrometre.
        QTest::addRow("%s: both at 0", family) << m1 << 0 << 0 << 2;
        QTest::addRow("%s: carriage at 0.001 mm", family) << m1 << 0 << 1 << 1;
        QTest::addRow("%s: frame at 0.001 mm", family) << m1 << 1 << 0 << 1;
    }
}

void TestShearExperiment::reasonAfterSoftRestore()
{
    QFETCH(bool, m1);
    QFETCH(qint32, frameSteps);
    QFETCH(qint32, carriageSteps);
    QFETCH(int, reason);

    OperationRig rig(ownShearChannels);
    std::unique_ptr<ExperimentSequencer> experiment = makeExperiment(rig, m1);
    LoadFrame *frame = rig.units().loadFrame;
    LoadFrame *carriage = rig.units().shearDevice;
    // Somewhere else first, so that the readings below are ones the board gave.
    for (LoadFrame *unit : {frame, carriage}) {
        // Seven matches none of the rows' targets, 0 and 1, so the later waits cannot pass on this
        // reading.
        rig.report(unit->stepper()->functionIndex(), 7);
        // The subscription is left on, and through it the positions reported after this loop
        // arrive as well.
        unit->subscribeStepper(true);
        QTRY_COMPARE_WITH_TIMEOUT(unit->position().toMicrometers(), 7.0, 15000);
    }
    rig.report(frame->stepper()->functionIndex(), frameSteps);
    rig.report(carriage->stepper()->functionIndex(), carriageSteps);
    // Both new readings must be in before the slot runs; otherwise the reason would be judged on
    // the old 7 micrometres.
    QTRY_COMPARE_WITH_TIMEOUT(frame->position().toMicrometers(), double(frameSteps), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(carriage->position().toMicrometers(), double(carriageSteps), 15000);

    QSignalSpy reconnection(experiment.get(), &ExperimentSequencer::reconnectionEvent);
    // Calls the slot by name, without waiting for its timer. In the same thread the call is
    // direct, so the signal can be counted on the next line. Renaming the slot still compiles but
    // fails here.
    QVERIFY(QMetaObject::invokeMethod(experiment.get(), "onSoftRestoreTimerTimeout"));
    // Comes before first(), which must not be called on an empty spy.
    QCOMPARE(reconnection.count(), 1);
    QCOMPARE(reconnection.first().at(0).toInt(), reason);
}

// Runs on a QCoreApplication, so the test needs no display and must not create widgets.
QTEST_GUILESS_MAIN(TestShearExperiment)
#include "tst_shearexperiment.moc"
