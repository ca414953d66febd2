// The triaxial stage experiments against an instrument on a board on a
// pseudo-terminal: their lists and series as the triaxial views find them,
// the typed accessors, the operator's next step (the deviator loadings' and
// the consolidation stages'), the read-all-sensors switch, the polled units
// (also after the instrument has cleared every poll), and the reason the
// automatic test reports after a soft restore.

#include "AdvancedKinematicDeviatorOperation.h"
#include "AdvancedSaturationOperation.h"
#include "ApproachOperations.h"
#include "AuxDevices.h"
#include "CellPressureOperation.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationAnisotropicOperation.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicPressurisedOperations.h"
#include "LoadFrame.h"
#include "LogMessages.h"
#include "Logger.h"
#include "OperationRig.h"
#include "ResetPressureOperation.h"
#include "SaveResultOperation.h"
#include "Sensor.h"
#include "SensorUnit.h"
#include "SequencerTestKit.h"
#include "SimpleSaturationOperation.h"
#include "SettingsManager.h"
#include "StaticDeviatorOperation.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "Stepper.h"
#include "SteppedLoadingModel.h"
#include "TriaxialExperiments.h"
#include "Volumeter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace Measurements;
using State = ExperimentChain::State;

namespace {

// Chooses the experiment class that makeStage builds for a data row. A new value needs its own
// case there, because the tests use the returned pointer without checking it for null.
enum class Stage { Saturation, Consolidation, Compaction, Shear, Rock };

// The caller owns the experiment and holds it as the base class, so tests reach a stage's own
// methods through qobject_cast. The rig that gives pv must live longer; the tests declare it
// first, so it is destroyed last.
std::unique_ptr<AbstractExperiment> makeStage(Stage stage, ProcessVariables *pv)
{
    // There is no default branch, which lets a compiler warn when a Stage value has no case.
    switch (stage) {
    case Stage::Saturation:
        return std::make_unique<TriaxialSaturationExperiment>(pv);
    case Stage::Consolidation:
        return std::make_unique<TriaxialConsolidationExperiment>(pv);
    case Stage::Compaction:
        return std::make_unique<TriaxialConsolidationAltExperiment>(pv);
    case Stage::Shear:
        return std::make_unique<TriaxialShearExperiment>(pv);
    case Stage::Rock:
        return std::make_unique<TriaxialRockyShearExperiment>(pv);
    }
    return nullptr;
}

// "Class" or "Class*" for an enabled operation.
QStringList listed(const QList<AbstractOperation *> &operations)
{
    // The list order is kept, so a comparison checks the sequence, the class and the enabled flag
    // of each operation at once. An enabled DeformZeroOperation gives "DeformZeroOperation*", a
    // disabled one the bare name.
    QStringList names;
    // className() comes from the object's own meta-object, so it names the real class although the
    // list holds base pointers.
    for (const AbstractOperation *operation : operations)
        names << QString::fromLatin1(operation->metaObject()->className()) + (operation->isEnabled() ? "*" : "");
    return names;
}

// Which units the instrument polls, as the stage tables name them.
QStringList polled(const InstrumentUnits &units)
{
    // The names always come in the order of the checks below, and the expected lists must follow
    // it. The shear and auxiliary sensors come last, which is why a test can simply append them to
    // a stage's usual polls.
    QStringList names;
    // Sensor 0 stands for the whole unit. Any number of subscribers above zero names the unit
    // once, so a test that cares how many holders there are has to read subscriberCount itself.
    auto sensors = [](const SensorUnit *unit) { return unit->sensor(0)->subscriberCount(1) > 0; };
    if (sensors(units.loadFrame))
        names << "load frame sensors";
    if (sensors(units.cellVolumeter))
        names << "cell sensors";
    // Only the two volumeters' steppers are looked at. A poll of the load frame's or the shear
    // device's stepper would not show in the result.
    if (units.cellVolumeter->stepper()->subscriberCount(3) > 0)
        names << "cell stepper";
    if (sensors(units.poreVolumeter))
        names << "pore sensors";
    if (units.poreVolumeter->stepper()->subscriberCount(3) > 0)
        names << "pore stepper";
    if (sensors(units.shearDevice))
        names << "shear sensors";
    if (sensors(units.auxDevices))
        names << "aux sensors";
    return names;
}

// The result follows the order of the names passed in, not the logger's order, and a series that
// was not asked for goes unnoticed. Comparing the result with the same list therefore means that
// every series in it exists.
QStringList seriesOf(Logger *logger, const QStringList &names)
{
    QStringList present;
    for (const QString &name : names) {
        if (logger->curve(name))
            present << name;
    }
    return present;
}

// Appends force steps that rise by 100 N: a count of 3 gives 100, 200 and 300 N. All have the
// manual criterion, as these steps serve the tests of the operator's next step.
void addManualSteps(StaticLoadingOperation *operation, int count)
{
    for (int i = 0; i < count; ++i) {
        SteppedLoadingStep step;
        step.loadUnit = SteppedLoadingModel::ForceLoad;
        step.force = Force::fromNewtons(100.0 * (i + 1));
        step.criterion = StepCells::Manual;
        operation->model()->addStep(step);
    }
}

// The series that both deviator stages show. The soil stage adds PoreVolume to them, the rock
// stage adds nothing.
const QStringList DeviatorSeries{"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                                 "VerticalPressureSummary", "VerticalDeformSummary", "VerticalDeformRelativeSummary",
                                 "CellPressure", "PorePressure", "CellVolume", "CellVolumeRelative"};
// The pool of names listsForTheViews asks the logger for. A series that is not in it can neither
// be expected nor be noticed as a surplus, so a new series of any stage belongs here too.
const QStringList AllSeries{"CellPressure", "PorePressure", "CellPressureSummary", "PorePressureSummary",
                            "BetaCoordinatesX", "BetaCoordinatesY", "VerticalPressure", "VerticalDeform",
                            "VerticalDeformRelative", "VerticalPressureSummary", "VerticalDeformSummary",
                            "VerticalDeformRelativeSummary", "CellVolume", "CellVolumeRelative", "PoreVolume",
                            "ShearPressure", "ShearDeform", "PorePressureAux"};

// A stage of the test on the rig's instrument whose one loading runs until
// the test completes it.
struct LoadingStage
{
    // The loading is the only main operation, so completing it ends the main part of the run.
    // Until then the test can put loads on the specimen while the stage counts as running.
    explicit LoadingStage(OperationRig &rig)
        : stage(rig.pv.get())
        , loading(new ScriptedOperation("loading", ScriptedOperation::FinishLater, &journal, &stage))
    {
        stage.setMainOperations({loading});
    }

