// The two saturation methods of the triaxial saturation stage on an instrument
// on a scripted board: B fitted to fixture summary series (the thresholds of
// each method, the warning, equal cell pressures, the pore pressure the
// back-pressure method needs, the custom threshold), the pause at the end of
// the table, the step added by the back-pressure method and the differential
// pressure written back, a step ended by its time, the start and the sanity
// texts. Step changes and scans are driven by invoking the slots after the
// board's readings have arrived.

#include "AdvancedSaturationModel.h"
#include "AdvancedSaturationOperation.h"
#include "Controller.h"
#include "ControllerProtocol.h"
#include "ExperimentData.h"
#include "GlobalHelper.h"
#include "IncrementalTimer.h"
#include "InstrumentConfig.h"
#include "Logger.h"
#include "OperationResults.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "SimpleSaturationOperation.h"
#include "Stepper.h"
#include "StepCells.h"
#include "SteppedPressuriseModel.h"
#include "Volumeter.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace Measurements;

namespace {

// The operation gets these curves before it is built. Tests read results back by curve name, for
// example BetaCoordinatesY for the plotted points, so a name changed here must change in those
// lookups too.
const QStringList SaturationSeries = {"CellPressure",     "PorePressure",     "CellPressureSummary",
                                      "PorePressureSummary", "BetaCoordinatesX", "BetaCoordinatesY"};
// Looked up with QStringList::contains, which compares whole entries, so this text must equal the
// recorded warning letter for letter.
const QString HighPoreWarning = QStringLiteral("Высокое значение порового давления, проверте герметичность образца");

// Shared by the runs in this program. The SaturationRun constructor empties it, so a test has to
// read its warnings before it builds another run.
QStringList s_warnings;

// Stands in for the main window: takes the warnings GlobalHelper hands it.
class WarningWindow : public QObject
{
    Q_OBJECT
public:
    WarningWindow() { setObjectName(QStringLiteral("MainWindow")); }
    // Keeps what follows the first line break: "Title\nText" is recorded as "Text", and a text
    // without a line break is recorded as an empty string.
    Q_INVOKABLE void showWarning(const QString &text) { s_warnings << text.section(QLatin1Char('\n'), 1); }
};

// One of the two operations on the rig, inside an object named as the main
// window, so that its warnings reach the recording window.
template<class Operation>
struct SaturationRun
{
    SaturationRun()
    {
        rig.logger.addCurves(SaturationSeries);
        // The window is passed as the third argument, and the operation is not deleted by hand
        // anywhere in this struct.
        operation = new Operation(rig.pv.get(), &rig.logger, &window);
        cell = rig.units().cellVolumeter;
        pore = rig.units().poreVolumeter;
        s_warnings.clear();
    }

    // A failed check here leaves only this helper, not the test that called it. The caller runs
    // on, although QtTest has already marked the test as failed.
    void start()
    {
        operation->start();
        QVERIFY(operation->isRunning());
        // Without this the operation would take its first step by itself a few seconds after the
        // start. With the timer stopped, steps change only when a test calls nextStep() or invokes
        // a slot.
        operation->nextStepTimer()->stop();
        // A scan stores only once every polled value has been read.
        QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh(), 15000);
    }

    // The board reports these pressures (Pa) of the cell and the pore volumeter.
    bool read(double cellPa, double porePa) { return rig.readPressure(cell, cellPa) && rig.readPressure(pore, porePa); }

    // Takes kilopascals, while read() takes pascals. Both points get one shared time, so the cell
    // and the pore value form a pair.
    void summary(double cellKpa, double poreKpa)
    {
        const QDateTime now = QDateTime::currentDateTime();
        rig.logger.addPoint(QStringLiteral("CellPressureSummary"), cellKpa, now);
        rig.logger.addPoint(QStringLiteral("PorePressureSummary"), poreKpa, now);
    }

