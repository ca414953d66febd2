// The rock panel's "Кинематическое нагружение скальных пород" on the
// simulated board, started with "Начать" as the operator does after typing
// the loading rate into its cell: the frame's speed follows the rate, so the
// data file shows the stress rising at the rate set, on a stiff specimen and
// on a soft one, at a slow rate and a fast one.
//
// The deviator stage of the automatic triaxial test on the 25 t frame
// (triaxial_runner --model 13) loads at the same rate on a soft specimen and
// ends at its target deformation; killed under way and resumed by the next
// program, it goes on at the speed it had reached, not at the start speed.
// An overload ends it only once the board took the frame's stop, and a fresh
// test started at once on the specimen it left loaded, before the program's
// first reading, is refused at its start for that load: no zero, no file.

#include "DataRows.h"
#include "Dialogs.h"
#include "ExperimentData.h"
#include "ExperimentSequencer.h"
#include "InstrumentConfig.h"
#include "KinematicLoadingModel.h"
#include "KinematicPressurisedOperations.h"
#include "LoadingRateRegulator.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "RestoreState.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StageHostProcess.h"
#include "StepCells.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "TriaxialAutoExperimentView.h"
#include "TriaxialExperiments.h"
#include "TriaxialRockyShearExperimentView.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

constexpr double StepUm = 0.3125;
// The rate the data file shows once the speed has settled (after
// SettleSeconds of loading): within this part of the rate set.
constexpr double Tolerance = 0.10;
constexpr double SettleSeconds = 15.0;
// Scans of loading a case watches.
constexpr int LoadingScans = 32;

QStringList boardOptions(double stiffness)
{
    return {"--addresses", "1", "--gap", "0.1", "--stiffness", QString::number(stiffness), "--creep", "0",
            "--travel", "ActLoad0=200", "-v"};
}

bool shows(const QWidget *panel, const QString &part)
{
    for (const QTableView *table : panel->findChildren<QTableView *>()) {
        const QAbstractItemModel *model = table->model();
        for (int row = 0; model && row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                if (model->index(row, column).data().toString().contains(part))
                    return true;
            }
        }
    }
    return false;
}

// The least-squares slope of the stress over the data file's rows from
// `fromMinutes` to `toMinutes`, kPa/s; NaN with fewer than three rows.
double stressRate(const QString &dataFile, double fromMinutes, double toMinutes)
{
    const QByteArray content = TestSupport::readFile(dataFile);
    const QList<double> times = DataRows::rowTimes(content);
    const QList<double> stresses = DataRows::columnValues(content, "VerticalPressure");
    double n = 0, st = 0, ss = 0, stt = 0, sts = 0;
    for (int i = 0; i < times.size() && i < stresses.size(); ++i) {
        if (times.at(i) < fromMinutes || times.at(i) > toMinutes || !std::isfinite(stresses.at(i)))
            continue;
        const double t = times.at(i) * 60.0;
        n += 1;
        st += t;
        ss += stresses.at(i);
        stt += t * t;
        sts += t * stresses.at(i);
    }
    if (n < 3)
        return std::nan("");
    return (n * sts - st * ss) / (n * stt - st * st);
}

// The rates the board was given for the frame's drive in a part of its
// trace, steps/s, oldest first.
QList<double> frameRates(const QByteArray &trace)
{
    static const QRegularExpression speed(QStringLiteral("StepperSpeed ActLoad0: (-?[0-9.e+-]+) steps/s"));
    QList<double> rates;
    QRegularExpressionMatchIterator it = speed.globalMatch(QString::fromUtf8(trace));
    while (it.hasNext())
        rates << std::abs(it.next().captured(1).toDouble());
    return rates;
}

