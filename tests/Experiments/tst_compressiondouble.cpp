// The double compression experiment: what its constructor puts into the two
// chains, the typed getters by list place, the one-shot pauses, the
// reconnection reason of both vertical units (on a scripted board), and a
// constant-rate compression of each specimen end to end on one simulated
// board, each chain writing its own unit's values into its own data file.

#include "CompressionDoubleExperiment.h"
#include "DeformOperation.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "OperationRig.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "Sensor.h"
#include "Stepper.h"
#include "TestSupport.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

using State = ExperimentChain::State;

// Plain enums convert to int, which the data columns hold, and a chain also serves as the index of
// the targets in kinematicRunPerChain: First takes 0.2 and Second 0.1. Changing the order or the
// values moves those targets.
enum Chain { First, Second };
// In listOf whatever is neither Initial nor Main is taken as Finishing, so a new value needs its
// own case there.
enum List { Initial, Main, Finishing };

// The list comes back by value, but the pointers in it are the experiment's own operations:
// enabling or disabling one through this list changes the run, as kinematicRunPerChain does.
QList<AbstractOperation *> listOf(const CompressionDoubleExperiment &e, int chain, int list)
{
    switch (list) {
    case Initial:
        return chain == First ? e.initialOperations() : e.initialSecondOperations();
    case Main:
        return chain == First ? e.mainOperations() : e.mainSecondOperations();
    default:
        return chain == First ? e.finishingOperations() : e.finishingSecondOperations();
    }
}

// The rig's instrument with a double compression on it.
struct Rig
{
    // The experiment is made in the constructor's body, when all the members whose addresses it
    // takes have been built.
    Rig() { experiment.reset(new CompressionDoubleExperiment(rig.instrument.get(), &first, &second, &json)); }

    OperationRig rig{&SimulatedInstrument::putSecondUnitOnSecondAxis};
    Specimen first;
    Specimen second;
    QJsonObject json;
    // Declared last, so it is destroyed first, while the instrument, the specimens and the JSON
    // object it was given still exist. Keep it below them.
    std::unique_ptr<CompressionDoubleExperiment> experiment;
};

} // namespace

// Most of these tests use Rig, a double experiment on a scripted board, where positions are set by
// hand and slots are called by name in place of waiting for timers. Only kinematicRunPerChain
// needs the simulator, and it is the one that runs both chains to their end. The recurring
// question is whether the two chains stay apart: each has its own operations, logger, process
// variables, vertical unit and data file, and a mix-up between them has to show in at least one
// check.
class TestCompressionDouble : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void constructedChains_data();
    void constructedChains();
    void gettersReadListPlaces();
    void pauses_data();
    void pauses();
    void reconnectionReason_data();
    void reconnectionReason();
    void pollingStaysBalanced();
    void kinematicRunPerChain();
};

void TestCompressionDouble::constructedChains_data()
{
    QTest::addColumn<int>("chain");
    QTest::addColumn<int>("list");
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<QList<bool>>("enabled");

    // The two initial lists differ only at places 2 and 3, the deformation and the adjustment,
    // where the second chain has classes for the second load frame. The getters and the run below
    // rely on these places.
    const QStringList firstInitial{"LoadingForceZeroOperation", "DeformZeroOperation", "LoadFrameDeformOperation",
                                   "LoadFrameAdjustOperation",  "DeformZeroOperation", "DeformZeroOperation"};
    const QStringList secondInitial{"LoadingForceZeroOperation",      "DeformZeroOperation",
                                    "LoadFrameSecondDeformOperation", "LoadFrameSecondAdjustOperation",
                                    "DeformZeroOperation",            "DeformZeroOperation"};
    const QList<bool> allEnabled{true, true, true, true, true, true};
    QTest::newRow("first initial") << int(First) << int(Initial) << firstInitial << allEnabled;
    // Both loadings are always in the list and the flags choose between them: a new experiment has
    // the static one on and the kinematic one off.
    QTest::newRow("first main") << int(First) << int(Main)
                                << QStringList{"StaticCompressionOperation", "KinematicCompressionOperation"}
                                << QList<bool>{true, false};
    QTest::newRow("first finishing") << int(First) << int(Finishing)
                                     << QStringList{"ParkLoadingOperation", "LoadingForceResetOperation"}
                                     << QList<bool>{false, true};
    QTest::newRow("second initial") << int(Second) << int(Initial) << secondInitial << allEnabled;
    QTest::newRow("second main") << int(Second) << int(Main)
                                 << QStringList{"ShearDeviceStaticCompressionOperation",
                                                "ShearDeviceKinematicCompressionOperation"}
                                 << QList<bool>{true, false};
    QTest::newRow("second finishing") << int(Second) << int(Finishing)
                                      << QStringList{"ParkLoadingOperation", "LoadingForceResetOperation"}
                                      << QList<bool>{false, true};
}