    // The test scans by hand: the step's own scan timer, which a step change
    // and every stored scan start again, is stopped on both sides of the
    // test's scan or slot so that it cannot scan in between.
    void holdScans() { operation->scanTimer()->stop(); }
    void scan()
    {
        holdScans();
        // The slot is called by name, and invokeMethod returns false if no such slot exists, so a
        // renamed slot fails here instead of being passed over. Within one thread the call is
        // direct, so its effects are there on return.
        QVERIFY(QMetaObject::invokeMethod(operation, "onScanTimeout"));
        holdScans();
    }
    // Stops the scan timer only after the slot, because the slot may change the step. A test that
    // also needs quiet before it calls scan() or holdScans() first, as the duration test does.
    void invoke(const char *slot)
    {
        QVERIFY(QMetaObject::invokeMethod(operation, slot));
        holdScans();
    }

    // Members are destroyed in reverse order, so the window goes before the rig. An operation that
    // is a child of the window is thus deleted while the instrument and the logger it works on
    // still exist. Keep the rig declared first.
    OperationRig rig;
    WarningWindow window;
    Operation *operation = nullptr;
    Volumeter *cell = nullptr;
    Volumeter *pore = nullptr;
};

// Sets only the pressure and the criterion; the other fields of the step keep their defaults. An
// empty list leaves the table empty, which the sanity test relies on.
void addSimpleSteps(SimpleSaturationOperation *operation, const QList<double> &kilopascals, int criterion)
{
    for (double p : kilopascals) {
        SteppedPressuriseStep step;
        step.cellPressure = Pressure::fromKilopascals(p);
        step.criterion = criterion;
        operation->model()->addStep(step);
    }
}

// All steps get the same d. A d above 0 is used as it stands: 100 kPa with d 20 gives a back
// pressure of 80 kPa. With d 0 the effective cell pressure handed on is used: 150 kPa and 30 kPa
// handed on give 120 kPa.
void addAdvancedSteps(AdvancedSaturationOperation *operation, const QList<double> &kilopascals, double diffKpa,
                      int criterion)
{
    for (double p : kilopascals) {
        AdvancedSaturationStep step;
        step.cellPressure = Pressure::fromKilopascals(p);
        step.diffPressure = Pressure::fromKilopascals(diffKpa);
        step.criterion = criterion;
        operation->model()->addStep(step);
    }
}

// Needs at least one recorded signal, since at(0) on an empty list is out of range. Check
// finished.count() before calling it.
OperationResult result(const QSignalSpy &finished)
{
    return finished.at(0).at(0).value<OperationResult>();
}

// A missing key, or a missing "experiment" object, gives NaN and not 0. NaN matches no expected
// pressure, so a value that was never written cannot pass as a zero reading.
double experimentValue(const QJsonObject &json, const char *key)
{
    const QJsonObject experiment = json.value(QStringLiteral("experiment")).toObject();
    return experiment.contains(QLatin1String(key)) ? experiment.value(QLatin1String(key)).toDouble() : std::nan("");
}

// What one B test at the end of step 2 did.
struct BTest
{
    int emitted = 0;
    // Stays NaN when the signal was not emitted, so it means something only when emitted is above
    // 0.
    double b = std::nan("");
    bool reached = false; // the operation ended, the stage done
    bool warned = false;
    int plotted = 0;      // points of the B line
};