// The rock panel on the simulated instrument, a 38 × 76 mm specimen, a frame
// of 250 kN.
struct RockPanel
{
    explicit RockPanel(SimulatorFixture &simulator)
        : simulated(QFileInfo(simulator.portName()).fileName(), [](InstrumentConfig *config) {
            config->unitConfig(QStringLiteral("loadFrame"))->maxForce = Force::fromNewtons(250000.0);
        })
    {
        restoreDir = QDir(simulated.dataDir.path()).filePath(QStringLiteral("restore"));
        QDir().mkpath(restoreDir);
        SettingsManager::instance().setRestorePath(restoreDir);
        SimulatedInstrument::setTriaxialSize(&specimen);
        pv.reset(new ProcessVariables(simulated.instrument.get(), &specimen, &json));
        open();
    }
    ~RockPanel() { close(); }

    void open()
    {
        experiment.reset(new TriaxialRockyShearExperiment(pv.get()));
        view.reset(new TriaxialRockyShearExperimentView(experiment.get(), &json, nullptr));
        view->show();
    }
    // The program gone: the panel and its test without an end.
    void close()
    {
        view.reset();
        experiment.reset();
    }

    KinematicPressurisedLoadingOperation *loading() const
    {
        return experiment->kinematicPressurisedLoadingOperation();
    }

    // The operator types the rate into the rate cell of the loading's table.
    bool typeRate(double kpaPerSecond)
    {
        auto *table = view->findChild<QWidget *>(QStringLiteral("wgtKinematicPressurisedEditor"))
                          ->findChild<QTableView *>();
        if (!table)
            return false;
        const QModelIndex rate = table->model()->index(0, KinematicRowModel::SpeedColumn);
        const QPoint centre = table->visualRect(rate).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
        auto *editor = table->viewport()->findChild<QDoubleSpinBox *>();
        if (!editor)
            return false;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QString::number(kpaPerSecond));
        QTest::keyClick(editor, Qt::Key_Return);
        return QTest::qWaitFor([table] { return !table->viewport()->findChild<QDoubleSpinBox *>(); }, 5000);
    }

    void click(const char *button)
    {
        auto *b = view->findChild<QPushButton *>(QLatin1String(button));
        QVERIFY(b);
        QTRY_VERIFY_WITH_TIMEOUT(b->isEnabled(), 15000);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    double minutesNow() const { return experiment->logger()->elapsedTime(TestClock::now()).toMinutes(); }
    int scans() const
    {
        const ExperimentData *curve = experiment->logger()->curve(QStringLiteral("VerticalPressure"));
        return curve ? curve->size() : 0;
    }
    QString dataFile() const
    {
        const QStringList files = DataRows::dataFiles(simulated.dataDir.path());
        return files.isEmpty() ? QString() : files.first();
    }

    SimulatedInstrument simulated;
    QString restoreDir;
    Specimen specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
    std::unique_ptr<TriaxialRockyShearExperiment> experiment;
    std::unique_ptr<TriaxialRockyShearExperimentView> view;
};

} // namespace

class TestRockLoadingRate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rateFollowed_data();
    void rateFollowed();
    void resumeKeepsTheSpeedReached();
    void deviatorStageOnTheRockFrame_data();
    void deviatorStageOnTheRockFrame();
    void overloadHaltStopsTheFrame_data();
    void overloadHaltStopsTheFrame();
    void loadLeftRefusesTheNextZero_data();
    void loadLeftRefusesTheNextZero();

private:
    // Starts the panel's test at `rate` and waits until the loading runs;
    // returns the test minute it began at.
    double startLoading(RockPanel &panel, double rate);
    // The simulated 25 t frame started afresh with a specimen of `stiffness` N/µm.
    void startRockFrame(double stiffness);

    SimulatorFixture m_simulator;
};

void TestRockLoadingRate::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

double TestRockLoadingRate::startLoading(RockPanel &panel, double rate)
{
    [&] { QVERIFY(panel.typeRate(rate)); }();
    if (QTest::currentTestFailed())
        return NAN;
    if (panel.loading()->model()->loadingSpeed().toKilopascals() != rate) {
        QTest::qFail("the rate typed was not taken", __FILE__, __LINE__);
        return NAN;
    }
    panel.click("btnLeftStart");
    if (QTest::currentTestFailed())
        return NAN;
    if (!QTest::qWaitFor([&] { return panel.loading()->isRunning(); }, 120000)) {
        QTest::qFail("the loading did not begin", __FILE__, __LINE__);
        return NAN;
    }
    return panel.minutesNow();
}