    // Members are built in this order and destroyed in reverse. The journal comes first because
    // the loading gets its address, and it has to outlast the stage that runs the loading.
    QStringList journal;
    AbstractExperiment stage;
    ScriptedOperation *loading;
};

// The stage's load: the frame's regulator holds 200 N.
bool holdFrameLoad(OperationRig &rig)
{
    // The calls are chained with &&, so the order holds and the first failure ends it with false:
    // the force is set, the regulator settles, then the frame reads the same 200 N. The expected
    // log texts below contain this number, so changing it means changing them as well.
    LoadFrame *frame = rig.units().loadFrame;
    return frame->setForce(Measurements::Force::fromNewtons(200.0)) && rig.settleRegulator(frame)
           && rig.readForce(frame, 200.0);
}

} // namespace

// Lets Stage travel in a QTest data column and come back through QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace but after the enum.
Q_DECLARE_METATYPE(Stage)

class TestTriaxialStages : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name and runs them in the order of declaration. A slot ending
    // in _data fills the table for its namesake, which then runs once per row, so the two must be
    // renamed together.
    void initTestCase();
    void init();

    void listsForTheViews_data();
    void listsForTheViews();
    void accessorsFollowTheLists();
    void saturationTipIsBuiltOnce();
    void pollingAndReadAllSensors_data();
    void pollingAndReadAllSensors();
    void pollingOutlivesTheInstrumentsClearing();
    void nextStepReachesOnlyTheSteppedLoadings_data();
    void nextStepReachesOnlyTheSteppedLoadings();
    void consolidationStagesStepTheirFirstOperation_data();
    void consolidationStagesStepTheirFirstOperation();
    void consolidationStageForwardsTheAnisotropicSettings();
    void autoTestReasonAfterSoftRestore_data();
    void autoTestReasonAfterSoftRestore();
    void autoTestHasNothingToRun();
    void loadsHeldAreNamedWhereTheTestEnds_data();
    void loadsHeldAreNamedWhereTheTestEnds();
    void pressuresLeftAreNamedWithTheLoads_data();
    void pressuresLeftAreNamedWithTheLoads();

private:
    // Experiments that are started write below this directory instead of the user's data path. It
    // lives as long as the test object and is shared by all tests; each test that starts a run
    // sets the path again, because init resets the settings.
    QTemporaryDir m_dataDir;
};

// Runs once, before the first test. Types used as signal arguments must be known to Qt's meta-type
// system before a QSignalSpy or a queued connection can carry them.
void TestTriaxialStages::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    // A failure here keeps Qt Test from running any test function, so no experiment starts without
    // a directory to write to.
    QVERIFY(m_dataDir.isValid());
}

// Runs before each test and each data row. The settings are one instance for the whole process, so
// without the reset a data path or the disabled tips of one test would reach the next.
void TestTriaxialStages::init()
{
    SettingsManager::instance().resetForTesting();
}

// The lists are in the form listed() gives: a star marks an operation that is enabled right after
// construction. Renaming a class, moving an operation or changing its default state makes a row
// fail.
void TestTriaxialStages::listsForTheViews_data()
{
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<QStringList>("initial");
    QTest::addColumn<QStringList>("main");
    QTest::addColumn<QStringList>("finishing");
    QTest::addColumn<QStringList>("series");
    // Of the two saturation methods only the simple one starts enabled. This is the one stage here
    // with the saved result among its finishing operations.
    QTest::newRow("saturation") << Stage::Saturation
                                << QStringList{"LoadFrameAdjustOperation*", "DeformZeroOperation*"}
                                << QStringList{"SimpleSaturationOperation*", "AdvancedSaturationOperation"}
                                << QStringList{"SaveResultOperation*"}
                                << QStringList{"CellPressure", "PorePressure", "CellPressureSummary",
                                               "PorePressureSummary", "BetaCoordinatesX", "BetaCoordinatesY"};
    // Nothing is done after a consolidation, so its finishing list is empty. Of the six
    // preparations only the deformation zeroing starts enabled.
    QTest::newRow("consolidation")
        << Stage::Consolidation
        << QStringList{"LoadFrameAdjustOperation", "CellPressureOperation", "GapCorrectionOperation",
                       "LoadingForceZeroOperation", "DeformZeroOperation*", "VolumeDeformZeroOperation"}
        << QStringList{"ConsolidationOperation*", "ConsolidationAnisotropicOperation"} << QStringList()
        << QStringList{"CellPressure", "PorePressure", "VerticalPressure", "CellVolume", "CellVolumeRelative"};
    QTest::newRow("compaction") << Stage::Compaction << QStringList{"LoadFrameAdjustOperation"}
                                << QStringList{"ConsolidationAltOperation*"} << QStringList()
                                << QStringList{"CellPressure", "VerticalPressure", "CellVolume", "CellVolumeRelative"};
    // No loading is enabled at the start, so a run performs one only after it has been switched
    // on. The two resets have the same class name here; the test tells them apart by their
    // volumeters.
    QTest::newRow("deviator loading")
        << Stage::Shear
        << QStringList{"LoadFrameAdjustOperation", "GapCorrectionOperation*", "LoadingForceZeroOperation*",
                       "DeformAdjustOperation*", "DrainageSelectOperation*", "CellPressureOperation",
                       "DeformZeroOperation*", "VolumeDeformZeroOperation*"}
        << QStringList{"StaticDeviatorOperation", "KinematicDeviatorOperation", "AdvancedKinematicDeviatorOperation",
                       "KinematicPressurisedDeviatorOperation"}
        << QStringList{"ResetPressureOperation", "ResetPressureOperation", "ParkLoadingOperation",
                       "LoadingForceResetOperation*"}
        << DeviatorSeries + QStringList{"PoreVolume"};
    // Differs from the soil stage in its simple cell pressure at the head of the preparations, a
    // fifth loading without pressure, a single reset and no PoreVolume series.
    QTest::newRow("rock") << Stage::Rock
                          << QStringList{"CellSimplePressureOperation", "GapCorrectionOperation*",
                                         "LoadingForceZeroOperation*", "LoadFrameAdjustOperation*",
                                         "DeformZeroOperation*", "VolumeDeformZeroOperation*"}
                          << QStringList{"StaticDeviatorOperation", "KinematicDeviatorOperation",
                                         "AdvancedKinematicDeviatorOperation", "KinematicPressurisedDeviatorOperation",
                                         "KinematicUnPressurisedDeviatorOperation"}
                          << QStringList{"ResetPressureOperation", "ParkLoadingOperation", "LoadingForceResetOperation*"}
                          << DeviatorSeries;
}