// Two summary points are there; the step change takes the third from the
// board's readings (Pa) and tests B.
template<class Operation>
BTest testB(SaturationRun<Operation> &run, const QVector<double> &cellPa, const QVector<double> &porePa,
            const char *signal)
{
    BTest outcome;
    run.start();
    // The index counts from 0, so 1 is the second step. If B does not end the operation, the step
    // change below moves it to index 2, which is why callers fill the table with three steps.
    run.operation->setCurrentStep(1);
    run.summary(cellPa[0] / 1000.0, porePa[0] / 1000.0);
    run.summary(cellPa[1] / 1000.0, porePa[1] / 1000.0);
    // On a failed reading the outcome keeps its defaults, which look like "no B". The caller still
    // notices: the operation has not moved on to index 2, and nothing was logged as reached.
    if (!run.read(cellPa[2], porePa[2]))
        return outcome;
    // The signal comes in as SIGNAL() text because the two operations name it differently:
    // betaRecalculated and bigBRecalculated. Both spies are set up after the preparation, so they
    // record what the step change does.
    QSignalSpy recalculated(run.operation, signal);
    QSignalSpy finished(run.operation, &AbstractOperation::finished);
    run.operation->nextStep();
    // Read straight after nextStep() with no wait, so the B test and the end of the operation have
    // to happen within that call.
    outcome.emitted = recalculated.count();
    if (!recalculated.isEmpty())
        outcome.b = recalculated.at(0).at(0).toDouble();
    outcome.reached = !finished.isEmpty();
    outcome.warned = s_warnings.contains(HighPoreWarning);
    outcome.plotted = run.rig.logger.curve(QStringLiteral("BetaCoordinatesY"))->size();
    return outcome;
}

} // namespace

// QtTest runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for the slot of the same name without it. The tests build their own rig, so they do not
// depend on one another's instrument or log.
class TestSaturationOperations : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. The spies keep OperationResult arguments as QVariants, so
    // the types have to be known to the meta-type system by then.
    void initTestCase() { Measurements::registerMetaTypes(); }

    void bOnFixtureSeries_data();
    void bOnFixtureSeries();
    void cellStepsPauseAtTheEnd_data();
    void cellStepsPauseAtTheEnd();
    void cellStepsWithoutSkemptonEnd();
    void addedStepAndDifferentialPressure();
    void stepEndedByTimeWaitsForTheNextPressure_data();
    void stepEndedByTimeWaitsForTheNextPressure();
    void begin_data();
    void begin();
    void sanity_data();
    void sanity();
};

// Cell and pore pressures of the three summary points (Pa, as the board
// reports them). The 0.95 series give B exactly 0.95 in double arithmetic.
void TestSaturationOperations::bOnFixtureSeries_data()
{
    QTest::addColumn<bool>("backPressure");
    QTest::addColumn<QVector<double>>("cellPa");
    QTest::addColumn<QVector<double>>("porePa");
    QTest::addColumn<double>("customB"); // 0: the custom option unticked (spin box at 0.9)
    // NaN stands for a row in which no B may be emitted. For the other rows the expected value is
    // the slope of pore against cell pressure times c / (c - 0.1), with c the last cell pressure
    // in kPa. Example: slope 1.2 and c 200 give 1.2 * 200 / 199.9, about 1.2006.
    QTest::addColumn<double>("expectedB");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<bool>("warned");

    const QVector<double> cells100{100000, 150000, 200000};
    const QVector<double> cells300{300000, 350000, 400000};
    // The slope is (189.905 - 94.9525) / 100 = 0.949525, and times 200 / 199.9 it is 0.95. The
    // cell steps need more than 0.95, so the operation goes on to the next step.
    QTest::newRow("0.95 is not reached by cell steps")
        << false << cells100 << QVector<double>{94952.5, 142428.75, 189905.0} << 0.0 << 0.95 << false << false;
    // The same B of 0.95 is enough here, as this method includes its threshold. The last pore
    // pressure, 380.905 kPa, also meets the 300 kPa it asks for, so B alone decides the row.
    QTest::newRow("0.95 is reached by back pressure")
        << true << cells300 << QVector<double>{285928.75, 333416.875, 380905.0} << 0.0 << 0.95 << true << false;
    // The last pore pressure is only 240 kPa and the stage still ends: the 300 kPa condition
    // belongs to the back-pressure method alone. The warning does not keep B from counting.
    QTest::newRow("1.2 by cell steps warns and counts")
        << false << cells100 << QVector<double>{120000, 180000, 240000} << 0.0 << 1.2 * 200 / 199.9 << true << true;
    QTest::newRow("1.2 by back pressure warns and counts")
        << true << cells300 << QVector<double>{360000, 420000, 480000} << 0.0 << 1.2 * 400 / 399.9 << true << true;
    // With equal cell pressures the slope has no spread to divide by. No signal, no plotted points
    // and no end are expected, just the move to the next step.
    QTest::newRow("equal cell pressures by cell steps give no B")
        << false << QVector<double>{200000, 200000, 200000} << QVector<double>{150000, 160000, 170000} << 0.0
        << std::nan("") << false << false;
    // The last pore pressure of 310 kPa would be enough, so it is the lack of a B that keeps the
    // operation running.
    QTest::newRow("equal cell pressures by back pressure give no B")
        << true << QVector<double>{300000, 300000, 300000} << QVector<double>{250000, 280000, 310000} << 0.0
        << std::nan("") << false << false;
    // B is 300 / 299.9, about 1.0003, and must not warn although it is slightly above 1. A pore
    // pressure of exactly 300.0 kPa counts as reached.
    QTest::newRow("pore pressure 300.0 kPa ends")
        << true << QVector<double>{100000, 200000, 300000} << QVector<double>{100000, 200000, 300000} << 0.0
        << 300 / 299.9 << true << false;
    // The pore pressures are 0.1 kPa lower throughout, so slope and B are the same as in the row
    // above. Only the pore pressure decides.
    QTest::newRow("pore pressure 299.9 kPa goes on")
        << true << QVector<double>{100000, 200000, 300000} << QVector<double>{99900, 199900, 299900} << 0.0
        << 300 / 299.9 << false << false;
    // B is 0.92 * 400 / 399.9, about 0.9202, which lies between the custom 0.9 and the usual 0.95.
    // This row and the next differ only in whether the custom option is on.
    QTest::newRow("custom 0.9 ends at 0.92")
        << true << cells300 << QVector<double>{276000, 322000, 368000} << 0.9 << 0.92 * 400 / 399.9 << true << false;
    QTest::newRow("unticked, 0.95 applies at 0.92")
        << true << cells300 << QVector<double>{276000, 322000, 368000} << 0.0 << 0.92 * 400 / 399.9 << false
        << false;
}

