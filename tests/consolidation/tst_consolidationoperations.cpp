// The consolidation and the compaction of the triaxial test on an instrument
// on a scripted board: when the consolidation step ends (the processor's
// flags, the time since the first cell-volume point, the real processor on a
// known curve), the checks before the start, the zeroing of a restored
// recording, the volume change left in the specimen, the first steps; the
// compaction's pressure already in place, its stabilisation, manual and
// paused steps and the volume it repeats while the reading is unknown. Scans
// and step changes are driven by invoking the slots; the half hour and the
// consolidation time are reached by back-dating the first point.

#include "TestClock.h"
#include "CellStepOperation.h"
#include "ConsOracle.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "ConsolidationProcessor.h"
#include "Controller.h"
#include "ControllerProtocol.h"
#include "ExperimentData.h"
#include "IncrementalTimer.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "LongTimer.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "Sensor.h"
#include "StepCells.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;

namespace {

const QStringList ConsolidationSeries{"CellPressure", "PorePressure", "VerticalPressure", "CellVolume",
                                      "CellVolumeRelative"};
const QStringList CompactionSeries{"CellPressure", "VerticalPressure", "CellVolume", "CellVolumeRelative"};

enum class Kind { Consolidation, Compaction };

void setChamberType(InstrumentConfig *config, int type)
{
    config->chamber.triaxialChamberType = type;
}

// One operation on the rig with the series its stage creates. Started with
// the first-step wait dropped: the test takes the steps.
template <class Operation>
struct Run
{
    explicit Run(int chamberType = 0)
        : rig([chamberType](InstrumentConfig *config) { setChamberType(config, chamberType); })
    {
        rig.logger.addCurves(std::is_same<Operation, ConsolidationOperation>::value ? ConsolidationSeries
                                                                                    : CompactionSeries);
        units = rig.units();
        // The volumeters' regulators report their targets reached only when the test says so.
        for (Volumeter *unit : {units.cellVolumeter, units.poreVolumeter})
            rig.report(unit->controller()->functionIndex(), 0);
        operation = std::make_unique<Operation>(units.loadFrame, units.cellVolumeter, units.poreVolumeter,
                                                rig.pv.get(), &rig.logger);
        finished = std::make_unique<QSignalSpy>(operation.get(), &AbstractOperation::finished);
    }

    void start()
    {
        operation->start();
        QVERIFY(operation->isRunning());
        operation->nextStepTimer()->stop();
        // A scan stores, and decides, only once every polled value has been read.
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh(), 15000);
    }
    // The test scans by hand: the operation's own scan timer, which every
    // stored scan starts again, is stopped on both sides of the test's scan
    // so that it cannot scan (and end a step) in between.
    void scan()
    {
        operation->scanTimer()->stop();
        // A scan stores (and decides) from readings taken since the last row.
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFreshSince(rig.logger.rowReadings()), 15000);
        QVERIFY(QMetaObject::invokeMethod(operation.get(), "onScanTimeout"));
        operation->scanTimer()->stop();
    }
    void nextStep() { QVERIFY(QMetaObject::invokeMethod(operation.get(), "nextStep")); }
    bool ended() const { return finished->count() > 0; }
    int resultType() const { return finished->at(0).at(0).value<OperationResult>().type(); }
    ExperimentData *curve(const char *name) const { return rig.logger.curve(QLatin1String(name)); }

    OperationRig rig;
    InstrumentUnits units;
    std::unique_ptr<Operation> operation;
    std::unique_ptr<QSignalSpy> finished;
};

ConsolidationStep consolidationStep(double kilopascals, int criterion = ConsolidationModel::Time)
{
    ConsolidationStep step;
    step.cellPressure = Pressure::fromKilopascals(kilopascals);
    step.criterion = criterion;
    step.finalDuration = TimeLongInterval::fromMinutes(30.0);
    return step;
}

ConsolidationAltStep compactionStep(double kilopascals, int criterion)
{
    ConsolidationAltStep step;
    step.cellPressure = Pressure::fromKilopascals(kilopascals);
    step.criterion = criterion;
    return step;
}

// The targets (Pa) the unit's regulator received since the last call.
QList<double> regulatorTargets(OperationRig &rig, StepperUnit *unit)
{
    QList<double> targets;
    for (const SentCommand &command : rig.takeCommands()) {
        if (command.code() == ControllerCommand::ControllerSet && command.index() == unit->controller()->functionIndex())
            targets << command.floatValue();
    }
    return targets;
}