void TestTriaxialStages::listsForTheViews()
{
    QFETCH(Stage, stage);
    QFETCH(QStringList, initial);
    QFETCH(QStringList, main);
    QFETCH(QStringList, finishing);
    QFETCH(QStringList, series);
    OperationRig rig;
    std::unique_ptr<AbstractExperiment> experiment = makeStage(stage, rig.pv.get());
    QCOMPARE(listed(experiment->initialOperations()), initial);
    QCOMPARE(listed(experiment->mainOperations()), main);
    QCOMPARE(listed(experiment->finishingOperations()), finishing);
    // Collected in the order of AllSeries while the rows list their names in their own order, so
    // both sides are sorted before the comparison. Only the set of series matters here, not its
    // order.
    QStringList present = seriesOf(experiment->logger(), AllSeries);
    std::sort(present.begin(), present.end());
    std::sort(series.begin(), series.end());
    QCOMPARE(present, series);

    // Every operation belongs to the experiment; the resets unload their own volumeters.
    for (AbstractOperation *operation :
         experiment->initialOperations() + experiment->mainOperations() + experiment->finishingOperations())
        QCOMPARE(operation->parent(), experiment.get());
    // Gathered in the order of the finishing list, so the comparisons below also fix which
    // volumeter is unloaded first: in the soil stage the pore volumeter, then the cell volumeter.
    // The rock stage unloads the cell volumeter alone.
    QList<Volumeter *> resets;
    for (AbstractOperation *operation : experiment->finishingOperations()) {
        if (auto *reset = qobject_cast<ResetPressureOperation *>(operation))
            resets << reset->volumeter();
    }
    const InstrumentUnits units = rig.units();
    if (stage == Stage::Shear)
        QCOMPARE(resets, (QList<Volumeter *>{units.poreVolumeter, units.cellVolumeter}));
    if (stage == Stage::Rock)
        QCOMPARE(resets, QList<Volumeter *>{units.cellVolumeter});
    // The rock test passes 1.0 mm to its gap correction; the soil stage keeps the default.
    if (stage == Stage::Shear || stage == Stage::Rock) {
        // Both deviator stages keep the gap correction at position 1. Consolidation has it at
        // position 2 and is left out of this check.
        auto *gap = qobject_cast<GapCorrectionOperation *>(experiment->initialOperations().at(1));
        QVERIFY(gap);
        // The soil stage's expected gap is read from a freshly built operation, so the test
        // follows the class default instead of repeating its number.
        QCOMPARE(gap->gap().toMillimeters(), stage == Stage::Rock ? 1.0 : GapCorrectionOperation(nullptr, nullptr).gap().toMillimeters());
    }
}

// A typed accessor gives its list element, null once another class or nothing is there.
void TestTriaxialStages::accessorsFollowTheLists()
{
    // The accessors look at a fixed position in the lists, so the test rearranges, shortens and
    // swaps lists and checks what each accessor still finds. An accessor has to cope with a
    // foreign class at its position as well as with a list that is too short.
    OperationRig rig;
    QStringList journal;
    TriaxialShearExperiment shear(rig.pv.get());
    QCOMPARE(shear.cellPressureOperation(), shear.initialOperations().at(5));
    // QCOMPARE wants both sides to have the same type. The typed pointer is therefore cast back to
    // the base class that the list holds.
    QCOMPARE(static_cast<AbstractOperation *>(shear.staticLoadingOperation()), shear.mainOperations().at(0));
    QCOMPARE(static_cast<AbstractOperation *>(shear.kinematicLoadingOperation()), shear.mainOperations().at(1));
    QCOMPARE(static_cast<AbstractOperation *>(shear.advancedKinematicDeviatorOperation()), shear.mainOperations().at(2));
    QCOMPARE(static_cast<AbstractOperation *>(shear.kinematicPressurisedLoadingOperation()), shear.mainOperations().at(3));
    // Keeps the original order of the pointers, since the next line changes the experiment's own
    // list and the later checks build their lists from this one.
    const QList<AbstractOperation *> shearMain = shear.mainOperations();
    // Swaps positions 0 and 1 only. The static accessor now meets a kinematic loading and the
    // kinematic one a static loading, so both give null, while positions 2 and 3 still hold what
    // their accessors look for.
    shear.setMainOperations({shearMain.at(1), shearMain.at(0), shearMain.at(2), shearMain.at(3)});
    QVERIFY(!shear.staticLoadingOperation());
    QVERIFY(!shear.kinematicLoadingOperation());
    QVERIFY(shear.advancedKinematicDeviatorOperation());
    QVERIFY(shear.kinematicPressurisedLoadingOperation());
    // Back in the original order but cut to positions 0 to 2, so the accessor of position 3 runs
    // past the end of the list and has to give null.
    shear.setMainOperations(shearMain.mid(0, 3));
    QVERIFY(!shear.kinematicPressurisedLoadingOperation());
    // Keeps positions 0 to 4 and so drops the cell pressure operation at position 5.
    shear.setInitialOperations(shear.initialOperations().mid(0, 5));
    QVERIFY(!shear.cellPressureOperation());

    // This and the following experiments are declared after shear and so destroyed before it. That
    // matters because three of them are given lists holding operations that shear built.
    TriaxialRockyShearExperiment rock(rig.pv.get());
    QCOMPARE(rock.cellSimplePressureOperation(), rock.initialOperations().at(0));
    QCOMPARE(static_cast<AbstractOperation *>(rock.staticLoadingOperation()), rock.mainOperations().at(0));
    QCOMPARE(static_cast<AbstractOperation *>(rock.kinematicLoadingOperation()), rock.mainOperations().at(1));
    QCOMPARE(static_cast<AbstractOperation *>(rock.advancedKinematicDeviatorOperation()), rock.mainOperations().at(2));
    QCOMPARE(static_cast<AbstractOperation *>(rock.kinematicPressurisedLoadingOperation()), rock.mainOperations().at(3));
    // Two accessors of the rock stage lead to the same operation at position 3; the line above
    // checks the other one.
    QCOMPARE(static_cast<AbstractOperation *>(rock.kinematicPressurisedDeviatorOperation()), rock.mainOperations().at(3));
    QCOMPARE(static_cast<AbstractOperation *>(rock.kinematicUnPressurisedLoadingOperation()), rock.mainOperations().at(4));
    // The borrowed list starts with the load frame adjustment, so position 0 is filled, but with
    // another class than the accessor wants.
    rock.setInitialOperations(shear.initialOperations());
    QVERIFY(!rock.cellSimplePressureOperation());
    rock.setMainOperations(rock.mainOperations().mid(0, 4));
    QVERIFY(!rock.kinematicUnPressurisedLoadingOperation());

    TriaxialSaturationExperiment saturation(rig.pv.get());
    QCOMPARE(static_cast<AbstractOperation *>(saturation.saveResultOperation()), saturation.finishingOperations().at(0));
    QCOMPARE(static_cast<AbstractOperation *>(saturation.simpleSaturationOperation()), saturation.mainOperations().at(0));
    QCOMPARE(static_cast<AbstractOperation *>(saturation.advancedSaturationOperation()),
             saturation.mainOperations().at(1));
    // The soil stage's finishing list starts with a pressure reset. First a foreign class at
    // position 0 is tried, then with the empty list below no operation at all; both have to give
    // null.
    saturation.setFinishingOperations(shear.finishingOperations());
    QVERIFY(!saturation.saveResultOperation());
    saturation.setFinishingOperations({});
    QVERIFY(!saturation.saveResultOperation());
    saturation.setMainOperations(saturation.mainOperations().mid(0, 1));
    QVERIFY(!saturation.advancedSaturationOperation());
    saturation.setMainOperations(shear.mainOperations());
    QVERIFY(!saturation.simpleSaturationOperation());

    TriaxialConsolidationExperiment consolidation(rig.pv.get());
    QCOMPARE(consolidation.loadFrameAdjustOperation(), consolidation.initialOperations().at(0));
    QCOMPARE(static_cast<AbstractOperation *>(consolidation.cellPressureOperation()),
             consolidation.initialOperations().at(1));
    QCOMPARE(static_cast<AbstractOperation *>(consolidation.consolidationOperation()),
             consolidation.mainOperations().at(0));
    QCOMPARE(static_cast<AbstractOperation *>(consolidation.consolidationAnisotropicOperation()),
             consolidation.mainOperations().at(1));
    // The consolidation takes the instrument's three units.
    QCOMPARE(consolidation.consolidationOperation()->model()->stepCount(), 0);
    const QList<AbstractOperation *> consolidationMain = consolidation.mainOperations();
    // The same swap as for the deviator loadings: each of the two accessors finds the other's
    // class and gives null. Cutting the list to its first element afterwards brings back the first
    // accessor alone.
    consolidation.setMainOperations({consolidationMain.at(1), consolidationMain.at(0)});
    QVERIFY(!consolidation.consolidationOperation());
    QVERIFY(!consolidation.consolidationAnisotropicOperation());
    consolidation.setMainOperations(consolidationMain.mid(0, 1));
    QVERIFY(consolidation.consolidationOperation());
    QVERIFY(!consolidation.consolidationAnisotropicOperation());
    consolidation.setInitialOperations(shear.finishingOperations());
    QVERIFY(!consolidation.cellPressureOperation());
    // Unlike the typed accessors this one hands out whatever stands at position 0, here a pressure
    // reset. Only the empty list below makes it null, so a caller cannot conclude the class from
    // the accessor's name.
    QCOMPARE(consolidation.loadFrameAdjustOperation(), shear.finishingOperations().at(0));
    consolidation.setInitialOperations({});
    QVERIFY(!consolidation.loadFrameAdjustOperation());

    TriaxialConsolidationAltExperiment compaction(rig.pv.get());
    QCOMPARE(static_cast<AbstractOperation *>(compaction.consolidationAltOperation()),
             compaction.mainOperations().at(0));
    // The consolidation's operations are of another class than the compaction's, so position 0 is
    // filled and the accessor still gives null.
    compaction.setMainOperations(consolidationMain);
    QVERIFY(!compaction.consolidationAltOperation());
    compaction.setMainOperations({});
    QVERIFY(!compaction.consolidationAltOperation());
}