void TestSaturationOperations::bOnFixtureSeries()
{
    QFETCH(bool, backPressure);
    QFETCH(QVector<double>, cellPa);
    QFETCH(QVector<double>, porePa);
    QFETCH(double, customB);
    QFETCH(double, expectedB);
    QFETCH(bool, reached);
    QFETCH(bool, warned);

    BTest outcome;
    if (backPressure) {
        SaturationRun<AdvancedSaturationOperation> run;
        // These pressures only give the operation steps to run through. B is fitted to the
        // measured summary points, so the row with equal cell pressures yields no B even though
        // the table rises from 300 to 400 kPa.
        addAdvancedSteps(run.operation, {300, 350, 400}, 0.0, StepCells::Manual);
        // The value is 0.9 in all back-pressure rows; the customB column only switches the option
        // on when it is above 0. A row with another threshold would need the column's value passed
        // here.
        run.operation->setCustomBigB(0.9);
        run.operation->setCustomBigBEnabled(customB > 0.0);
        outcome = testB(run, cellPa, porePa, SIGNAL(bigBRecalculated(double)));
        // Log, JSON and current step are checked inside the branch because the run, and the rig
        // with it, is gone at the closing brace. Only the outcome is carried out.
        if (reached) {
            QVERIFY(run.rig.logged(QStringLiteral("Водонасыщение методом противодавления достигнуто")));
            QCOMPARE(experimentValue(run.rig.json, "VPD_porePressure_kPa"), porePa[2] / 1000.0);
        } else {
            QCOMPARE(run.operation->currentStep(), 2);
        }
    } else {
        SaturationRun<SimpleSaturationOperation> run;
        addSimpleSteps(run.operation, {100, 150, 200}, StepCells::Manual);
        outcome = testB(run, cellPa, porePa, SIGNAL(betaRecalculated(double)));
        if (reached) {
            QVERIFY(run.rig.logged(QStringLiteral("Водонасыщение методом ВФС достигнуто")));
            QCOMPARE(experimentValue(run.rig.json, "VFS_porePressure_kPa"), porePa[2] / 1000.0);
        } else {
            QCOMPARE(run.operation->currentStep(), 2);
        }
    }
    // NaN is not equal to itself, so this case has to be picked out before any comparison with
    // expectedB.
    if (std::isnan(expectedB)) {
        QCOMPARE(outcome.emitted, 0);
        QCOMPARE(outcome.plotted, 0);
    } else {
        QCOMPARE(outcome.emitted, 1);
        QCOMPARE(outcome.plotted, 2);
        // The threshold rows prove something only if B is 0.95 to the last bit. QCOMPARE on
        // doubles allows a small relative difference and would hide a neighbouring value, hence
        // the plain comparison.
        if (expectedB == 0.95)
            QVERIFY2(outcome.b == 0.95, qPrintable(QString::number(outcome.b, 'g', 17)));
        else
            QVERIFY2(std::abs(outcome.b - expectedB) < 1e-9, qPrintable(QString::number(outcome.b, 'g', 17)));
    }
    QCOMPARE(outcome.reached, reached);
    QCOMPARE(outcome.warned, warned);
}