// Whether the function received the command since the last call.
bool received(const QList<SentCommand> &commands, int code, int index)
{
    for (const SentCommand &command : commands) {
        if (command.code() == code && command.index() == index)
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestConsolidationOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void endOfConsolidation_data();
    void endOfConsolidation();
    void processorDecidesTheEnd_data();
    void processorDecidesTheEnd();
    void consolidationSanity_data();
    void consolidationSanity();
    void resumedRecordingWaivesTheConsolidationMinimum();
    void compactionChecksPressuresOnly();
    void restoredRecordingKeepsItsZeros_data();
    void restoredRecordingKeepsItsZeros();
    void firstSteps_data();
    void firstSteps();
    void volumeChangeAtTheEnd_data();
    void volumeChangeAtTheEnd();

    void pressureAlreadyThere_data();
    void pressureAlreadyThere();
    void stabilisationStepWaitsForItsTimeAndAnOldPoint();
    void manualStepNeverEndsAlone();
    void pauseAndAutoMode_data();
    void pauseAndAutoMode();
    void unknownVolumeRepeatsTheLastPoint_data();
    void unknownVolumeRepeatsTheLastPoint();
};

void TestConsolidationOperations::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
}

void TestConsolidationOperations::init()
{
    SettingsManager::instance().resetForTesting();
}

// ---- consolidation

void TestConsolidationOperations::endOfConsolidation_data()
{
    QTest::addColumn<int>("criterion");
    QTest::addColumn<int>("ageSeconds");   // of the first "CellVolume" point
    QTest::addColumn<bool>("t100");
    QTest::addColumn<bool>("t90");
    QTest::addColumn<bool>("missFirst");   // the first scan comes before t100
    QTest::addColumn<int>("endsAfter");    // scans after the missed one; -1 never
    const int s = ConsolidationModel::Stabilisation;
    const int t = ConsolidationModel::Time;
    QTest::newRow("stabilisation without t100") << s << 31 * 60 << false << false << false << -1;
    QTest::newRow("stabilisation at exactly 1800 s") << s << 1800 << true << false << false << -1;
    QTest::newRow("stabilisation with t90 only") << s << 31 * 60 << false << true << false << -1;
    QTest::newRow("stabilisation after 31 min: five scans") << s << 31 * 60 << true << false << false << 5;
    QTest::newRow("stabilisation after a missed scan: four") << s << 31 * 60 << true << false << true << 4;
    QTest::newRow("time passed without t100 goes on") << t << 31 * 60 << false << false << false << -1;
    QTest::newRow("time passed with t100") << t << 31 * 60 << true << false << false << 1;
    QTest::newRow("time passed with t90") << t << 31 * 60 << false << true << false << 1;
    QTest::newRow("time exactly reached with t100") << t << 30 * 60 << true << false << false << 1;
    QTest::newRow("time not yet passed with t100") << t << 29 * 60 << true << false << false << -1;
    QTest::newRow("manual code never ends") << int(ConsolidationModel::Manual) << 31 * 60 << true << true << false << -1;
}

// The last step ends by its criterion: five qualifying scans in a row (four
// after a scan that did not qualify), or the consolidation time and either
// flag; it ends through nextStep after the last step, a success.
void TestConsolidationOperations::endOfConsolidation()
{
    QFETCH(int, criterion);
    QFETCH(int, ageSeconds);
    QFETCH(bool, t100);
    QFETCH(bool, t90);
    QFETCH(bool, missFirst);
    QFETCH(int, endsAfter);
    Run<ConsolidationOperation> run;
    run.operation->model()->addStep(consolidationStep(100.0, criterion));
    run.operation->setCurrentStep(0); // recording the last step
    run.start();
    run.rig.logger.addPoint(QStringLiteral("CellVolume"), 0.0, TestClock::now().addSecs(-ageSeconds));
    if (missFirst) {
        run.scan();
        QVERIFY(!run.ended());
    }
    run.operation->processorT100Calc(t100);
    run.operation->processorT90Calc(t90);
    int scans = 0;
    while (!run.ended() && scans < 8) {
        run.scan();
        ++scans;
    }
    QCOMPARE(run.ended() ? scans : -1, endsAfter);
    if (run.ended()) {
        QCOMPARE(run.resultType(), 0);
        QVERIFY(run.operation->isPaused());
    }
}

void TestConsolidationOperations::processorDecidesTheEnd_data()
{
    // The points taken, counted from the one where t100 is first found; 19: that many in all.
    QTest::addColumn<int>("cut");
    QTest::addColumn<bool>("ends");
    QTest::newRow("a scan once t100 is found ends the step") << 50 << true;
    QTest::newRow("a scan before goes on") << -50 << false;
    QTest::newRow("19 points never do") << 19 << false;
}