void TestTriaxialStages::saturationTipIsBuiltOnce()
{
    OperationRig rig;
    TriaxialSaturationExperiment first(rig.pv.get());
    TriaxialSaturationExperiment second(rig.pv.get());
    // Compares addresses, not contents: two calls have to return a reference to the same object. A
    // tip built anew at each call would fail here even with the same text.
    QCOMPARE(&TriaxialSaturationExperiment::adjustmentTip(), &TriaxialSaturationExperiment::adjustmentTip());
    for (const TriaxialSaturationExperiment *experiment : {&first, &second}) {
        const AbstractOperation *adjustment = experiment->initialOperations().at(0);
        QVERIFY(adjustment->hasTips());
        // Both strings are compared character by character, markup included, so any change to the
        // operator's text has to be made here too.
        QCOMPARE(adjustment->helpTip().title, QStringLiteral("Автоматическая подстройка силовой рамы"));
        QCOMPARE(adjustment->helpTip().text,
                 QStringLiteral("<p>1) Шток камеры должен прилегать к образцу</p>"
                                "<p>2) Расстояние от силовой рамы до штока - 1...5 мм</p>"));
    }
}

// The polls must stand in the order in which polled() names units. The extra series must not exist
// before the switch is turned on, since the test checks first that they are absent.
void TestTriaxialStages::pollingAndReadAllSensors_data()
{
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<QStringList>("polls");
    QTest::addColumn<QStringList>("extraSeries");
    QTest::addColumn<QStringList>("widenedBy");   // what reading all sensors adds to the polling
    QTest::addColumn<int>("toldOperations");      // how many operations store the extra values
    const QStringList deviatorExtra{"ShearPressure", "ShearDeform", "PorePressureAux"};
    const QStringList consolidationExtra{"VerticalDeform", "ShearPressure", "ShearDeform", "PorePressureAux",
                                         "PoreVolume"};
    const QStringList shearAndAux{"shear sensors", "aux sensors"};
    QTest::newRow("saturation") << Stage::Saturation
                                << QStringList{"load frame sensors", "cell sensors", "cell stepper", "pore sensors"}
                                << QStringList{"VerticalPressure", "VerticalDeform", "ShearPressure", "ShearDeform",
                                               "PorePressureAux", "CellVolume", "PoreVolume"}
                                << shearAndAux << 2;
    // The stage has two main operations but only one is counted: the anisotropic one has no branch
    // in told() and is skipped there.
    QTest::newRow("consolidation, polling from construction")
        << Stage::Consolidation << QStringList{"load frame sensors", "cell sensors", "cell stepper", "pore sensors"}
        << consolidationExtra << shearAndAux << 1;
    // The extra series are created and the loading is told as in the other stages, but the empty
    // widenedBy means that the switch brings back only the units polled before, without the shear
    // device and the auxiliary sensor.
    QTest::newRow("compaction, never widened")
        << Stage::Compaction << QStringList{"load frame sensors", "cell sensors", "cell stepper"}
        << consolidationExtra << QStringList() << 1;
    QTest::newRow("deviator loading") << Stage::Shear
                                      << QStringList{"load frame sensors", "cell sensors", "cell stepper",
                                                     "pore sensors", "pore stepper"}
                                      << deviatorExtra << shearAndAux << 4;
    // All five loadings are told. The pore volumeter is polled through its sensors only, whereas
    // the soil stage polls its stepper as well.
    QTest::newRow("rock") << Stage::Rock
                          << QStringList{"load frame sensors", "cell sensors", "cell stepper", "pore sensors"}
                          << deviatorExtra << shearAndAux << 5;
}