// Steps run out without B: the first pause holds the operation (unless auto
// mode ends it); the next step change tests B again and ends it, handing on
// the effective cell pressure.
void TestSaturationOperations::cellStepsPauseAtTheEnd_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::newRow("operator's pause") << false;
    QTest::newRow("auto mode") << true;
}

void TestSaturationOperations::cellStepsPauseAtTheEnd()
{
    QFETCH(bool, autoMode);
    SaturationRun<SimpleSaturationOperation> run;
    addSimpleSteps(run.operation, {50, 100}, StepCells::Manual);
    run.operation->autoModeExit(autoMode);
    QSignalSpy finished(run.operation, &AbstractOperation::finished);
    QSignalSpy steps(run.operation, &SimpleSaturationOperation::currentStepChanged);
    run.start();
    // The first nextStep() starts step 1, the second starts step 2, and the third finds no step
    // left. The pore pressure follows 5000 + cell / 20, so it is 5.5, 7.5 and 10 kPa; a slope of
    // 0.05 keeps B far below the threshold.
    const double cells[] = {10000, 50000, 100000};
    for (double cellPa : cells) {
        QVERIFY(run.read(cellPa, 5000 + cellPa / 20));
        run.operation->nextStep();
    }
    // Three calls give two changes, since the last one finds the table at its end.
    QCOMPARE(steps.count(), 2);
    if (!autoMode) {
        QCOMPARE(finished.count(), 0);
        QVERIFY(run.operation->isRunning());
        QVERIFY(run.rig.logged(QStringLiteral("Испытание приостановлено")));
        QVERIFY(!run.operation->scanTimer()->isActive());
        // The pore pressure is raised from 10 to 12 kPa during the pause, so the checks below can
        // tell whether the result uses the reading at the end or the one from before the pause.
        QVERIFY(run.read(100000, 12000));
        run.operation->nextStep();
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    const QVariant effective = result(finished).data().value(QStringLiteral("CellPressureEffective"));
    // A missing key gives an invalid QVariant, which cannot be converted. Without this check
    // value() would quietly return a default Pressure.
    QVERIFY(effective.canConvert<Pressure>());
    // Effective pressure is cell minus pore: 100 - 10 = 90 kPa in auto mode, 100 - 12 = 88 kPa
    // after the operator's extra step.
    QCOMPARE(effective.value<Pressure>().toKilopascals(), autoMode ? 100.0 - 10.0 : 100.0 - 12.0);
    QCOMPARE(experimentValue(run.rig.json, "VFS_porePressure_kPa"), autoMode ? 10.0 : 12.0);
    // One summary point is taken per nextStep() call, three in the loop and a fourth when the
    // operator ends the pause.
    QCOMPARE(run.rig.logger.curve(QStringLiteral("CellPressureSummary"))->size(), autoMode ? 3 : 4);
}

void TestSaturationOperations::cellStepsWithoutSkemptonEnd()
{
    SaturationRun<SimpleSaturationOperation> run;
    addSimpleSteps(run.operation, {100, 150, 200}, StepCells::Manual);
    run.operation->setSkemptonCheckEnabled(false);
    QSignalSpy finished(run.operation, &AbstractOperation::finished);
    run.start();
    // Four readings for three steps, as the first only starts step 1. Pore equals cell pressure,
    // so the slope is 1 and B would end the operation after step 2 if the check were on.
    const double cells[] = {0, 100000, 150000, 200000};
    for (double cellPa : cells) {
        QVERIFY(run.read(cellPa, cellPa));
        run.operation->nextStep();
    }
    // B of 1 is reached at the end of step 2 and step 3 still runs.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::StopMainPhase));
    // Index 2 shows that step 3 was entered. An end caused by B after step 2 would have left the
    // index at 1.
    QCOMPARE(run.operation->currentStep(), 2);
    QVERIFY(run.rig.logged(QStringLiteral("Нет ступеней для выполнения ВФС")));
}

// The back pressure is σ3 − d, the row keeps d; the step added when the table
// runs out is 50 kPa higher with d 0, which takes the effective cell pressure
// handed on; the pause after it ends the operation.
void TestSaturationOperations::addedStepAndDifferentialPressure()
{
    SaturationRun<AdvancedSaturationOperation> run;
    addAdvancedSteps(run.operation, {100}, 20.0, StepCells::Manual);
    // The handed-on 30 kPa must not touch the first row, whose own d is 20; it is used only by the
    // added row with d 0.
    run.operation->setPreviousData(
        {{QStringLiteral("CellPressureEffective"), QVariant::fromValue(Pressure::fromKilopascals(30.0))}});
    QSignalSpy finished(run.operation, &AbstractOperation::finished);
    run.start();
    QVERIFY(run.read(0, 0));
    run.operation->nextStep();
    QCOMPARE(run.operation->currentStep(), 0);
    // The step begins in its cell phase. The locked load frame ends that phase, and only then is
    // the back pressure set: 100 - 20 = 80 kPa.
    QVERIFY(QMetaObject::invokeMethod(run.operation, "onLoadFrameStateChanged", Q_ARG(int, StepperUnit::Locked)));
    QVERIFY(!run.operation->isCellPhase());
    QCOMPARE(run.operation->counterPressure().toKilopascals(), 80.0);
    QCOMPARE(run.operation->model()->step(0).diffPressure.toKilopascals(), 20.0);
    QVERIFY(run.rig.logged(QStringLiteral("Установка противодавления 80 кПа ...")));

    // The summary now holds (0, 0) and (100, 80) kPa. Pore pressure is far below 300 kPa, so the
    // stage is not done and a step has to be added.
    QVERIFY(run.read(100000, 80000));
    run.operation->nextStep();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(run.operation->model()->stepCount(), 2);
    QCOMPARE(run.operation->currentStep(), 1);
    QCOMPARE(run.operation->model()->step(1).cellPressure.toKilopascals(), 150.0);
    QCOMPARE(run.operation->model()->step(1).diffPressure.toKilopascals(), 0.0);
    QVERIFY(run.rig.logged(QStringLiteral("Ступень всестороннего давления 2... ВПД")));
    QVERIFY(run.operation->isCellPhase());

    QVERIFY(QMetaObject::invokeMethod(run.operation, "onLoadFrameStateChanged", Q_ARG(int, StepperUnit::Locked)));
    QCOMPARE(run.operation->counterPressure().toKilopascals(), 120.0);
    // The 0 in the added row is replaced by the value really used, 30 kPa, so the table shows the
    // d behind 150 - 30 = 120 kPa.
    QCOMPARE(run.operation->model()->step(1).diffPressure.toKilopascals(), 30.0);

    QVERIFY(run.read(150000, 120000));
    run.operation->nextStep();
    // The added step is not followed by another one. The operation ends with Success and empty
    // data, although neither B (slope 0.8) nor the pore pressure (120 kPa) has reached its limit.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY(result(finished).data().isEmpty());
    QCOMPARE(experimentValue(run.rig.json, "VPD_porePressure_kPa"), 120.0);
}

// A step ended by its duration: the next step's pressure is still seen
// reached, and the cell-volume transition closes.
void TestSaturationOperations::stepEndedByTimeWaitsForTheNextPressure_data()
{
    QTest::addColumn<bool>("backPressure");
    QTest::newRow("cell steps") << false;
    QTest::newRow("back pressure") << true;
}

void TestSaturationOperations::stepEndedByTimeWaitsForTheNextPressure()
{
    QFETCH(bool, backPressure);
    // Generic because the two run types share no base class. A failed check returns from the
    // lambda only, so nothing may follow the call in the test that relies on its success.
    auto steps = [&](auto &run) {
        run.start();
        QVERIFY(run.read(0, 0));
        run.operation->nextStep();
        run.holdScans();
        QCOMPARE(run.operation->currentStep(), 0);
        QVERIFY(run.operation->durationTimer()->isActive());
        QVERIFY(run.read(100000, 50000));
        QTRY_VERIFY_WITH_TIMEOUT(run.rig.instrument->readingsFresh(), 15000);
        run.scan();
        QVERIFY(run.rig.logged(QStringLiteral("Установка ступени всестороннего давления 1 выполнена")));
        // The timeout is invoked, not waited for, so the default duration of the step does not
        // matter. It has to move the operation on to step 2 by itself.
        run.invoke("onDurationTimeout");
        QVERIFY(run.rig.logged(QStringLiteral("Заданный временной интервал закончился")));
        QCOMPARE(run.operation->currentStep(), 1);
        // The transition opened by the step change stays open while the cell is still at 100 kPa.
        // The scan that sees 150 kPa closes it.
        QVERIFY(run.rig.pv->cellState().active);
        QVERIFY(run.read(150000, 90000));
        run.scan();
        QVERIFY(run.rig.logged(QStringLiteral("Установка ступени всестороннего давления 2 выполнена")));
        QVERIFY(!run.rig.pv->cellState().active);
        QCOMPARE(run.rig.logger.curve(QStringLiteral("CellPressure"))->lastPoint().value, 150.0);
    };
    if (backPressure) {
        SaturationRun<AdvancedSaturationOperation> run;
        addAdvancedSteps(run.operation, {100, 150, 200}, 10.0, StepCells::Duration);
        steps(run);
    } else {
        SaturationRun<SimpleSaturationOperation> run;
        addSimpleSteps(run.operation, {100, 150, 200}, StepCells::Duration);
        steps(run);
    }
}

// The start: the first step after the poll period and 3 or 5 s, the cell
// volume zeroed unless resumed, the volumeters' controller factors.
void TestSaturationOperations::begin_data()
{
    QTest::addColumn<bool>("backPressure");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<int>("firstStepMs");
    QTest::addColumn<bool>("zeroed");
    QTest::newRow("cell steps") << false << false << 20 + 3000 << true;
    QTest::newRow("cell steps resumed") << false << true << 20 + 3000 << false;
    QTest::newRow("back pressure") << true << false << 20 + 5000 << false;
}

void TestSaturationOperations::begin()
{
    QFETCH(bool, backPressure);
    QFETCH(bool, restored);
    QFETCH(int, firstStepMs);
    QFETCH(bool, zeroed);
    OperationRig rig;
    rig.logger.addCurves(SaturationSeries);
    const InstrumentUnits units = rig.units();
    // Takes away the commands sent while the rig was set up, so that the list read after start()
    // holds only what came later.
    rig.takeCommands();
    // Declared after the rig, so it is destroyed before it. The base class is enough to start and
    // stop the operation; the timer is fetched earlier, through the concrete type.
    std::unique_ptr<AbstractOperation> operation;
    QTimer *nextStepTimer = nullptr;
    if (backPressure) {
        auto *advanced = new AdvancedSaturationOperation(rig.pv.get(), &rig.logger);
        addAdvancedSteps(advanced, {100}, 0.0, StepCells::Manual);
        nextStepTimer = advanced->nextStepTimer();
        operation.reset(advanced);
    } else {
        auto *simple = new SimpleSaturationOperation(rig.pv.get(), &rig.logger);
        addSimpleSteps(simple, {100}, StepCells::Manual);
        simple->setRestoredState(restored);
        nextStepTimer = simple->nextStepTimer();
        operation.reset(simple);
    }
    operation->start();
    QVERIFY(operation->isRunning());
    QVERIFY(nextStepTimer->isActive());
    QCOMPARE(nextStepTimer->interval(), firstStepMs);
    // Set by the cell-step method, on a resumed start as well, and left unset when back pressure
    // is started on its own.
    QCOMPARE(rig.pv->saturationStarted(), !backPressure);

    bool cellZeroed = false, cellScaled = false, poreScaled = false;
    for (const SentCommand &command : rig.takeCommands()) {
        // The code alone is not enough, as another stepper could be zeroed too; the index ties the
        // command to the cell volumeter.
        if (command.code() == ControllerCommand::StepperNull && command.index() == units.cellVolumeter->stepper()->functionIndex())
            cellZeroed = true;
        if (command.code() == ControllerCommand::ControllerSetKp) {
            cellScaled |= command.index() == units.cellVolumeter->controller()->functionIndex();
            poreScaled |= command.index() == units.poreVolumeter->controller()->functionIndex();
        }
    }
    QCOMPARE(cellZeroed, zeroed);
    QVERIFY(cellScaled);
    QCOMPARE(poreScaled, backPressure);
    operation->stop();
}

void TestSaturationOperations::sanity_data()
{
    QTest::addColumn<bool>("backPressure");
    QTest::addColumn<QList<double>>("steps");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("no cell step") << false << QList<double>{}
                                  << QStringList{"Не задано ни одной ступени (метод ВФС)"};
    // Messages number the steps from 1 and come one per bad step. The third step, 100 kPa, is
    // valid and must add none.
    QTest::newRow("cell steps out of range")
        << false << QList<double>{0, 3000, 100}
        << QStringList{"Недопустимое значение 0 кПа на ступени 1", "Недопустимое значение 3000 кПа на ступени 2"};
    // Together with the row above this brackets the limits: 0 is refused and 0.5 accepted, 2800
    // accepted and 3000 refused.
    QTest::newRow("cell steps in range") << false << QList<double>{0.5, 2800} << QStringList{};
    QTest::newRow("no back-pressure step")
        << true << QList<double>{} << QStringList{"Не задано ни одной ступени (метод противодавления)"};
    QTest::newRow("back-pressure steps") << true << QList<double>{100} << QStringList{};
}

void TestSaturationOperations::sanity()
{
    QFETCH(bool, backPressure);
    QFETCH(QList<double>, steps);
    QFETCH(QStringList, messages);
    OperationRig rig;
    // Declared outside the branches because the operation lives only within its own; the result is
    // copied out before it is destroyed.
    AbstractOperation::SanityCheckResult check;
    if (backPressure) {
        AdvancedSaturationOperation operation(rig.pv.get(), &rig.logger);
        addAdvancedSteps(&operation, steps, 0.0, StepCells::Manual);
        check = operation.checkSanity();
    } else {
        SimpleSaturationOperation operation(rig.pv.get(), &rig.logger);
        addSimpleSteps(&operation, steps, StepCells::Manual);
        check = operation.checkSanity();
    }
    // The error flag has to agree with the list: set when there is a message, clear when there is
    // none.
    QCOMPARE(check.error, !messages.isEmpty());
    QCOMPARE(check.messages, messages);
}

// Creates a QCoreApplication without a GUI. Its event loop is still needed for the timers and for
// the waits on fresh readings.
QTEST_GUILESS_MAIN(TestSaturationOperations)
#include "tst_saturationoperations.moc"