// The processor follows "CellVolumeRelative" as the panel wires it. A curve
// with a known end of primary consolidation is back-dated so that its last
// point is the operation's own scan: the step (criterion 2, its time long
// passed) ends on a scan once the processor has found t100 and goes on
// before (both well away from the point where it is first found, where the
// finding may still come and go); 19 points spread over the whole curve never do.
void TestConsolidationOperations::processorDecidesTheEnd()
{
    QFETCH(int, cut);
    QFETCH(bool, ends);
    // Chamber type B without a volumeter reading: the relative cell volume is
    // the vertical deformation over the specimen height.
    Run<ConsolidationOperation> run(1);
    const Length height = Length::fromMillimeters(20.0);
    run.rig.specimen.setHeight(height);
    run.operation->model()->addStep(consolidationStep(100.0));
    run.operation->setCurrentStep(0);

    // As the panel builds it: its widget (none without a window) sets the automatic choices.
    auto attach = [&run](ConsolidationProcessor &processor, ExperimentData *series) {
        processor.createWidget(nullptr);
        processor.setExperimentData(series);
        processor.clearData();
    };
    ConsOracle::Step step;
    step.cv = 0.05;
    step.h = height.toCentimeters();
    step.zeroPoint = true;
    QVector<ConsOracle::Point> curve = ConsOracle::generate(step);
    if (cut == 19) {
        // Spread over the whole curve, well past the consolidation time.
        QVector<ConsOracle::Point> sparse;
        for (int i = 0; i < cut; ++i)
            sparse << curve.at(i * (curve.size() - 1) / (cut - 1));
        curve = sparse;
    } else {
        // Where the processor first finds t100 on this curve.
        ConsolidationProcessor scout(&run.rig.specimen);
        ExperimentData scratch;
        attach(scout, &scratch);
        int found = -1;
        connect(&scout, &ConsolidationProcessor::lineT100Plotted, [&](bool flag) {
            if (flag && found < 0)
                found = scratch.size() - 1;
            return flag;
        });
        const QDateTime origin = TestClock::now();
        for (int i = 0; i < curve.size() && found < 0; ++i)
            scratch.addPoint(curve.at(i).eps, origin.addSecs(curve.at(i).seconds));
        QVERIFY(found >= 19);
        curve.resize(found + 1 + cut);
    }
    QVERIFY(curve.last().seconds > 31 * 60);

    ConsolidationProcessor processor(&run.rig.specimen);
    attach(processor, run.curve("CellVolumeRelative"));
    QSignalSpy said(&processor, &ConsolidationProcessor::lineT100Plotted);
    connect(&processor, &ConsolidationProcessor::lineT100Plotted, run.operation.get(),
            &ConsolidationOperation::processorT100Calc);
    connect(&processor, &ConsolidationProcessor::lineT90Plotted, run.operation.get(),
            &ConsolidationOperation::processorT90Calc);
    // The last point is the operation's scan, now.
    const QDateTime origin = TestClock::now().addSecs(-curve.last().seconds);
    for (int i = 0; i + 1 < curve.size(); ++i) {
        const QDateTime t = origin.addSecs(curve.at(i).seconds);
        run.rig.logger.addPoint(QStringLiteral("CellVolume"), 0.0, t);
        run.rig.logger.addPoint(QStringLiteral("CellVolumeRelative"), curve.at(i).eps, t);
    }
    QVERIFY(run.rig.readDeform(run.units.loadFrame, (height * curve.last().eps).toMicrometers()));
    run.start();
    QVERIFY(!said.isEmpty());
    QCOMPARE(said.last().at(0).toBool(), ends);
    QVERIFY(!run.ended()); // only a scan ends the step
    run.scan();
    QCOMPARE(run.curve("CellVolumeRelative")->size(), curve.size());
    QVERIFY(std::abs(run.curve("CellVolumeRelative")->lastPoint().value - curve.last().eps) < 1e-6);
    QCOMPARE(said.last().at(0).toBool(), ends);
    QCOMPARE(run.ended(), ends);
}