void TestCompressionDouble::constructedChains()
{
    QFETCH(int, chain);
    QFETCH(int, list);
    QFETCH(QStringList, classes);
    QFETCH(QList<bool>, enabled);

    Rig rig;
    const CompressionDoubleExperiment &e = *rig.experiment;
    QCOMPARE(e.state(), State::Idle);
    QCOMPARE(e.stateSecond(), State::Idle);
    const QList<AbstractOperation *> operations = listOf(e, chain, list);
    QStringList names;
    QList<bool> flags;
    for (const AbstractOperation *operation : operations) {
        // The class name comes from the meta-object, so it tells the actual class of the operation
        // behind the base pointer.
        names << operation->metaObject()->className();
        flags << operation->isEnabled();
        // Each chain's operations write through that chain's own logger.
        QCOMPARE(operation->logger(), chain == First ? e.logger() : e.loggerSecond());
        QCOMPARE(operation->processVariables(),
                 chain == First ? e.processVariables() : e.processVariablesSecond());
    }
    // Comparing whole lists checks the number and the order of the operations as well as their
    // classes.
    QCOMPARE(names, classes);
    QCOMPARE(flags, enabled);
    // Each chain's logger holds the six vertical series.
    for (const char *series : {"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                               "VerticalPressureSummary", "VerticalDeformSummary", "VerticalDeformRelativeSummary"})
        QVERIFY((chain == First ? e.logger() : e.loggerSecond())->curve(series));
}

void TestCompressionDouble::gettersReadListPlaces()
{
    Rig rig;
    CompressionDoubleExperiment &e = *rig.experiment;
    QCOMPARE(e.firstLoadingOperation(), e.mainOperations().at(0));
    QCOMPARE(e.secondLoadingOperation(), e.mainSecondOperations().at(0));
    QCOMPARE(e.firstStaticCompressionOperation(), e.mainOperations().at(0));
    QCOMPARE(e.secondStaticCompressionOperation(), e.mainSecondOperations().at(0));
    QCOMPARE(e.firstKinematicCompressionOperation(), e.mainOperations().at(1));
    QCOMPARE(e.secondKinematicCompressionOperation(), e.mainSecondOperations().at(1));
    QCOMPARE(e.firstDeformOperation(), e.initialOperations().at(2));
    QCOMPARE(e.secondDeformOperation(), e.initialSecondOperations().at(2));
    QCOMPARE(e.firstDeformOperation()->unit(), rig.rig.units().loadFrame);
    // The vertical unit of the second chain is the one found under shearDevice; both chains would
    // otherwise compress with the same frame.
    QCOMPARE(e.secondDeformOperation()->unit(), rig.rig.units().shearDevice);

    // The view switches to the constant-rate loading: the getter still reads the place.
    e.mainOperations().at(0)->setEnabled(false);
    e.mainOperations().at(1)->setEnabled(true);
    // The getter goes by place and not by the enabled flag, so callers that need the active
    // loading must look at isEnabled() themselves.
    QCOMPARE(e.firstLoadingOperation(), e.mainOperations().at(0));
    QVERIFY(!e.firstLoadingOperation()->isEnabled());
    // An entry of another class reads as none.
    e.setMainOperations({e.mainOperations().at(1)});
    // The shortened list has the kinematic loading at place 0 and nothing at place 1. The first
    // getter meets the wrong class and the second goes past the end, and both give null.
    QVERIFY(!e.firstLoadingOperation());
    QVERIFY(!e.firstKinematicCompressionOperation());
}

void TestCompressionDouble::pauses_data()
{
    QTest::addColumn<bool>("second");
    QTest::newRow("first specimen") << false;
    QTest::newRow("second specimen") << true;
}

void TestCompressionDouble::pauses()
{
    QFETCH(bool, second);
    Rig rig;
    CompressionDoubleExperiment &e = *rig.experiment;
    if (second)
        e.setSecondPause();
    else
        e.setFirstPause();
    // Both chains are looked at in each row, because a pause that reached the other specimen too
    // would be as wrong as one that reached none.
    QCOMPARE(e.firstLoadingOperation()->isPauseRequested(), !second);
    QCOMPARE(e.secondLoadingOperation()->isPauseRequested(), second);
}

void TestCompressionDouble::reconnectionReason_data()
{
    QTest::addColumn<int>("frameSteps");
    QTest::addColumn<int>("secondSteps");
    QTest::addColumn<int>("reason");

    // Reason 2 needs both steppers to read 0. A single unit at another position, such as 400
    // steps, is enough for reason 1, so testing just one of them would give a wrong answer in the
    // second or third row.
    QTest::newRow("both at 0: positions lost") << 0 << 0 << 2;
    QTest::newRow("load frame moved") << 400 << 0 << 1;
    QTest::newRow("second frame moved") << 0 << 400 << 1;
    QTest::newRow("both moved") << 400 << 400 << 1;
}

void TestCompressionDouble::reconnectionReason()
{
    QFETCH(int, frameSteps);
    QFETCH(int, secondSteps);
    QFETCH(int, reason);

    Rig rig;
    for (const auto &unitSteps : {qMakePair(rig.rig.units().loadFrame, frameSteps),
                                  qMakePair(rig.rig.units().shearDevice, secondSteps)}) {
        Stepper *stepper = unitSteps.first->stepper();
        // The scripted board is given the position first, then asked for it. The wait makes sure
        // that the program holds the new value before the experiment judges it.
        rig.rig.report(stepper->functionIndex(), unitSteps.second);
        QVERIFY(stepper->requestPosition());
        QTRY_COMPARE(stepper->position(), unitSteps.second);
    }
    QSignalSpy events(rig.experiment.get(), &AbstractDoubleExperiment::reconnectionEvent);
    // Called by name through the meta-object, the slot runs at once and the test does not wait for
    // its timer. The event is therefore already in the spy on the next line.
    QVERIFY(QMetaObject::invokeMethod(rig.experiment.get(), "onSoftRestoreTimerTimeout"));
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toInt(), reason);
}

void TestCompressionDouble::pollingStaysBalanced()
{
    // How often each vertical unit's sensors are polled, through every path
    // that asks for polling again.
    auto rig = std::make_unique<Rig>();
    // These pointers belong to the instrument and not to the experiment, so they can still be read
    // at the end, after the experiment has been destroyed.
    const LoadFrame *frame = rig->rig.units().loadFrame;
    const LoadFrame *second = rig->rig.units().shearDevice;
    // The counts are fetched again at each call, so every comparison below sees the state left by
    // the step before it.
    auto counts = [&] {
        return qMakePair(frame->sensor(0)->subscriberCount(1), second->sensor(0)->subscriberCount(1));
    };
    // One subscription for each unit is the rule. Two would mean that a path subscribed without
    // giving up the earlier one, and a later single release would leave the sensor polled for
    // nobody.
    const auto once = qMakePair(1, 1);
    QCOMPARE(counts(), once);

    Specimen other;
    // This is the experiment's own reset to another specimen, not that of the smart pointer, which
    // is used only in the last step.
    rig->experiment->reset(&other);
    QCOMPARE(counts(), once);
    rig->experiment->resetSecond(&other);
    QCOMPARE(counts(), once);
    QVERIFY(QMetaObject::invokeMethod(rig->experiment.get(), "onSoftRestoreTimerTimeout"));
    QCOMPARE(counts(), once);

    // An error must take both units down to 0 and the recovery must bring them back to exactly 1.
    // The same is then asked of the port's error and reconnection.
    QVERIFY(QMetaObject::invokeMethod(rig->experiment.get(), "onInstrumentCommunicationErrorOccured"));
    QCOMPARE(counts(), qMakePair(0, 0));
    QVERIFY(QMetaObject::invokeMethod(rig->experiment.get(), "onInstrumentConnectionRestored"));
    QCOMPARE(counts(), once);

    // The port slots take a port name, so it is read from the instrument's name to be sure that it
    // is the port this experiment uses.
    const QString port = Instrument::parseName(rig->rig.instrument->name()).portName;
    rig->experiment->onPortError(port);
    QCOMPARE(counts(), qMakePair(0, 0));
    rig->experiment->onPortReconnected(port);
    QCOMPARE(counts(), once);
    // The soft restore can follow a reconnection that has already subscribed; it must not add a
    // second subscription.
    QVERIFY(QMetaObject::invokeMethod(rig->experiment.get(), "onSoftRestoreTimerTimeout"));
    QCOMPARE(counts(), once);

    // Destroying the experiment has to release what it subscribed, or the sensors would go on
    // being polled with no experiment there.
    rig->experiment.reset();
    QCOMPARE(counts(), qMakePair(0, 0));
}

void TestCompressionDouble::kinematicRunPerChain()
{
    // The skip stands here and not in initTestCase, so the tests on the scripted board still run
    // where there is no simulator.
    SKIP_WITHOUT_SIMULATOR();
    SimulatorFixture simulator;
    QVERIFY2(simulator.start({"--addresses", "1", "--gap", "0", "--stiffness", "20", "--creep", "0"}),
             qPrintable(simulator.errorString()));
    SimulatedInstrument simulated(simulator.portName());
    QVERIFY(simulated.isValid());
    Specimen first;
    Specimen second;
    SimulatedInstrument::setCompressionSize(&first);
    SimulatedInstrument::setCompressionSize(&second);
    QJsonObject json;
    std::unique_ptr<CompressionDoubleExperiment> experiment(
        new CompressionDoubleExperiment(simulated.instrument.get(), &first, &second, &json));
    experiment->setExperimentType(20);

    // Each chain compresses at a constant rate to its own target; the swelling
    // steps and the contact adjustment are left out.
    const double targets[] = {0.2, 0.1};
    for (int chain : {First, Second}) {
        const QList<AbstractOperation *> initial = listOf(*experiment, chain, Initial);
        initial.at(CompressionDoubleExperiment::Swelling)->setEnabled(false);
        initial.at(CompressionDoubleExperiment::Adjustment)->setEnabled(false);
        const QList<AbstractOperation *> main = listOf(*experiment, chain, Main);
        // A new experiment has the static loading enabled and the kinematic one disabled, so both
        // flags have to be turned round.
        main.at(CompressionDoubleExperiment::StaticLoading)->setEnabled(false);
        main.at(CompressionDoubleExperiment::KinematicLoading)->setEnabled(true);
        // The cast to the common base lets one loop set up both chains, whose kinematic operations
        // are of different classes.
        auto *kinematic = qobject_cast<KinematicLoadingOperation *>(main.at(CompressionDoubleExperiment::KinematicLoading));
        QVERIFY(kinematic);
        // At 5 mm/min the 0.2 mm take about 2.4 s and the 0.1 mm about 1.2 s, so the 40 s below
        // are ample.
        kinematic->model()->setLoadingSpeed(Speed::fromMillimetersPerMinute(5.0));
        kinematic->model()->setData(kinematic->model()->index(0, KinematicRowModel::TargetColumn),
                                    StepCells::weighted(KinematicRowModel::Millimeters, targets[chain]));
    }

    QSignalSpy finished(experiment.get(), &AbstractDoubleExperiment::finished);
    QSignalSpy finishedSecond(experiment.get(), &AbstractDoubleExperiment::finishedSecond);
    // The second chain is started without waiting for the first, so both run at once and share the
    // one board.
    experiment->start();
    experiment->startSecond();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 40000);
    QTRY_COMPARE_WITH_TIMEOUT(finishedSecond.count(), 1, 40000);
    QCOMPARE(experiment->state(), State::Finished);
    QCOMPARE(experiment->stateSecond(), State::Finished);

    // Each chain followed its own unit: the load frame to 0.2 mm, the second frame to 0.1 mm.
    const double firstMm = experiment->logger()->curve("VerticalDeform")->lastPoint().value;
    const double secondMm = experiment->loggerSecond()->curve("VerticalDeform")->lastPoint().value;
    // The two accepted ranges, 0.2 to 0.3 and 0.1 to 0.15, do not overlap, so values logged by the
    // wrong chain fail both checks.
    QVERIFY2(firstMm >= 0.2 && firstMm < 0.3, qPrintable(QString::number(firstMm)));
    QVERIFY2(secondMm >= 0.1 && secondMm < 0.15, qPrintable(QString::number(secondMm)));
    // Both specimens are compressed on a board with one stiffness setting, and the first goes
    // about twice as deep, so its last pressure has to be the higher one.
    QVERIFY(experiment->logger()->curve("VerticalPressure")->lastPoint().value
            > experiment->loggerSecond()->curve("VerticalPressure")->lastPoint().value);

    QVERIFY2(experiment->fileName().contains("-D1"), qPrintable(experiment->fileName()));
    QVERIFY2(experiment->fileNameSecond().contains("-D2"), qPrintable(experiment->fileNameSecond()));
    for (Logger *log : {experiment->logger(), experiment->loggerSecond()}) {
        const QString path = simulated.dataFilePath(log->relativeFileName());
        const QList<QStringList> rows = TestSupport::dataFileRows(path);
        QVERIFY2(!rows.isEmpty(), qPrintable(path));
        // value(1) gives an empty string for a row that is too short, which then fails the
        // comparison and does not stop the program.
        for (const QStringList &cells : rows)
            QCOMPARE(cells.value(1), QStringLiteral("KinematicCompression"));
        // One row for each logged point: a lost row, or one written into the other chain's file,
        // makes the numbers differ.
        QCOMPARE(rows.size(), log->curve("VerticalDeform")->size());
    }
    QVERIFY(experiment->logger()->relativeFileName().contains("-D1"));
    QVERIFY(experiment->loggerSecond()->relativeFileName().contains("-D2"));
    // The experiment goes first, while the instrument, the specimens and the JSON object it was
    // given are still there.
    experiment.reset();
}

// Timers, signals and the port need an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TestCompressionDouble)
#include "tst_compressiondouble.moc"