void TestRockLoadingRate::rateFollowed_data()
{
    QTest::addColumn<double>("stiffness"); // N/µm
    QTest::addColumn<double>("rate");      // kPa/s
    // On the 38 mm specimen the speeds these want, against the start speed
    // of 1.0 mm/min: 0.34, 2.0, 1.7 and 10.2 mm/min.
    QTest::newRow("stiff, 100 kPa/s") << 20.0 << 100.0;
    QTest::newRow("stiff, 600 kPa/s") << 20.0 << 600.0;
    QTest::newRow("soft, 100 kPa/s") << 4.0 << 100.0;
    QTest::newRow("soft, 600 kPa/s") << 4.0 << 600.0;
}

// After the speed has settled, the data file's stress rises at the rate set,
// within the tolerance, in the whole stretch and in each half of it; the
// frame never ran faster than its maximum speed.
void TestRockLoadingRate::rateFollowed()
{
    QFETCH(double, stiffness);
    QFETCH(double, rate);
    m_simulator.stop();
    QVERIFY2(m_simulator.start(boardOptions(stiffness), SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    RockPanel panel(m_simulator);
    const double begun = startLoading(panel, rate);
    QVERIFY(!QTest::currentTestFailed());
    const int first = panel.scans();
    QTRY_VERIFY_WITH_TIMEOUT(panel.scans() >= first + LoadingScans || !panel.loading()->isRunning(), 120000);
    QVERIFY(panel.loading()->isRunning());
    const double ended = panel.minutesNow();
    panel.click("btnRightStop");
    QTRY_VERIFY_WITH_TIMEOUT(panel.experiment->state() == ExperimentSequencer::State::Finished
                                 || panel.experiment->state() == ExperimentSequencer::State::Idle,
                             60000);

    const QString dataFile = panel.dataFile();
    QVERIFY(!dataFile.isEmpty());
    const double from = begun + SettleSeconds / 60.0;
    const double middle = (from + ended) / 2.0;
    const QList<double> rates{stressRate(dataFile, from, ended), stressRate(dataFile, from, middle),
                              stressRate(dataFile, middle, ended)};
    qInfo().noquote() << QStringLiteral("data file: %1, %2 and %3 kPa/s for %4 kPa/s")
                             .arg(rates.at(0), 0, 'f', 1)
                             .arg(rates.at(1), 0, 'f', 1)
                             .arg(rates.at(2), 0, 'f', 1)
                             .arg(rate);
    for (double shown : rates)
        QVERIFY2(std::abs(shown - rate) <= Tolerance * rate,
                 qPrintable(QStringLiteral("%1 kPa/s in the data file for %2 kPa/s").arg(shown).arg(rate)));
    const double highestRate = 60.0 * 1000.0 / 60.0 / StepUm; // 60 mm/min
    for (double given : frameRates(m_simulator.simulatorLog()))
        QVERIFY2(given <= highestRate * 1.0001, qPrintable(QString::number(given)));
}

namespace {

// The triaxial runner's options for a deviator stage on the 25 t frame (at
// 100 kPa/s), on the board of `simulator`, with files in `data` and `restore`.
QStringList rockFrameRun(const SimulatorFixture &simulator, const QTemporaryDir &data, const QTemporaryDir &restore)
{
    return {QFileInfo(simulator.portName()).fileName(), data.path(), restore.path(), QStringLiteral("--deviator"),
            QStringLiteral("--model"), QStringLiteral("13")};
}

const QStringList RockFrameBoard{"--addresses", "1", "--gap", "0.2", "--travel", "16", "--skempton-b", "0.97",
                                 "--creep", "0", "-v"};

} // namespace

void TestRockLoadingRate::startRockFrame(double stiffness)
{
    m_simulator.stop();
    QVERIFY2(m_simulator.start(RockFrameBoard + QStringList{"--stiffness", QString::number(stiffness)},
                               SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestRockLoadingRate::deviatorStageOnTheRockFrame_data()
{
    QTest::addColumn<double>("stiffness"); // N/µm
    QTest::addColumn<double>("target");    // mm
    // At 5 N/µm the rate wants 1.36 mm/min: the loading from contact to
    // 1 mm lasts about 35 s, to 0.3 mm about 4 s (the rate is not measured).
    QTest::newRow("soft, to 1 mm") << 5.0 << 1.0;
    QTest::newRow("soft, to 0.3 mm") << 5.0 << 0.3;
    QTest::newRow("stiff, to 0.3 mm") << 20.0 << 0.3;
}

// The stage's file shows the rate set once the speed has settled after
// contact; the loading ends at its target deformation (the last rows within
// three scans' travel past it), with no overload on the way.
void TestRockLoadingRate::deviatorStageOnTheRockFrame()
{
    QFETCH(double, stiffness);
    QFETCH(double, target);
    constexpr double Rate = 100.0;
    startRockFrame(stiffness);
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
             rockFrameRun(m_simulator, data, restore) << QStringLiteral("--target") << QString::number(target));
    QVERIFY2(run.waitFor(QStringLiteral("test finished"), 300000) >= 0, qPrintable(run.output()));
    QVERIFY2(run.arrival(QStringLiteral("said 3: Целевая деформация достигнута")) >= 0, qPrintable(run.output()));
    QVERIFY2(!run.output().contains(QStringLiteral("Превышено")), qPrintable(run.output()));

    const QStringList files = DataRows::dataFiles(data.path());
    QVERIFY(!files.isEmpty());
    const QByteArray content = TestSupport::readFile(files.first());
    const QList<double> times = DataRows::rowTimes(content);
    const QList<double> stresses = DataRows::columnValues(content, "VerticalPressure");
    const QList<double> deforms = DataRows::columnValues(content, "VerticalDeform");
    QVERIFY(!deforms.isEmpty() && times.size() == stresses.size());
    // Three scans at the speed the rate wants, each up to 3 s apart on a
    // loaded machine, and the scan of the end.
    const double speedMmPerS = Rate * 1.0e-3 / (stiffness * 1000.0 / (M_PI * 19.0 * 19.0));
    const double last = deforms.last();
    QVERIFY2(last >= target && last <= target + 10.0 * speedMmPerS + 0.02,
             qPrintable(QStringLiteral("the loading ended at %1 mm for %2 mm").arg(last).arg(target)));
    if (target < 1.0)
        return;
    // Contact: the first row 10 kPa above the first.
    double contact = NAN;
    for (int i = 0; i < stresses.size() && std::isnan(contact); ++i) {
        if (stresses.at(i) - stresses.first() >= 10.0)
            contact = times.at(i);
    }
    QVERIFY(std::isfinite(contact));
    const double from = contact + SettleSeconds / 60.0;
    const double shown = stressRate(files.first(), from, times.last());
    qInfo().noquote() << QStringLiteral("data file: %1 kPa/s for %2 kPa/s").arg(shown, 0, 'f', 1).arg(Rate);
    QVERIFY2(std::abs(shown - Rate) <= Tolerance * Rate,
             qPrintable(QStringLiteral("%1 kPa/s in the data file for %2 kPa/s").arg(shown).arg(Rate)));
}

namespace {

// The rows of the data file in `folder` whose stress is 10 kPa above the
// first row's: the specimen answers.
int rowsAfterContact(const QString &folder)
{
    const QStringList files = DataRows::dataFiles(folder);
    if (files.isEmpty())
        return 0;
    const QList<double> stresses = DataRows::columnValues(TestSupport::readFile(files.first()), "VerticalPressure");
    return int(std::count_if(stresses.cbegin(), stresses.cend(), [&](double stress) {
        return stress - stresses.first() >= 10.0;
    }));
}

double stepsPerSecond(double mmPerMinute)
{
    return mmPerMinute * 1000.0 / 60.0 / StepUm;
}

} // namespace

// The rock loading of the automatic test on the 25 t frame at 600 kPa/s on a
// soft specimen, the program killed once the speed has settled and the test
// resumed by the next program's own scan of its restore files: the frame
// goes on at the speed it had reached (the speed the record keeps, the one
// the board was last given, not the start speed), and the data file shows
// the rate set, within the Tolerance (10 %), from the resume to the target
// deformation.
void TestRockLoadingRate::resumeKeepsTheSpeedReached()
{
    constexpr double Rate = 600.0;
    // Short of the 8 mm at which the simulated frame meets its end stop, and
    // far enough past the cut that the rate after the resume is measured over
    // some twenty rows, not the few a late row on a busy machine would skew.
    constexpr double TargetMm = 7.2;
    // Rows of loading after contact before the cut: the speed has settled.
    constexpr int SettledRows = 14;
    startRockFrame(4.0);
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments = rockFrameRun(m_simulator, data, restore)
                                  + QStringList{"--rate", QString::number(Rate), "--target", QString::number(TargetMm),
                                                "--max-force", "250000"};
    double lastRowCut = NAN;
    int traceAtCut = 0;
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments);
        QVERIFY2(first.waitFor(QStringLiteral("said 3: Кинематическое нагружение"), 300000) >= 0,
                 qPrintable(first.output()));
        QVERIFY2(QTest::qWaitFor([&] { return rowsAfterContact(data.path()) >= SettledRows; }, 120000),
                 qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
        traceAtCut = m_simulator.simulatorLog().size();
        const QStringList files = DataRows::dataFiles(data.path());
        QVERIFY(!files.isEmpty());
        lastRowCut = DataRows::rowTimes(TestSupport::readFile(files.first())).last();
    }
    QList<double> before = frameRates(m_simulator.simulatorLog().left(traceAtCut));
    before.removeAll(0.0);
    QVERIFY(!before.isEmpty());
    const double reached = before.last();
    // Far from the start speed of 53 steps/s: about 10 mm/min.
    QVERIFY2(reached > stepsPerSecond(5.0), qPrintable(QString::number(reached)));
    const RestoreState record = RestoreState::read(restore.path());
    QCOMPARE(record.stage, int(TriaxialAutoExperimentView::Deviator));
    const double kept = stepsPerSecond(record.loadingSpeedMmPerMin);
    // The record follows each speed the regulation gives; the board hears it
    // a bus answer later, so the kill may come between the two: the record
    // then holds the next speed, at most one regulation step from the board's
    // (a step is small once the speed has settled, larger when a busy machine
    // delays the rows it is measured from).
    const double ratio = std::max(kept / reached, reached / kept);
    QVERIFY2(ratio <= LoadingRateRegulator::MaxStepFactor,
             qPrintable(QStringLiteral("the record keeps %1 steps/s, the board was given %2").arg(kept).arg(reached)));

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments + QStringList{QStringLiteral("--resume")});
    QVERIFY2(second.waitFor(QStringLiteral("test finished"), 300000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.arrival(QStringLiteral("said 3: Целевая деформация достигнута")) >= 0, qPrintable(second.output()));
    QVERIFY2(!second.output().contains(QStringLiteral("Превышено")), qPrintable(second.output()));
    QList<double> given = frameRates(m_simulator.simulatorLog().mid(traceAtCut));
    given.removeAll(0.0);
    QVERIFY(!given.isEmpty());
    QVERIFY2(std::abs(given.first() / kept - 1.0) < 0.001,
             qPrintable(QStringLiteral("%1 steps/s after the resume, %2 kept").arg(given.first()).arg(kept)));

    // From the first row after the cut to the row that reached the target.
    const QString dataFile = DataRows::dataFiles(data.path()).value(0);
    const QByteArray content = TestSupport::readFile(dataFile);
    const QList<double> times = DataRows::rowTimes(content);
    const QList<double> deforms = DataRows::columnValues(content, "VerticalDeform");
    double resumed = NAN;
    double ended = NAN;
    for (int i = 0; i < times.size() && i < deforms.size() && std::isnan(ended); ++i) {
        if (times.at(i) <= lastRowCut)
            continue;
        if (std::isnan(resumed))
            resumed = times.at(i);
        if (deforms.at(i) >= TargetMm)
            ended = times.at(i);
    }
    QVERIFY(std::isfinite(resumed) && std::isfinite(ended));
    const double shown = stressRate(dataFile, resumed, ended);
    qInfo().noquote() << QStringLiteral("%1 steps/s reached, %2 kept, %3 after the resume; data file after the "
                                        "resume: %4 kPa/s over %5 s")
                             .arg(reached)
                             .arg(kept)
                             .arg(given.first())
                             .arg(shown, 0, 'f', 1)
                             .arg((ended - resumed) * 60.0, 0, 'f', 0);
    QVERIFY2(std::abs(shown - Rate) <= Tolerance * Rate,
             qPrintable(QStringLiteral("%1 kPa/s in the data file after the resume").arg(shown)));
}

namespace {

// The frame's motion commands in a part of the board's trace, oldest first:
// "run" for a speed other than 0, "stop" for a stop, a zero speed or the
// release of its regulator (which halts the drive).
QStringList frameMotions(const QByteArray &trace)
{
    static const QRegularExpression motion(QStringLiteral(
        "StepperSpeed ActLoad0: (-?[0-9.e+-]+) steps/s|StepperStop ActLoad0|ControllerLock CtrlLoad0: unlocked"));
    QStringList motions;
    QRegularExpressionMatchIterator it = motion.globalMatch(QString::fromUtf8(trace));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const bool running = !match.captured(1).isEmpty() && match.captured(1).toDouble() != 0.0;
        motions << (running ? QStringLiteral("run") : QStringLiteral("stop"));
    }
    return motions;
}

constexpr double OverloadN = 2000.0;

} // namespace

void TestRockLoadingRate::overloadHaltStopsTheFrame_data()
{
    QTest::addColumn<double>("stiffness"); // N/µm
    // Which check finds the overload first, the loading's scan or the
    // frame's watch of every force reading, depends on the moment: both end the run.
    QTest::newRow("soft") << 5.0;
    QTest::newRow("stiff") << 20.0;
}

// The deviator stage on the 25 t frame with a maximum force of 2 kN, run
// until the overload ends it (its target far beyond): the board took a stop
// of the frame before the stage said its end and reports the drive at rest
// then, the program sends no run after it, and the force on the specimen
// rises no further than a few readings' worth at the rate set, past the
// maximum and after the end.
void TestRockLoadingRate::overloadHaltStopsTheFrame()
{
    QFETCH(double, stiffness);
    constexpr double Rate = 100.0;
    m_simulator.stop();
    QVERIFY2(m_simulator.start(RockFrameBoard + QStringList{"--stiffness", QString::number(stiffness)},
                               SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), rockFrameRun(m_simulator, data, restore)
                                                         << QStringLiteral("--target") << QStringLiteral("5")
                                                         << QStringLiteral("--max-force") << QString::number(OverloadN));
    QVERIFY2(run.waitFor(QStringLiteral("finished 3"), 300000) >= 0, qPrintable(run.output()));
    const int endedAt = m_simulator.simulatorLog().size();
    // As the stage says its end, the board reports the frame's drive at rest.
    const SimulatorFixture::DriveState frame = m_simulator.driveState(QStringLiteral("ActLoad0"));
    const double atEnd = m_simulator.specimenForce(0);
    QCOMPARE(frame.rateStepsPerSecond, 0.0);
    QCOMPARE(frame.regulatorMode, 0);
    QVERIFY2(run.output().contains(QStringLiteral("Превышено максимально допустимое усилие"))
                 || run.output().contains(QStringLiteral("Параметры испытания превысили допустимые пределы")),
             qPrintable(run.output()));
    // The program gone, nothing more reaches the board.
    QVERIFY(TestSupport::killAndWait(run.process));
    const double later = m_simulator.specimenForce(0);
    const double peak = m_simulator.specimenPeakForce(0);

    const QByteArray trace = m_simulator.simulatorLog();
    const QStringList before = frameMotions(trace.left(endedAt));
    const QStringList after = frameMotions(trace.mid(endedAt));
    QVERIFY2(!before.isEmpty() && before.last() == QStringLiteral("stop"), qPrintable(before.join(' ')));
    QVERIFY2(!after.contains(QStringLiteral("run")), qPrintable(after.join(' ')));
    // A reading's worth: the force the rate adds in a poll period (100 ms)
    // on the 38 mm specimen; the frame's watch stops at the second reading
    // past the maximum, the loading's scan within a second.
    const double readingN = Rate * 1000.0 * M_PI * 0.019 * 0.019 * 0.1;
    qInfo().noquote() << QStringLiteral("force at the end %1 N, later %2 N, highest %3 N")
                             .arg(atEnd, 0, 'f', 1)
                             .arg(later, 0, 'f', 1)
                             .arg(peak, 0, 'f', 1);
    QVERIFY2(later - atEnd <= 3.0 * readingN, qPrintable(QStringLiteral("%1 N, then %2 N").arg(atEnd).arg(later)));
    QVERIFY2(peak <= OverloadN + 15.0 * readingN, qPrintable(QString::number(peak)));
}

// A stage the overload ended leaves the specimen loaded; a fresh test
// started at once by a new program, which has had no reading yet, waits for
// the force read and is refused before anything runs: the board gets no
// zero of the force sensor and no data file is written.
void TestRockLoadingRate::loadLeftRefusesTheNextZero_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::newRow("one click") << QStringList();
    // The second click comes while the first start waits for the forces'
    // first readings: it waits with it, and the check judges what they say.
    QTest::newRow("double click") << QStringList{QStringLiteral("--double-click")};
}

void TestRockLoadingRate::loadLeftRefusesTheNextZero()
{
    QFETCH(QStringList, clicks);
    m_simulator.stop();
    QVERIFY2(m_simulator.start(RockFrameBoard + QStringList{"--stiffness", "20"}, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    int endedAt = 0;
    {
        QTemporaryDir data;
        QTemporaryDir restore;
        QVERIFY(data.isValid() && restore.isValid());
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                   rockFrameRun(m_simulator, data, restore)
                       << QStringLiteral("--target") << QStringLiteral("5") << QStringLiteral("--max-force")
                       << QString::number(OverloadN));
        QVERIFY2(first.waitFor(QStringLiteral("finished 3"), 300000) >= 0, qPrintable(first.output()));
        endedAt = m_simulator.simulatorLog().size();
    }
    const double left = m_simulator.specimenForce(0);
    QVERIFY2(left > 0.75 * OverloadN, qPrintable(QString::number(left)));

    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    Host fresh(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), rockFrameRun(m_simulator, data, restore) + clicks);
    QElapsedTimer waited;
    waited.start();
    while (fresh.arrival(QStringLiteral("refused 3")) < 0 && fresh.arrival(QStringLiteral("finished 3")) < 0
           && waited.elapsed() < 120000)
        fresh.waitFor(QStringLiteral("refused 3"), 500);
    QVERIFY2(fresh.arrival(QStringLiteral("refused 3")) >= 0, qPrintable(fresh.output()));
    // Refused once, whatever the clicks.
    QVERIFY2(fresh.output().count(QStringLiteral("refused 3")) == 1, qPrintable(fresh.output()));
    QVERIFY2(fresh.logged(3, QStringLiteral("Обнуление датчика силы отменено")), qPrintable(fresh.output()));
    QVERIFY2(fresh.arrival(QStringLiteral("started 3")) < 0, qPrintable(fresh.output()));
    QVERIFY2(fresh.arrival(QStringLiteral("operation 3")) < 0, qPrintable(fresh.output()));
    QDirIterator written(data.path(), {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!written.hasNext(), qPrintable(written.next()));
    const QByteArray after = m_simulator.simulatorLog().mid(endedAt);
    QVERIFY2(SimulatorFixture::forceZeros(after, QStringLiteral("SensLoad0")).isEmpty(), after.right(3000).constData());
}

QTEST_MAIN(TestRockLoadingRate)
#include "tst_rockloadingrate.moc"