void TestConsolidationOperations::consolidationSanity_data()
{
    QTest::addColumn<QList<double>>("pressures");
    QTest::addColumn<double>("innerHours");   // the preparatory steps' time
    QTest::addColumn<double>("lastHours");    // the last step's own (hidden) time
    QTest::addColumn<double>("finalMinutes"); // the consolidation time
    QTest::addColumn<double>("stabilisation");
    QTest::addColumn<bool>("calculated");     // calcPressure "YES"
    QTest::addColumn<QStringList>("messages");
    const double h12m1 = 12.0 + 1.0 / 60.0;
    QTest::newRow("empty") << QList<double>() << 1.0 << 0.1 << 30.0 << 0.05 << false
                           << QStringList{"Не задано ни одной ступени консолидации."};
    QTest::newRow("empty with the pressure calculated") << QList<double>() << 1.0 << 0.1 << 30.0 << 0.05 << true
                                                        << QStringList();
    QTest::newRow("two good steps") << QList<double>{100, 200} << 12.0 << 0.1 << 30.0 << 0.05 << false
                                    << QStringList();
    QTest::newRow("preparatory step of 12 h 1 min") << QList<double>{100, 150, 200} << h12m1 << 0.1 << 30.0 << 0.05
                                                    << false
                                                    << QStringList{"Недопустимая длительность подготовительной ступени 1",
                                                                   "Недопустимая длительность подготовительной ступени 2"};
    QTest::newRow("last step's own time is not used") << QList<double>{100, 200} << 1.0 << 13.0 << 30.0 << 0.05 << false
                                                      << QStringList();
    QTest::newRow("consolidation of 29 min") << QList<double>{100} << 1.0 << 0.1 << 29.0 << 0.05 << false
                                             << QStringList{"Недопустимая длительность консолидации"};
    QTest::newRow("stabilisation of 0") << QList<double>{100} << 1.0 << 0.1 << 30.0 << 0.0 << false
                                        << QStringList{"Недопустимое значение параметра стабилизации"};
    QTest::newRow("pressure 0 and above the maximum") << QList<double>{0, 2801} << 1.0 << 0.1 << 30.0 << 0.05 << true
                                                      << QStringList{"Недопустимое значение 0 кПа на ступени 1",
                                                                     "Недопустимое значение 2801 кПа на ступени 2"};
}

void TestConsolidationOperations::consolidationSanity()
{
    QFETCH(QList<double>, pressures);
    QFETCH(double, innerHours);
    QFETCH(double, lastHours);
    QFETCH(double, finalMinutes);
    QFETCH(double, stabilisation);
    QFETCH(bool, calculated);
    QFETCH(QStringList, messages);
    Run<ConsolidationOperation> run;
    if (calculated) {
        QJsonObject consolidation{{QStringLiteral("calcPressure"), QStringLiteral("YES")}};
        run.rig.json.insert(QStringLiteral("experiment"), QJsonObject{{QStringLiteral("consolidation"), consolidation}});
    }
    for (int i = 0; i < pressures.size(); ++i) {
        ConsolidationStep step = consolidationStep(pressures.at(i));
        const bool last = i == pressures.size() - 1;
        step.duration = TimeLongInterval::fromMinutes((last ? lastHours : innerHours) * 60.0);
        step.finalDuration = TimeLongInterval::fromMinutes(finalMinutes);
        step.stabilisation = stabilisation;
        run.operation->model()->addStep(step);
    }
    const AbstractOperation::SanityCheckResult result = run.operation->checkSanity();
    QCOMPARE(result.messages, messages);
    QCOMPARE(result.error, !messages.isEmpty());
}

// A resumed recording has only what is left of its time: the minimum of a
// new consolidation is waived, the other checks stay.
void TestConsolidationOperations::resumedRecordingWaivesTheConsolidationMinimum()
{
    Run<ConsolidationOperation> run;
    ConsolidationStep step = consolidationStep(100.0);
    step.finalDuration = TimeLongInterval::fromMinutes(5.0);
    run.operation->model()->addStep(step);
    QCOMPARE(run.operation->checkSanity().messages, QStringList{"Недопустимая длительность консолидации"});
    run.operation->setRecordStarted(true);
    QCOMPARE(run.operation->checkSanity().messages, QStringList());
    step.stabilisation = 0.0;
    run.operation->model()->setStep(0, step);
    QCOMPARE(run.operation->checkSanity().messages, QStringList{"Недопустимое значение параметра стабилизации"});
}

void TestConsolidationOperations::compactionChecksPressuresOnly()
{
    Run<ConsolidationAltOperation> run;
    QCOMPARE(run.operation->checkSanity().messages, QStringList{"Не задано ни одной ступени консолидации."});
    ConsolidationAltStep step = compactionStep(0.0, StepCells::Duration);
    step.duration = TimeInterval::fromHoursMinutesSeconds(0, 0, 0);
    run.operation->model()->addStep(step);
    run.operation->model()->addStep(compactionStep(200.0, StepCells::Stabilisation));
    const AbstractOperation::SanityCheckResult result = run.operation->checkSanity();
    QVERIFY(result.error);
    QCOMPARE(result.messages, QStringList{"Недопустимое значение 0 кПа на ступени 1"});
}