// Each stage polls its units from construction to destruction; reading all
// sensors adds the shear device and the auxiliary sensor, the extra series
// and tells the loadings; switched off, the stage's whole polling stops.
void TestTriaxialStages::pollingAndReadAllSensors()
{
    QFETCH(Stage, stage);
    QFETCH(QStringList, polls);
    QFETCH(QStringList, extraSeries);
    QFETCH(QStringList, widenedBy);
    QFETCH(int, toldOperations);
    OperationRig rig;
    const InstrumentUnits units = rig.units();
    std::unique_ptr<AbstractExperiment> experiment = makeStage(stage, rig.pv.get());
    QCOMPARE(polled(units), polls);
    for (const QString &name : extraSeries)
        QVERIFY2(!experiment->logger()->curve(name), qPrintable(name));

    const QList<AbstractOperation *> loadings = experiment->mainOperations();
    // Reads the flag of each loading in list order and skips classes without a branch. The length
    // of the result is therefore checked along with the values, and a new loading class that
    // stores the extra values needs its own branch here.
    auto told = [&] {
        QList<bool> flags;
        for (AbstractOperation *operation : loadings) {
            if (auto *o = qobject_cast<StaticLoadingOperation *>(operation))
                flags << o->readAllSensorsEnabled();
            else if (auto *o = qobject_cast<KinematicLoadingOperation *>(operation))
                flags << o->readAllSensorsEnabled();
            else if (auto *o = qobject_cast<AdvancedKinematicDeviatorOperation *>(operation))
                flags << o->readAllSensorsEnabled();
            else if (auto *o = qobject_cast<KinematicPressurisedLoadingOperation *>(operation))
                flags << o->readAllSensorsEnabled();
            else if (auto *o = qobject_cast<KinematicUnPressurisedLoadingOperation *>(operation))
                flags << o->readAllSensorsEnabled();
            else if (auto *o = qobject_cast<SimpleSaturationOperation *>(operation))
                flags << o->readAllSensorsEnabled();
            else if (auto *o = qobject_cast<AdvancedSaturationOperation *>(operation))
                flags << o->readAllSensorsEnabled();
            else if (auto *o = qobject_cast<ConsolidationOperation *>(operation))
                flags << o->readAllSensorsEnabled();
            else if (auto *o = qobject_cast<ConsolidationAltOperation *>(operation))
                flags << o->readAllSensorsEnabled();
        }
        return flags;
    };
    // Builds the expected flags from the count alone: 4 told operations give four times false.
    QCOMPARE(told(), QVector<bool>(toldOperations, false).toList());

    // The switch is called on the concrete classes, so the base pointer is cast to each in turn.
    // For a stage without a branch the call would do nothing, and the check after switching off
    // would show the polls still there.
    auto setReadAll = [&](bool on) {
        if (auto *e = qobject_cast<TriaxialSaturationExperiment *>(experiment.get()))
            e->setReadAllSensorsState(on);
        else if (auto *e = qobject_cast<TriaxialShearExperiment *>(experiment.get()))
            e->setReadAllSensorsState(on);
        else if (auto *e = qobject_cast<TriaxialRockyShearExperiment *>(experiment.get()))
            e->setReadAllSensorsState(on);
        else if (auto *e = qobject_cast<TriaxialConsolidationExperiment *>(experiment.get()))
            e->setReadAllSensorsState(on);
        else if (auto *e = qobject_cast<TriaxialConsolidationAltExperiment *>(experiment.get()))
            e->setReadAllSensorsState(on);
    };
    // Off first: nothing created, nobody told, the stage's polling stops.
    setReadAll(false);
    QCOMPARE(polled(units), QStringList());
    QCOMPARE(told(), QVector<bool>(toldOperations, false).toList());
    setReadAll(true);
    // The same list is asked for and expected, so equality means that every extra series now
    // exists.
    QCOMPARE(seriesOf(experiment->logger(), extraSeries), extraSeries);
    QCOMPARE(told(), QVector<bool>(toldOperations, true).toList());
    // For the deviator loading this is the frame, the cell and pore sensors with both steppers,
    // then the shear and auxiliary sensors. Switching on after the switch-off has to bring back
    // the usual polls too, not just the additional ones.
    const QStringList widened = polls + widenedBy;
    QCOMPARE(polled(units), widened);
    QVERIFY(experiment->readAllSensors());
    setReadAll(false);
    QCOMPARE(polled(units), QStringList());
    // As the chain view switches it on after building the stage, and once more:
    // the destruction still ends every poll.
    setReadAll(true);
    // A second switch-on must not take a second set of subscriptions. The destruction would end
    // just one of them, and the last check would find units still polled.
    setReadAll(true);
    QCOMPARE(polled(units), widened);
    // Destroyed by hand while the rig is alive, so that the units can still be asked who polls
    // them.
    experiment.reset();
    QCOMPARE(polled(units), QStringList());
}

// The instrument clears every poll (the service's "Отключить прибор", an
// error of a unit): the stage holds none of them any more. Its next switch
// on polls its units afresh, and its switch-off ends no poll another holder
// (the service's "Запросить данные") has taken since.
void TestTriaxialStages::pollingOutlivesTheInstrumentsClearing()
{
    OperationRig rig;
    const InstrumentUnits units = rig.units();
    auto experiment = std::make_unique<TriaxialShearExperiment>(rig.pv.get());
    const QStringList polls{"load frame sensors", "cell sensors", "cell stepper", "pore sensors", "pore stepper"};
    QCOMPARE(polled(units), polls);

    // Ends the polls from the instrument's side, without a call to the stage. The rest of the test
    // shows whether the stage's idea of what it holds follows.
    rig.instrument->unsubscribeAll();
    QCOMPARE(polled(units), QStringList());
    // Another holder polls the load frame's sensors again.
    units.loadFrame->subscribeSensors(true);
    QCOMPARE(units.loadFrame->sensor(0)->subscriberCount(1), 1);
    // The stage switched on (reading all sensors ticked) polls all its units again.
    experiment->setReadAllSensorsState(true);
    QCOMPARE(polled(units), polls + QStringList({"shear sensors", "aux sensors"}));
    // One subscriber is the other holder, one the stage. A stage that still believed in its polls
    // from before the clearing would not subscribe again, and the count would stay at 1.
    QCOMPARE(units.loadFrame->sensor(0)->subscriberCount(1), 2);
    // Switched off, it ends its own polls only.
    experiment->setReadAllSensorsState(false);
    // The count falls from 2 to 1, so the load frame stays in the list for the other holder while
    // the stage's other units drop out.
    QCOMPARE(polled(units), QStringList({"load frame sensors"}));

    // Cleared once more while the stage polls; the other holder polls again;
    // the stage's end takes nothing of it.
    experiment->setReadAllSensorsState(true);
    rig.instrument->unsubscribeAll();
    units.loadFrame->subscribeSensors(true);
    // The stage subscribed before the clearing, so it has nothing left to give back. If its
    // destruction still unsubscribed, it would take the other holder's single poll and the count
    // below would be 0.
    experiment.reset();
    QCOMPARE(polled(units), QStringList({"load frame sensors"}));
    QCOMPARE(units.loadFrame->sensor(0)->subscriberCount(1), 1);
    QVERIFY(units.loadFrame->sensor(0)->isPolling());
}

void TestTriaxialStages::nextStepReachesOnlyTheSteppedLoadings_data()
{
    QTest::addColumn<Stage>("stage");
    QTest::newRow("deviator loading") << Stage::Shear;
    QTest::newRow("rock") << Stage::Rock;
}