void TestConsolidationOperations::restoredRecordingKeepsItsZeros_data()
{
    QTest::addColumn<bool>("recordStarted");
    QTest::addColumn<bool>("pressureHeld"); // the record says the step's pressure was reached before the cut
    QTest::addColumn<int>("chamberType");
    QTest::newRow("fresh recording zeroes") << false << false << 0;
    QTest::newRow("restored recording zeroes nothing again") << true << false << 0;
    QTest::newRow("restored recording of a pressure held counts every volume") << true << true << 0;
    QTest::newRow("fresh recording on chamber B zeroes after the frame") << false << false << 1;
    QTest::newRow("restored recording of a load held on chamber B counts every volume") << true << true << 1;
}

// Recording the last step begins once its pressure holds: the cell volume
// and the deformation count from there, unless a restored test had begun it.
// The cell taking a new pressure moves the volumeter by what is no volume
// change of the specimen (a transition interval leaves it out); a restored
// step whose pressure the board has held since before the cut takes none,
// and what the volumeter moves meanwhile is the specimen's. On chamber B the
// frame then takes the vertical force of the step's pressure, which moves
// the volumeter too: left out the same way, unless the restored step's load
// was held before the cut.
void TestConsolidationOperations::restoredRecordingKeepsItsZeros()
{
    QFETCH(bool, recordStarted);
    QFETCH(bool, pressureHeld);
    QFETCH(int, chamberType);
    Run<ConsolidationOperation> run(chamberType);
    run.operation->model()->addStep(consolidationStep(100.0));
    run.operation->setRecordStarted(recordStarted);
    if (pressureHeld)
        run.operation->keepLoadReached(0, LoadArrival::instant(5.0));
    run.start();
    run.nextStep();
    QVERIFY(run.rig.logged("Ступень всестороннего давления 1 ..."));
    QVERIFY(run.rig.logged("Установка всестороннего давления 100 кПа ..."));
    QCOMPARE(run.rig.pv->cellState().active, !pressureHeld);
    run.rig.takeCommands();
    QVERIFY(run.rig.settleRegulator(run.units.cellVolumeter));
    QVERIFY(run.rig.logged("Установка ступени всестороннего давления 1 завершена"));
    if (chamberType == 1) {
        QVERIFY(run.rig.logged("Установка вертикального давления 100 кПа ..."));
        QCOMPARE(run.rig.pv->cellState().active, !pressureHeld);
        QVERIFY(!run.rig.logged("Ожидание консолидации ..."));
        QVERIFY(run.rig.settleRegulator(run.units.loadFrame));
        QVERIFY(run.rig.logged("Установка ступени вертикального давления 1 завершена"));
        QVERIFY(!run.rig.pv->cellState().active);
    }
    QVERIFY(run.rig.logged("Ожидание консолидации ..."));
    const QList<SentCommand> commands = run.rig.takeCommands();
    QCOMPARE(received(commands, ControllerCommand::StepperNull, run.units.cellVolumeter->stepper()->functionIndex()),
             !recordStarted);
    QCOMPARE(received(commands, ControllerCommand::SensorNull, run.units.loadFrame->sensor(1)->functionIndex()),
             !recordStarted);
    QVERIFY(!run.ended());
}

void TestConsolidationOperations::firstSteps_data()
{
    QTest::addColumn<int>("chamberType");
    QTest::addColumn<int>("steps");
    QTest::newRow("one step records at once") << 0 << 1;
    QTest::newRow("one step on chamber B records after the frame") << 1 << 1;
    QTest::newRow("a preparatory step is held for its time") << 0 << 2;
}

// A one-step programme starts no holding time: recording begins 2 s after the
// cell pressure (on chamber type B the vertical force) holds. A preparatory
// step is held for its time instead.
void TestConsolidationOperations::firstSteps()
{
    QFETCH(int, chamberType);
    QFETCH(int, steps);
    Run<ConsolidationOperation> run(chamberType);
    for (int i = 0; i < steps; ++i) {
        ConsolidationStep step = consolidationStep(100.0 * (i + 1));
        step.duration = TimeLongInterval::fromHoursMinutesSeconds(2, 0, 0);
        run.operation->model()->addStep(step);
    }
    QSignalSpy stepChanges(run.operation.get(), &ConsolidationOperation::currentStepChanged);
    run.start();
    run.nextStep();
    QCOMPARE(stepChanges.count(), 1);
    run.rig.takeCommands();
    QVERIFY(run.rig.settleRegulator(run.units.cellVolumeter));
    if (steps > 1) {
        QVERIFY(run.operation->durationTimer()->isActive());
        QCOMPARE(run.operation->durationTimer()->interval(), qint64(2 * 3600 * 1000));
        QVERIFY(!run.rig.logged("Ожидание консолидации ..."));
        QVERIFY(!run.operation->recordingDelayTimer()->isActive());
        return;
    }
    QVERIFY(!run.operation->durationTimer()->isActive());
    if (chamberType == 1) {
        const QList<double> force = run.rig.takeForceTargets(run.units.loadFrame);
        QCOMPARE(force.size(), 1);
        // 100 kPa over the 38 mm specimen, aimed the frame's 4 N past it.
        const double expected = Pressure::fromKilopascals(100.0).toForce(run.rig.specimen.area()).toNewtons() + 4.0;
        QVERIFY2(std::abs(force.first() - expected) < 0.01, qPrintable(QString::number(force.first())));
        QVERIFY(run.rig.logged("Установка вертикального давления 100 кПа ..."));
        QVERIFY(!run.rig.logged("Ожидание консолидации ..."));
        QVERIFY(run.rig.settleRegulator(run.units.loadFrame));
        QVERIFY(run.rig.logged("Установка ступени вертикального давления 1 завершена"));
    }
    QVERIFY(run.rig.logged("Ожидание консолидации ..."));
    QVERIFY(run.operation->recordingDelayTimer()->isActive());
    QCOMPARE(run.operation->recordingDelayTimer()->interval(), CellStepOperation::RecordingDelayMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.curve("CellPressure")->size() > 0, 15000);
    QVERIFY(!run.ended());
}

void TestConsolidationOperations::volumeChangeAtTheEnd_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("chamberType"); // 3: no cell volume can be computed
    QTest::addColumn<bool>("wholeSpecimen"); // the setting specimenChange
    QTest::addColumn<bool>("intervalOpen");
    QTest::newRow("consolidation, whole specimen") << Kind::Consolidation << 0 << true << false;
    QTest::newRow("consolidation, height only") << Kind::Consolidation << 0 << false << false;
    QTest::newRow("consolidation closes an open interval first") << Kind::Consolidation << 0 << true << true;
    QTest::newRow("consolidation, invalid volume") << Kind::Consolidation << 3 << true << false;
    QTest::newRow("compaction, whole specimen") << Kind::Compaction << 0 << true << false;
    QTest::newRow("compaction, height only") << Kind::Compaction << 0 << false << false;
    QTest::newRow("compaction leaves an open interval: invalid") << Kind::Compaction << 0 << true << true;
}

template <class Operation>
void runToTheEnd(Run<Operation> &run, bool intervalOpen, Volume *dV)
{
    // The compaction zeroes the deformation as it starts: the reading comes after.
    run.start();
    QVERIFY(run.rig.readDeform(run.units.loadFrame, 2000.0));
    *dV = run.rig.pv->cellVolume();
    if (intervalOpen)
        run.rig.pv->beginTransitionInterval();
    run.operation->stop();
    QCOMPARE(run.finished->count(), 1);
    QCOMPARE(run.resultType(), 0);
}

// The cell volume change at the end shrinks the specimen (whole, or in height
// only); an invalid one is reported and changes nothing.
void TestConsolidationOperations::volumeChangeAtTheEnd()
{
    QFETCH(Kind, kind);
    QFETCH(int, chamberType);
    QFETCH(bool, wholeSpecimen);
    QFETCH(bool, intervalOpen);
    std::unique_ptr<Run<ConsolidationOperation>> consolidation;
    std::unique_ptr<Run<ConsolidationAltOperation>> compaction;
    OperationRig *rig = nullptr;
    Volume dV;
    if (kind == Kind::Consolidation) {
        consolidation = std::make_unique<Run<ConsolidationOperation>>(chamberType);
        // A consolidation with no step does not start; this one is never taken.
        consolidation->operation->model()->addStep(consolidationStep(100.0, ConsolidationModel::Manual));
        rig = &consolidation->rig;
    } else {
        compaction = std::make_unique<Run<ConsolidationAltOperation>>(chamberType);
        rig = &compaction->rig;
    }
    SettingsManager::instance().setSpecimenChange(wholeSpecimen);
    const double h0 = rig->specimen.height().toMillimeters();
    const double d0 = rig->specimen.diameter().toMillimeters();
    const double v0 = rig->specimen.volume().toCubicMillimeters();
    if (consolidation)
        runToTheEnd(*consolidation, intervalOpen, &dV);
    else
        runToTheEnd(*compaction, intervalOpen, &dV);
    if (QTest::currentTestFailed())
        return;
    const bool valid = chamberType != 3 && !(kind == Kind::Compaction && intervalOpen);
    QStringList volumeLines;
    for (const QString &message : rig->messages()) {
        if (message.contains(QStringLiteral("деформация образца")))
            volumeLines << message;
    }
    if (!valid) {
        QCOMPARE(volumeLines.size(), 1);
        QVERIFY(volumeLines.first().contains(QStringLiteral("Объемная деформация образца:")));
        QCOMPARE(rig->specimen.height().toMillimeters(), h0);
        QCOMPARE(rig->specimen.diameter().toMillimeters(), d0);
        return;
    }
    QVERIFY(dV.toCubicMillimeters() > 100.0);
    const double k = std::cbrt((v0 - dV.toCubicMillimeters()) / v0);
    QVERIFY(std::abs(rig->specimen.height().toMillimeters() - h0 * k) < 1e-6);
    QVERIFY(std::abs(rig->specimen.diameter().toMillimeters() - (wholeSpecimen ? d0 * k : d0)) < 1e-6);
    QVERIFY2(rig->logged(QStringLiteral("Объемная деформация образца: %1 см3").arg(dV.toCubicCentimeters(), 0, 'f', 2)),
             qPrintable(volumeLines.join('\n')));
    QCOMPARE(volumeLines.size(), kind == Kind::Consolidation ? 3 : 2);
    QVERIFY(rig->logged(QStringLiteral("Осевая деформация образца: %1 мм").arg(h0 * (1 - k), 0, 'f', 3)));
}