// The operator's next step reaches the static loading while it runs at main
// [0]; while the stage prepares or finishes, or runs main [1] or [3], it
// reaches nothing, even with the static loading running outside the chain.
void TestTriaxialStages::nextStepReachesOnlyTheSteppedLoadings()
{
    QFETCH(Stage, stage);
    OperationRig rig;
    SettingsManager::instance().setTestDataPath(m_dataDir.path());
    SettingsManager::instance().setEnableTips(false);
    // Expects one of the two deviator stages: whatever is not the soil stage is taken for the rock
    // stage without a check, so the data table must not list any other.
    auto call = [&](AbstractExperiment *e) {
        if (auto *shear = qobject_cast<TriaxialShearExperiment *>(e))
            shear->nextStep();
        else
            qobject_cast<TriaxialRockyShearExperiment *>(e)->nextStep();
    };
    auto staticOf = [](AbstractExperiment *e) { return qobject_cast<StaticLoadingOperation *>(e->mainOperations().at(0)); };

    {
        // Running at main [0].
        std::unique_ptr<AbstractExperiment> experiment = makeStage(stage, rig.pv.get());
        // With the preparations and finishing operations disabled the run goes straight to the
        // main operations. The static loading is the only one of them enabled below, so it is the
        // one that runs.
        for (AbstractOperation *operation : experiment->initialOperations() + experiment->finishingOperations())
            operation->setEnabled(false);
        StaticLoadingOperation *loading = staticOf(experiment.get());
        addManualSteps(loading, 3);
        loading->setEnabled(true);
        // The spy is set before the start so that it also counts the first step, which the loading
        // takes by itself. The operator's call then has to bring the count from 1 to 2 at once.
        QSignalSpy steps(loading, &StaticLoadingOperation::currentStepChanged);
        experiment->start();
        QTRY_VERIFY_WITH_TIMEOUT(loading->isRunning(), 15000);
        QCOMPARE(experiment->state(), State::Running);
        QCOMPARE(experiment->currentOperationIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(steps.count(), 1, 10000);
        call(experiment.get());
        QCOMPARE(steps.count(), 2);
        experiment->stop();
    }

    std::unique_ptr<AbstractExperiment> experiment = makeStage(stage, rig.pv.get());
    StaticLoadingOperation *loading = staticOf(experiment.get());
    // Leaves steps after the first one, so a call that got through by mistake would have a next
    // step to go to and would show in the count.
    addManualSteps(loading, 6);
    QStringList journal;
    auto *prepare = new ScriptedOperation("prepare", ScriptedOperation::FinishLater, &journal, experiment.get());
    auto *second = new ScriptedOperation("second", ScriptedOperation::FinishLater, &journal, experiment.get());
    auto *fourth = new ScriptedOperation("fourth", ScriptedOperation::FinishLater, &journal, experiment.get());
    auto *finish = new ScriptedOperation("finish", ScriptedOperation::FinishLater, &journal, experiment.get());
    QList<AbstractOperation *> main = experiment->mainOperations();
    main[1] = second;
    main[3] = fourth;
    // Runs over the list that is still set, so it disables the stage's own loadings but not the
    // scripted ones put in afterwards. The chain then passes over positions 0 and 2, and over 4 in
    // the rock stage.
    for (AbstractOperation *operation : experiment->mainOperations())
        operation->setEnabled(false);
    experiment->setInitialOperations({prepare});
    experiment->setMainOperations(main);
    experiment->setFinishingOperations({finish});
    // The static loading runs by itself, its first step taken.
    loading->start();
    QVERIFY(loading->isRunning());
    // Without the timer only explicit calls can move the loading on. The accessor returns a const
    // pointer, hence the cast.
    const_cast<QTimer *>(loading->nextStepTimer())->stop();
    loading->nextStep();
    // Created after the first step was taken by hand, so the count starts at 0 and any later step
    // would be the fault of one of the calls below.
    QSignalSpy steps(loading, &StaticLoadingOperation::currentStepChanged);

    call(experiment.get()); // Idle
    experiment->start();
    // The start reaches the preparation only after the event loop has run, hence the wait. The
    // later changes of state follow directly from complete() and are compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(experiment->state(), State::Preparing, 15000);
    call(experiment.get());
    prepare->complete();
    QCOMPARE(experiment->state(), State::Running);
    QCOMPARE(experiment->currentOperationIndex(), 1);
    call(experiment.get());
    second->complete();
    // From 1 straight to 3, as the loading at position 2 is disabled.
    QCOMPARE(experiment->currentOperationIndex(), 3);
    call(experiment.get());
    fourth->complete();
    QCOMPARE(experiment->state(), State::Finishing);
    call(experiment.get());
    finish->complete();
    QCOMPARE(experiment->state(), State::Finished);
    call(experiment.get());
    // Six calls were made: idle, preparing, at positions 1 and 3, finishing and finished. None may
    // have stepped the loading, although it was running throughout.
    QCOMPARE(steps.count(), 0);
    loading->stop();
}

void TestTriaxialStages::consolidationStagesStepTheirFirstOperation_data()
{
    QTest::addColumn<Stage>("stage");
    QTest::newRow("consolidation") << Stage::Consolidation;
    QTest::newRow("compaction") << Stage::Compaction;
}

// The operator's next step goes to main [0] whatever runs, but only while the
// stage runs: not while it is idle, prepares or finishes.
void TestTriaxialStages::consolidationStagesStepTheirFirstOperation()
{
    QFETCH(Stage, stage);
    OperationRig rig;
    SettingsManager::instance().setTestDataPath(m_dataDir.path());
    SettingsManager::instance().setEnableTips(false);
    std::unique_ptr<AbstractExperiment> experiment = makeStage(stage, rig.pv.get());
    AbstractOperation *first = experiment->mainOperations().at(0);
    // Expects one of the two consolidation stages; anything that is not the first is taken for the
    // second without a check.
    auto call = [&] {
        if (auto *consolidation = qobject_cast<TriaxialConsolidationExperiment *>(experiment.get()))
            consolidation->nextStep();
        else
            qobject_cast<TriaxialConsolidationAltExperiment *>(experiment.get())->nextStep();
    };
    // Created in the branches below, since the signal belongs to a different class in each stage.
    std::unique_ptr<QSignalSpy> steps;
    if (auto *consolidation = qobject_cast<ConsolidationOperation *>(first)) {
        // Four steps are enough for the two calls that get through and still leave further ones,
        // so a call that should be ignored could not go unnoticed for lack of a next step.
        for (double kpa : {100.0, 200.0, 300.0, 400.0})
            consolidation->model()->addStep(ConsolidationStep{Pressure::fromKilopascals(kpa)});
        steps = std::make_unique<QSignalSpy>(consolidation, &ConsolidationOperation::currentStepChanged);
    } else {
        auto *compaction = qobject_cast<ConsolidationAltOperation *>(first);
        for (double kpa : {100.0, 200.0, 300.0, 400.0})
            compaction->model()->addStep(ConsolidationAltStep{Pressure::fromKilopascals(kpa), StepCells::Manual});
        steps = std::make_unique<QSignalSpy>(compaction, &ConsolidationAltOperation::currentStepChanged);
    }
    QStringList journal;
    auto *prepare = new ScriptedOperation("prepare", ScriptedOperation::FinishLater, &journal, experiment.get());
    auto *second = new ScriptedOperation("second", ScriptedOperation::FinishLater, &journal, experiment.get());
    auto *finish = new ScriptedOperation("finish", ScriptedOperation::FinishLater, &journal, experiment.get());
    // Disabled in the chain, so that the stage passes over position 0 and runs the scripted
    // operation at position 1. The direct start below does not go through the chain.
    first->setEnabled(false);
    experiment->setInitialOperations({prepare});
    experiment->setMainOperations({first, second});
    experiment->setFinishingOperations({finish});
    // The operation runs by itself; the stage's own run holds main [1].
    first->start();
    QVERIFY(first->isRunning());
    // Both consolidation operations are reached through their common base here. Stopping the timer
    // before it fires leaves every step to the calls below, so the count stays at 0 until the
    // stage runs.
    QTimer *firstStepTimer = qobject_cast<CellStepOperation *>(first)->nextStepTimer();
    firstStepTimer->stop();

    call(); // Idle
    experiment->start();
    QTRY_COMPARE_WITH_TIMEOUT(experiment->state(), State::Preparing, 15000);
    call();
    QCOMPARE(steps->count(), 0);
    prepare->complete();
    QCOMPARE(experiment->state(), State::Running);
    QCOMPARE(experiment->currentOperationIndex(), 1);
    // Position 1 is running, yet the call has to reach position 0. This is where these stages
    // differ from the deviator loadings, which step position 0 only while it is the current one.
    call();
    QCOMPARE(steps->count(), 1);
    call();
    QCOMPARE(steps->count(), 2);
    second->complete();
    QCOMPARE(experiment->state(), State::Finishing);
    call();
    finish->complete();
    QCOMPARE(experiment->state(), State::Finished);
    call();
    // The two steps are those made while running; the calls when finishing and finished have added
    // none.
    QCOMPARE(steps->count(), 2);
    first->stop();
}

// The chain view's test type and anisotropic speed reach main [1].
void TestTriaxialStages::consolidationStageForwardsTheAnisotropicSettings()
{
    OperationRig rig;
    TriaxialConsolidationExperiment experiment(rig.pv.get());
    // This pointer is used to the end of the test, also after the operation has left the main
    // list. Taking an operation out of the list must therefore not destroy it.
    ConsolidationAnisotropicOperation *anisotropic = experiment.consolidationAnisotropicOperation();
    // The value before any type has been set, so the 2 below can only come from the forwarding.
    QCOMPARE(anisotropic->experimentType(), -1);
    experiment.setExperimentType(2);
    experiment.setAnisotropicSpeed(Speed::fromMillimetersPerMinute(0.5));
    QCOMPARE(anisotropic->experimentType(), 2);
    QCOMPARE(anisotropic->anisotropicSpeed().toMillimetersPerMinute(), 0.5);
    // Without main [1] nothing is forwarded, nothing breaks.
    experiment.setMainOperations(experiment.mainOperations().mid(0, 1));
    experiment.setExperimentType(1);
    QCOMPARE(anisotropic->experimentType(), 2);
}

// The reason is 2 only when all three drives stand at 0. Each of the other rows moves a single
// drive by 5 steps, so leaving any one drive out of the decision makes a row fail.
void TestTriaxialStages::autoTestReasonAfterSoftRestore_data()
{
    QTest::addColumn<qint32>("frameSteps");
    QTest::addColumn<qint32>("cellSteps");
    QTest::addColumn<qint32>("poreSteps");
    QTest::addColumn<int>("reason");
    QTest::newRow("all three at 0") << 0 << 0 << 0 << 2;
    QTest::newRow("pore volumeter moved") << 0 << 0 << 5 << 1;
    QTest::newRow("cell volumeter moved") << 0 << 5 << 0 << 1;
    QTest::newRow("load frame moved") << 5 << 0 << 0 << 1;
}

void TestTriaxialStages::autoTestReasonAfterSoftRestore()
{
    QFETCH(qint32, frameSteps);
    QFETCH(qint32, cellSteps);
    QFETCH(qint32, poreSteps);
    QFETCH(int, reason);
    // Gives the pore volumeter a distance per step, as the test needs its steps to show as a
    // position other than 0.
    OperationRig rig([](InstrumentConfig *config) {
        config->unitConfig(QStringLiteral("poreVolumeter"))->reducer.stepDistance = Length::fromMicrometers(1.0);
    });
    TriaxialAutoExperiment experiment(rig.pv.get());
    const InstrumentUnits units = rig.units();
    const QList<QPair<StepperUnit *, qint32>> positions{
        {units.loadFrame, frameSteps}, {units.cellVolumeter, cellSteps}, {units.poreVolumeter, poreSteps}};
    // Somewhere else first, so that the readings below are ones the board gave.
    for (const auto &unit : positions) {
        // No row uses 7, and it is not 0. A position other than 0 thus proves that the drive's
        // report has arrived, and a later 0 is a real reading and not a value from before the
        // first one.
        rig.report(unit.first->stepper()->functionIndex(), 7);
        unit.first->subscribeStepper(true);
        QTRY_VERIFY_WITH_TIMEOUT(unit.first->position().value() != 0.0, 15000);
    }
    for (const auto &unit : positions)
        rig.report(unit.first->stepper()->functionIndex(), unit.second);
    // Waits for 0 where the row says 0 and for anything else otherwise. A moved drive passes at
    // once, whether it still reads 7 or already 5, because the expected reason depends only on
    // being at 0 or not.
    for (const auto &unit : positions)
        QTRY_VERIFY_WITH_TIMEOUT((unit.first->position().value() == 0.0) == (unit.second == 0), 15000);
    // Takes away the commands sent so far, so that the count of status requests below begins with
    // the soft restore.
    rig.takeCommands();

    QSignalSpy reconnection(&experiment, &ExperimentSequencer::reconnectionEvent);
    // Calls the slot directly instead of waiting for its timer. It is looked up by its name as a
    // string, so renaming it still compiles and fails only here. In the same thread the call
    // returns after the slot has run, so the signal can be counted right away.
    QVERIFY(QMetaObject::invokeMethod(&experiment, "onSoftRestoreTimerTimeout"));
    QCOMPARE(reconnection.count(), 1);
    QCOMPARE(reconnection.first().at(0).toInt(), reason);
    // One status request to each of the three drives.
    int statusRequests = 0;
    for (const SentCommand &command : rig.takeCommands()) {
        if (command.code() == ControllerCommand::StepperStatus)
            ++statusRequests;
    }
    // At least three and not exactly three: the drives are still subscribed, so polling may send
    // status requests of its own in between.
    QVERIFY(statusRequests >= 3);
}

void TestTriaxialStages::autoTestHasNothingToRun()
{
    OperationRig rig;
    SettingsManager::instance().setTestDataPath(m_dataDir.path());
    TriaxialAutoExperiment experiment(rig.pv.get());
    QVERIFY(experiment.initialOperations().isEmpty());
    QVERIFY(experiment.mainOperations().isEmpty());
    QVERIFY(experiment.finishingOperations().isEmpty());
    // Unlike the stages, the automatic test polls no unit of its own.
    QCOMPARE(polled(rig.units()), QStringList());
    QSignalSpy finished(&experiment, &ExperimentSequencer::finished);
    experiment.start();
    // With all three lists empty a run must still come to its end and report it exactly once,
    // instead of waiting for an operation that never finishes.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(experiment.state(), State::Finished);
}

// The last two columns are the expected log entries at two moments: right after the stage has
// finished, and after the operator may have ended the test.
void TestTriaxialStages::loadsHeldAreNamedWhereTheTestEnds_data()
{
    QTest::addColumn<bool>("handedOn");    // a later stage of the test is to take the loads over
    QTest::addColumn<bool>("stopped");     // the operator ends the test in the pause after the stage
    QTest::addColumn<bool>("namedAtEnd");  // the stage's end names the load
    QTest::addColumn<bool>("namedAfter");  // named once by the time the test is over
    QTest::newRow("the last stage names its loads at its end") << false << false << true << true;
    QTest::newRow("handed on to the next stage: named by none") << true << false << false << false;
    // Not named at the end of the stage because the loads are handed on, then named once when the
    // handing on is taken back: the count goes from 0 to 1.
    QTest::newRow("handed on, the test ended in the pause: named then") << true << true << false << true;
}

// A stage of the automatic test ends with the frame's regulator holding the
// load it set. The loads go on to the next stage unnamed; when the operator
// ends the test in the pause before that stage, the log names them then, as
// the end of the test's last stage does.
void TestTriaxialStages::loadsHeldAreNamedWhereTheTestEnds()
{
    QFETCH(bool, handedOn);
    QFETCH(bool, stopped);
    QFETCH(bool, namedAtEnd);
    QFETCH(bool, namedAfter);
    OperationRig rig;
    SettingsManager::instance().setTestDataPath(m_dataDir.path());
    SettingsManager::instance().setEnableTips(false);
    LoadingStage run(rig);
    AbstractExperiment &stage = run.stage;
    // Set before the start, as the end of the stage decides from it whether the loads are named.
    stage.setHandsLoadsOn(handedOn);
    QSignalSpy finished(&stage, &ExperimentSequencer::finished);
    stage.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.loading->isRunning(), 15000);
    // The load has to stand before the loading completes, since the stage looks at what is held
    // when it ends.
    QVERIFY(holdFrameLoad(rig));
    run.loading->complete();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    const QString held = QStringLiteral("Образец остался под нагрузкой: силовая рама удерживает 200 Н.");
    // Counts the log entries that contain the sentence, so a second mention would show as 2.
    auto named = [&stage, &held] { return logMessages(*stage.logger()).filter(held).size(); };
    QCOMPARE(named(), namedAtEnd ? 1 : 0);
    // Taking back the handing on is how the stage learns that no later stage will take the loads
    // over. It has already finished by then, so the entry is added to its log afterwards.
    if (stopped)
        stage.setHandsLoadsOn(false);
    QVERIFY2(named() == (namedAfter ? 1 : 0), qPrintable(logMessages(*stage.logger()).join('\n')));
    // Said once: taken back again, nothing more.
    if (stopped) {
        stage.setHandsLoadsOn(false);
        QCOMPARE(named(), 1);
    }
}