// ---- compaction

void TestConsolidationOperations::pressureAlreadyThere_data()
{
    QTest::addColumn<double>("presentKpa");
    QTest::addColumn<bool>("holding"); // the volumeter already holds the present pressure
    QTest::addColumn<bool>("resent");
    QTest::newRow("within 3 kPa and holding: reached at once") << 98.0 << true << false;
    QTest::newRow("exactly 3 kPa away, not holding: set") << 97.0 << false << true;
    QTest::newRow("3.5 kPa away: set") << 96.5 << false << true;
}

// A step pressure within 3 kPa (inclusive) of the present one that the
// volumeter holds already lets the step go on at once, nothing sent; one not
// held is set to the step's own pressure, aimed past it from below.
void TestConsolidationOperations::pressureAlreadyThere()
{
    QFETCH(double, presentKpa);
    QFETCH(bool, holding);
    QFETCH(bool, resent);
    Run<ConsolidationAltOperation> run;
    Volumeter *cell = run.units.cellVolumeter;
    run.operation->model()->addStep(compactionStep(100.0, StepCells::Manual));
    QVERIFY(run.rig.readPressure(cell, presentKpa * 1000.0));
    if (holding) {
        QVERIFY(cell->setPressure(cell->pressure()));
        QVERIFY(run.rig.settleRegulator(cell));
    }
    run.start();
    run.rig.takeCommands();
    run.nextStep();
    QVERIFY(run.rig.logged("Установка всестороннего давления 100 кПа"));
    const QList<double> targets = regulatorTargets(run.rig, cell);
    const double stepTarget = 100000.0 + 2300.0; // the band past the step's pressure
    QCOMPARE(targets.contains(float(stepTarget)), resent);
    QCOMPARE(targets.size(), holding ? 0 : 1);
    QCOMPARE(run.rig.logged("Установка ступени всестороннего давления 1 завершена"), holding);
    // The single step holds: the recording waits its delay.
    QCOMPARE(run.operation->recordingDelayTimer()->isActive(), holding);
    QVERIFY(!run.ended());
}

// A stabilisation step ends on a scan that finds the volume settled over its
// time, never while that time runs, and not without a point that old read
// since the step's pressure was reached.
void TestConsolidationOperations::stabilisationStepWaitsForItsTimeAndAnOldPoint()
{
    Run<ConsolidationAltOperation> run;
    ConsolidationAltStep step = compactionStep(100.0, StepCells::Stabilisation);
    step.stabilisationType = ConsolidationAltModel::AbsoluteStabilisation;
    step.stabilisationAbsolute = Volume::fromCubicCentimeters(1.0);
    step.stabilisationTime = TimeInterval::fromHoursMinutesSeconds(0, 0, 1.5);
    run.operation->model()->addStep(step);
    run.start();
    run.nextStep();
    run.operation->scanTimer()->stop(); // the test scans
    QVERIFY(run.operation->stabilisationTimer()->isActive());
    ExperimentData *volume = run.curve("CellVolume");
    // Settled by the data, but the pressure is still being set.
    volume->addPoint(0.0, TestClock::now().addSecs(-60));
    volume->addPoint(0.0, TestClock::now());
    run.scan();
    QVERIFY(!run.ended());
    QVERIFY(run.rig.settleRegulator(run.units.cellVolumeter));
    QVERIFY(run.rig.logged("Установка ступени всестороннего давления 1 завершена"));
    const QDateTime reached = TestClock::now();
    QTRY_VERIFY_WITH_TIMEOUT(!run.operation->stabilisationTimer()->isActive(), 15000);
    // The points of the setting are older than the pressure: none counts.
    run.scan();
    QVERIFY(!run.ended());
    // No point old enough since.
    volume->clear();
    volume->addPoint(0.0, TestClock::now());
    run.scan();
    run.scan();
    QVERIFY(!run.ended());
    // The first point read after the pressure and the stabilisation time old.
    volume->replacePoint({volume->pointAt(0).value, reached.addMSecs(1)}, 0);
    QTRY_VERIFY_WITH_TIMEOUT(reached.msecsTo(TestClock::now()) > 1600, 15000);
    volume->addPoint(0.0, TestClock::now());
    run.scan();
    QVERIFY(run.ended());
    QCOMPARE(run.resultType(), 0);
}

void TestConsolidationOperations::manualStepNeverEndsAlone()
{
    Run<ConsolidationAltOperation> run;
    run.operation->model()->addStep(compactionStep(100.0, StepCells::Manual));
    run.operation->model()->addStep(compactionStep(200.0, StepCells::Manual));
    QSignalSpy steps(run.operation.get(), &ConsolidationAltOperation::currentStepChanged);
    run.start();
    run.nextStep();
    run.operation->scanTimer()->stop();
    QVERIFY(!run.operation->durationTimer()->isActive());
    QVERIFY(!run.operation->stabilisationTimer()->isActive());
    run.curve("CellVolume")->addPoint(0.0, TestClock::now().addSecs(-3600));
    for (int i = 0; i < 5; ++i)
        run.scan();
    QCOMPARE(steps.count(), 1);
    run.nextStep();
    QCOMPARE(steps.count(), 2);
    QVERIFY(!run.ended());
}

void TestConsolidationOperations::pauseAndAutoMode_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<bool>("newStepBetween");
    QTest::addColumn<QList<bool>>("endedAfterEachPause");
    QTest::newRow("first pause holds, second ends") << false << false << QList<bool>{false, true};
    QTest::newRow("auto mode: one pause ends") << true << false << QList<bool>{true};
    QTest::newRow("a new step clears auto mode") << true << true << QList<bool>{false, true};
}

void TestConsolidationOperations::pauseAndAutoMode()
{
    QFETCH(bool, autoMode);
    QFETCH(bool, newStepBetween);
    QFETCH(QList<bool>, endedAfterEachPause);
    Run<ConsolidationAltOperation> run;
    run.operation->model()->addStep(compactionStep(100.0, StepCells::Manual));
    run.operation->model()->addStep(compactionStep(200.0, StepCells::Manual));
    run.start();
    run.nextStep();
    run.operation->setAutoMode(autoMode);
    if (newStepBetween)
        run.nextStep();
    QCOMPARE(run.operation->currentStep(), newStepBetween ? 1 : 0);
    for (int i = 0; i < endedAfterEachPause.size(); ++i) {
        QVERIFY(QMetaObject::invokeMethod(run.operation.get(), "pause"));
        QCOMPARE(run.ended(), endedAfterEachPause.at(i));
        if (!run.ended()) {
            QVERIFY(run.rig.logged("Испытание приостановлено"));
            QVERIFY(!run.operation->scanTimer()->isActive());
        }
    }
    QCOMPARE(run.resultType(), 0);
}

void TestConsolidationOperations::unknownVolumeRepeatsTheLastPoint_data()
{
    QTest::addColumn<bool>("earlierPoint");
    QTest::newRow("the last point repeated") << true;
    QTest::newRow("0 with no point yet") << false;
}

// While a pressure change leaves the cell volume unknown, both volume curves
// repeat their last point (0 before the first).
void TestConsolidationOperations::unknownVolumeRepeatsTheLastPoint()
{
    QFETCH(bool, earlierPoint);
    Run<ConsolidationAltOperation> run(1);
    run.operation->model()->addStep(compactionStep(100.0, StepCells::Manual));
    run.start();
    QVERIFY(run.rig.readDeform(run.units.loadFrame, 500.0));
    double volume = 0.0;
    double relative = 0.0;
    if (earlierPoint) {
        run.scan();
        volume = run.curve("CellVolume")->lastPoint().value;
        relative = run.curve("CellVolumeRelative")->lastPoint().value;
        QVERIFY(volume > 100.0);
        QVERIFY(relative > 0.0);
    }
    run.rig.pv->beginTransitionInterval();
    QVERIFY(!run.rig.pv->cellVolume().isValid());
    run.scan();
    QCOMPARE(run.curve("CellVolume")->lastPoint().value, volume);
    QCOMPARE(run.curve("CellVolumeRelative")->lastPoint().value, relative);
    QCOMPARE(run.curve("CellVolume")->size(), earlierPoint ? 2 : 1);
}

QTEST_MAIN(TestConsolidationOperations)
#include "tst_consolidationoperations.moc"