// The rows vary two things: whether a regulator holds the cell pressure and how high it reads.
// Both have to hold for the pressure to be named beside the frame's 200 N.
void TestTriaxialStages::pressuresLeftAreNamedWithTheLoads_data()
{
    QTest::addColumn<bool>("regulated"); // the cell volumeter's regulator holds the pressure
    QTest::addColumn<double>("cellKpa");  // what the cell pressure reads at the end
    QTest::addColumn<QString>("named");
    const QString frameOnly = QStringLiteral("Образец остался под нагрузкой: силовая рама удерживает 200 Н.");
    QTest::newRow("the cell held at 24 kPa")
        << true << 24.0
        << QStringLiteral("Образец остался под нагрузкой: силовая рама удерживает 200 Н, волюмометр всестороннего "
                          "давления удерживает 24 кПа.");
    // The regulator is active in this row too, so the reading alone makes the difference: 2 kPa
    // counts as the zero after a reset, the 24 kPa of the first row as a load.
    QTest::newRow("the zero a reset left") << true << 2.0 << frameOnly;
    // The same 24 kPa as in the first row but without a regulator, so a pressure that is merely
    // read is not reported as held.
    QTest::newRow("no regulator holds the cell") << false << 24.0 << frameOnly;
}

// The end of the test names every load it leaves on the specimen: the cell
// pressure the volumeter's regulator holds with the frame's force, but not
// the zero a pressure reset leaves it holding.
void TestTriaxialStages::pressuresLeftAreNamedWithTheLoads()
{
    QFETCH(bool, regulated);
    QFETCH(double, cellKpa);
    QFETCH(QString, named);
    OperationRig rig;
    SettingsManager::instance().setTestDataPath(m_dataDir.path());
    SettingsManager::instance().setEnableTips(false);
    Volumeter *cell = rig.units().cellVolumeter;
    QVERIFY(cell);
    LoadingStage run(rig);
    AbstractExperiment &stage = run.stage;
    QSignalSpy finished(&stage, &ExperimentSequencer::finished);
    stage.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.loading->isRunning(), 15000);
    QVERIFY(holdFrameLoad(rig));
    // Without regulation no pressure is ever set on the volumeter; the board just reports one
    // through the reading below.
    if (regulated) {
        QVERIFY(cell->setPressure(Pressure::fromKilopascals(cellKpa)));
        QVERIFY(rig.settleRegulator(cell));
    }
    // Takes pascals, hence the factor: 24 kPa are passed as 24000. The reading comes before the
    // loading completes, so the stage ends with this value.
    QVERIFY(rig.readPressure(cell, cellKpa * 1000.0));
    run.loading->complete();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    // Filters by the beginning common to both sentences, so an entry with the wrong loads is still
    // found and printed when the comparison below fails.
    const QStringList told = logMessages(*stage.logger()).filter(QStringLiteral("Образец остался под нагрузкой"));
    QCOMPARE(told.size(), 1);
    // The entry may carry something before the sentence but nothing after it. Comparing the end
    // also tells the rows apart: an entry that names the cell pressure as well ends in kPa and so
    // fails where the frame alone is expected.
    QVERIFY2(told.first().endsWith(QLatin1Char(' ') + named), qPrintable(told.first()));
}

// Runs the tests with an event loop but no GUI, which the timers and the QTRY waits need. The moc
// output is included below because the test class with its Q_OBJECT is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestTriaxialStages)
#include "tst_triaxialstages.moc"
