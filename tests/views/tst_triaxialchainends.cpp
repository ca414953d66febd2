// The automatic triaxial test on the simulated triaxial cell (triaxial_runner,
// "Автоматически") when its saturation does not end by itself. A saturation
// step the cell volumeter cannot reach fails its operation: the tab shows the
// failure, no later stage starts and the test is not over, the restore file
// stays and names the saturation as a stage to run again. Killed and resumed,
// the failed stage waits for the operator: nothing starts by itself, the tab
// shows the failure and "Начать" is offered; started by the operator, it runs
// again on the cell pressure the regulator holds, with no regulator let go
// and no sensor or drive zeroed (the board's trace). So do a consolidation
// that failed on the specimen the saturation left under pressure (its
// calculated pressure refused below the back pressure) and a compaction that
// failed on a step out of range, each run again writing a file of its own in
// the test's folder. The operator's
// "Завершить" clicked while the saturation runs its step ends the stage, and
// the consolidation never starts, not even after a kill and a resume; its
// log names the cell pressure the stop left with the frame's force. Killed
// there and resumed, the question names the stage the test waits at, the
// ended saturation shows no step running and the composition stays fixed;
// the waiting stage's log says where the test stands, and its "Завершить",
// asked, ends the test with the end its options ask (the pressures
// released), said in the log, and nothing is left to resume.
// A step beyond the cell volumeter's range refuses the start, saying so,
// before anything runs; one beyond a range narrowed during the run fails
// saying so, in the stage's log and in a box of the instrument's tab, every
// run of the stage listed in the test's set-up beside the data; a resume
// whose set-up file is gone is refused, naming the file, and starts nothing.
// So is a test whose later stage asks a pressure beyond the range, its own
// or the consolidation pressure it calculates: refused at the saturation's
// start, naming the stage.

#include "DataRows.h"
#include "RestoreState.h"
#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::SimulatorFixture;

namespace {

// Traced (-v): the tests read what reached the board.
const QStringList ChamberBoard{"--addresses", "1", "--skempton-b", "0.97", "--travel", "ActLoad0=4", "-v"};
const QString Failure = QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.");
// A cell volumeter that takes at most 200 kPa asked for 300 kPa: its range
// narrowed while the stage runs, past the start's check.
const QStringList OutOfRange{QStringLiteral("--failing-pressure"), QStringLiteral("300"),
                             QStringLiteral("--cell-limit-in-run"), QStringLiteral("200")};
// The same range from the program's start.
const QStringList OutOfRangeAtStart{QStringLiteral("--failing-pressure"), QStringLiteral("300"),
                                    QStringLiteral("--cell-limit"), QStringLiteral("200")};
const QString OutOfRangeReason =
    QStringLiteral("Волюмометр всестороннего давления не принимает давление 300 кПа: не более 200 кПа");

// The first line written with that start that says so; empty when none.
QString lineSaying(const Host &host, const QString &start, const QString &text)
{
    for (const auto &line : host.lines) {
        if (line.first.startsWith(start) && line.first.contains(text))
            return line.first;
    }
    return QString();
}

// The first message box written that says so; empty when none.
QString boxSaying(const Host &host, const QString &text)
{
    return lineSaying(host, QStringLiteral("box "), text);
}

// The test's set-up beside its data, in the folder of the record's data file.
QJsonObject testSetUp(const QTemporaryDir &data, const QString &testFolder)
{
    return QJsonDocument::fromJson(TestSupport::readFile(data.path() + QLatin1Char('/') + testFolder
                                                         + QStringLiteral("/experiment.json")))
        .object();
}

// The last caption line of the tabs.
QString lastTabs(const Host &host)
{
    QString tabs;
    for (const auto &line : host.lines) {
        if (line.first.startsWith(QLatin1String("tabs ")))
            tabs = line.first;
    }
    return tabs;
}

// The place of the first line that starts so among the lines read; -1 when none.
int lineIndex(const Host &host, const QString &start)
{
    for (int i = 0; i < host.lines.size(); ++i) {
        if (host.lines.at(i).first.startsWith(start))
            return i;
    }
    return -1;
}

} // namespace

class TestTriaxialChainEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { m_simulator.stop(); }
    void failedStageWaitsForTheOperatorAfterAResume();
    void failedStageRunAgainKeepsItsSetUp_data();
    void failedStageRunAgainKeepsItsSetUp();
    void failedStepRunAgainTakesItUp_data();
    void failedStepRunAgainTakesItUp();
    void failedStepResumedRunAgainTakesItUp_data();
    void failedStepResumedRunAgainTakesItUp();
    void stopClickedEndsTheChainForGood();
    void chainEndedThenEndedAtTheWaitingStage_data();
    void chainEndedThenEndedAtTheWaitingStage();
    void failureNamesItsCause_data();
    void failureNamesItsCause();
    void stepBeyondTheRangeRefusesTheStart_data();
    void stepBeyondTheRangeRefusesTheStart();
    void laterStageBeyondTheRangeRefusesTheTestStart_data();
    void laterStageBeyondTheRangeRefusesTheTestStart();
    void resumeWithoutItsSetUpFileIsRefused();

private:
    void refusedStartLeftNothing(Host &run, qsizetype traceBefore, const QString &dataPath,
                                 const QString &restorePath);
    QStringList arguments(const QTemporaryDir &data, const QTemporaryDir &restore) const
    {
        return {QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    }

    SimulatorFixture m_simulator;
};

void TestTriaxialChainEnds::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// Under /dev: the store cuts restore names at the first "-", and the
// instrument name holds a bare port name, as in the lab.
void TestTriaxialChainEnds::init()
{
    QVERIFY2(m_simulator.start(ChamberBoard, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestTriaxialChainEnds::failedStageWaitsForTheOperatorAfterAResume()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                   arguments(data, restore)
                       + QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-8"),
                                     QStringLiteral("--failing-step")});
        QVERIFY2(first.waitFor(QStringLiteral("finished 0"), 90000) >= 0, qPrintable(first.output()));
        QVERIFY2(first.logged(0, Failure), qPrintable(first.output()));
        QVERIFY2(first.waitFor(QStringLiteral("pending"), 15000) >= 0, qPrintable(first.output()));
        QCOMPARE(first.line(QStringLiteral("pending")), QStringLiteral("pending -"));
        // The tab says so; nothing else started or ended.
        QVERIFY2(first.waitFor(QStringLiteral("quiet"), 30000) >= 0, qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(lastTabs(first).startsWith(QStringLiteral("tabs ВФС - ОШИБКА | ")), qPrintable(first.output()));
        QVERIFY(!lastTabs(first).contains(QStringLiteral("ЗАВЕРШЕНО")));
        QVERIFY2(first.arrival(QStringLiteral("started 1")) < 0, qPrintable(first.output()));
        QVERIFY(first.arrival(QStringLiteral("test finished")) < 0);
        // The restore file stays and offers the saturation to run again.
        QVERIFY2(first.arrival(QStringLiteral("sample file=0 state=0")) >= 0, qPrintable(first.output()));
    }
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files).size(), 2);
    const RestoreState left = RestoreState::read(restore.path());
    QCOMPARE(left.stage, 0);
    QCOMPARE(left.state, 0);
    // The cell's regulator holds the first step's pressure.
    QVERIFY(m_simulator.driveState(QStringLiteral("ActVol1")).regulatorMode > 0);
    const qsizetype traceAtKill = m_simulator.simulatorLog().size();

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore)
                    + QStringList{QStringLiteral("--resume"), QStringLiteral("--failing-step"),
                                  QStringLiteral("--start-saturation")});
    QVERIFY2(second.waitFor(QStringLiteral("resumed 0"), 20000) >= 0, qPrintable(second.output()));
    // The moment of the automatic start passes: nothing started, the tab
    // shows the failure and the saturation's start is offered.
    QVERIFY2(second.waitFor(QStringLiteral("auto start"), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("start clicked"), 15000) >= 0, qPrintable(second.output()));
    const int clicked = lineIndex(second, QStringLiteral("start clicked"));
    const int started = lineIndex(second, QStringLiteral("started"));
    QVERIFY2(started < 0 || started > clicked, qPrintable(second.output()));
    const int failedShown = lineIndex(second, QStringLiteral("tabs ВФС - ОШИБКА | "));
    QVERIFY2(failedShown >= 0 && failedShown < clicked, qPrintable(second.output()));
    for (int i = 0; i < clicked; ++i) {
        const QString &line = second.lines.at(i).first;
        if (line.startsWith(QLatin1String("tabs ")))
            QVERIFY2(line.startsWith(QStringLiteral("tabs ВФС - ОШИБКА | ")), qPrintable(second.output()));
    }

    // Run again by the operator, it takes up its second step, where it
    // failed, from the pressure held, and fails there again, under the same
    // restore file.
    QVERIFY2(second.waitFor(QStringLiteral("started 0"), 15000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("finished 0"), 90000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.logged(0, Failure), qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("pending"), 15000) >= 0, qPrintable(second.output()));
    QCOMPARE(second.line(QStringLiteral("pending")), QStringLiteral("pending -"));
    QVERIFY2(second.arrival(QStringLiteral("started 1")) < 0, qPrintable(second.output()));
    QCOMPARE(RestoreState::read(restore.path()).name, left.name);

    // No regulator was let go, no sensor or drive zeroed on the loaded specimen.
    const QByteArray after = m_simulator.simulatorLog().mid(traceAtKill);
    for (const char *released : {"CtrlVol0: unlocked", "CtrlVol1: unlocked", "regulator CtrlVol0 unlocked",
                                 "regulator CtrlVol1 unlocked", "StepperNull", "SensorNull"})
        QVERIFY2(!after.contains(released), after.constData());
    // The first step's pressure stands as it was set, aimed the band
    // ("rangePressureVolumeter", 2.3 kPa) past it: the run again finds it held
    // and sends the cell no other target.
    const QRegularExpression cellTarget(QStringLiteral("ControllerSet CtrlVol1: target=([0-9.]+)"));
    QStringList targets;
    for (auto set = cellTarget.globalMatch(QString::fromUtf8(after)); set.hasNext();)
        targets << set.next().captured(1);
    QVERIFY2(targets.count(QStringLiteral("22300")) == targets.size(), qPrintable(targets.join(' ')));
}

// A stage of a test the wizard set up fails on the specimen it set up: the
// consolidation, its calculated pressure refused below the back pressure the
// saturation left, or the compaction, a step beyond the cell volumeter's
// range after one it holds. Killed and resumed, the stage waits for the
// operator; run again by "Начать", it leaves the set-up as it is (no
// preparation, no zero of the force, the deformation or the volumes, no
// regulator let go, no new target for the cell) and fails again. Its rows go
// to a file of its own in the test's folder, under the test's name, listed in
// the test's set-up beside the data, and the record names that file; after a
// run that wrote no row, into that run's file, listed once.
void TestTriaxialChainEnds::failedStageRunAgainKeepsItsSetUp_data()
{
    QTest::addColumn<QStringList>("firstRun");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("listedAs");
    // Whether the stage sets the cell's pressure again at its start: it may
    // then send only a target it sent before.
    QTest::addColumn<bool>("setsCellAgain");

    // No pressure of the ground, a quarter of the effective pressure.
    QTest::newRow("consolidation") << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-9"),
                                                  QStringLiteral("--calculated"), QStringLiteral("0,0,0")}
                                   << 1 << QStringLiteral("ниже противодавления")
                                   << QStringLiteral("TriaxialConsolidationExperiment") << false;
    // The first step held long enough for the cell to hold its pressure
    // when the step out of range comes.
    QTest::newRow("compaction") << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-10"),
                                               QStringLiteral("--compaction"), QStringLiteral("--failing-step"),
                                               QStringLiteral("--hold"), QStringLiteral("30")}
                                << 2 << Failure << QStringLiteral("TriaxialConsolidationAltExperiment") << true;
}

void TestTriaxialChainEnds::failedStageRunAgainKeepsItsSetUp()
{
    QFETCH(QStringList, firstRun);
    QFETCH(int, stage);
    QFETCH(QString, refusal);
    QFETCH(QString, listedAs);
    QFETCH(bool, setsCellAgain);
    const QString started = QStringLiteral("started %1").arg(stage);
    const QString finished = QStringLiteral("finished %1").arg(stage);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + firstRun);
        QVERIFY2(first.waitFor(finished, 240000) >= 0, qPrintable(first.output()));
        QVERIFY2(first.logged(stage, refusal), qPrintable(first.output()));
        QVERIFY2(first.waitFor(QStringLiteral("sample file=%1 state=0").arg(stage), 15000) >= 0,
                 qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.arrival(QStringLiteral("started 3")) < 0, qPrintable(first.output()));
    }
    const RestoreState left = RestoreState::read(restore.path());
    QCOMPARE(left.stage, stage);
    QCOMPARE(left.state, 0);
    const QString testFolder = QFileInfo(left.protocol).path();
    QVERIFY2(testFolder != QLatin1String("."), qPrintable(left.protocol));
    const QString leftFile = data.path() + QLatin1Char('/') + left.protocol + QStringLiteral(".csv");
    const bool leftRows = DataRows::wholeRows(leftFile) > 0;
    const qsizetype traceAtKill = m_simulator.simulatorLog().size();

    // A step that failed on the range its stage ran with meets that range again.
    QStringList resumed{QStringLiteral("--resume"), QStringLiteral("--start-resumed")};
    if (firstRun.contains(QStringLiteral("--failing-step")))
        resumed << QStringLiteral("--cell-limit-in-run") << QStringLiteral("50");
    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + resumed);
    QVERIFY2(second.waitFor(QStringLiteral("resumed %1").arg(stage), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("auto start"), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("start clicked"), 15000) >= 0, qPrintable(second.output()));
    const int clicked = lineIndex(second, QStringLiteral("start clicked"));
    const int anyStarted = lineIndex(second, QStringLiteral("started"));
    QVERIFY2(anyStarted < 0 || anyStarted > clicked, qPrintable(second.output()));
    bool failureShown = false;
    for (int i = 0; i < clicked; ++i) {
        const QString &line = second.lines.at(i).first;
        failureShown = failureShown || (line.startsWith(QLatin1String("tabs ")) && line.contains(QStringLiteral(" - ОШИБКА")));
    }
    QVERIFY2(failureShown, qPrintable(second.output()));

    QVERIFY2(second.waitFor(started, 15000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(finished, 90000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.logged(stage, refusal), qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("quiet"), 30000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.arrival(QStringLiteral("started 3")) < 0, qPrintable(second.output()));
    // None of the preparation ran again.
    QVERIFY2(second.arrival(QStringLiteral("operation %1 initial").arg(stage)) < 0, qPrintable(second.output()));

    const QByteArray after = m_simulator.simulatorLog().mid(traceAtKill);
    for (const char *released : {"CtrlVol0: unlocked", "CtrlVol1: unlocked", "regulator CtrlVol0 unlocked",
                                 "regulator CtrlVol1 unlocked", "StepperNull", "SensorNull"})
        QVERIFY2(!after.contains(released), after.constData());
    const QRegularExpression cellTarget(QStringLiteral("ControllerSet CtrlVol1: target=([0-9.]+)"));
    auto targets = [&cellTarget](const QByteArray &trace) {
        QSet<QString> found;
        for (auto set = cellTarget.globalMatch(QString::fromUtf8(trace)); set.hasNext();)
            found << set.next().captured(1);
        return found;
    };
    const QSet<QString> sentAgain = targets(after);
    if (setsCellAgain) {
        const QSet<QString> sentBefore = targets(m_simulator.simulatorLog().left(traceAtKill));
        QVERIFY2(sentBefore.contains(sentAgain), after.constData());
    } else {
        QVERIFY2(sentAgain.isEmpty(), after.constData());
    }

    // The rows of the run again: nothing at the top of the data folder, a
    // file of their own in the test's folder, named after the test.
    QCOMPARE(QDir(data.path()).entryList({QStringLiteral("*.csv")}, QDir::Files), QStringList());
    const RestoreState kept = RestoreState::read(restore.path());
    QCOMPARE(kept.stage, stage);
    QCOMPARE(QFileInfo(kept.protocol).path(), testFolder);
    const QString specimen = firstRun.at(firstRun.indexOf(QStringLiteral("--specimen")) + 1);
    QVERIFY2(QFileInfo(kept.protocol).fileName().contains(specimen), qPrintable(kept.protocol));
    const QString rerunFile = data.path() + QLatin1Char('/') + kept.protocol + QStringLiteral(".csv");
    QVERIFY2(QFileInfo::exists(rerunFile), qPrintable(rerunFile));
    QVERIFY2(QFileInfo::exists(leftFile), qPrintable(left.protocol));
    if (!leftRows) {
        // The failed run wrote no row: the test keeps that one file.
        QCOMPARE(kept.protocol, left.protocol);
        if (!listedAs.isEmpty()) {
            const QJsonObject setup = testSetUp(data, testFolder);
            QCOMPARE(setup.value(listedAs).toString(), QFileInfo(leftFile).fileName());
            QVERIFY(setup.value(listedAs + QStringLiteral("_1")).isUndefined());
        }
        return;
    }
    if (!listedAs.isEmpty()) {
        // Both runs' files, the one written now under the stage's key.
        const QJsonObject setup = testSetUp(data, testFolder);
        QCOMPARE(setup.value(listedAs).toString(), QFileInfo(rerunFile).fileName());
        QCOMPARE(setup.value(listedAs + QStringLiteral("_1")).toString(),
                 QFileInfo(left.protocol).fileName() + QStringLiteral(".csv"));
    }
}

void TestTriaxialChainEnds::failedStepRunAgainTakesItUp_data()
{
    QTest::addColumn<QStringList>("firstRun");
    QTest::addColumn<int>("stage");
    QTest::newRow("saturation") << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-13"),
                                               QStringLiteral("--failing-step")}
                                << 0;
    QTest::newRow("compaction") << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-14"),
                                               QStringLiteral("--compaction"), QStringLiteral("--failing-step"),
                                               QStringLiteral("--hold"), QStringLiteral("30")}
                                << 2;
}

// A stage whose second cell-pressure step fails (a pressure beyond the range
// the cell volumeter takes while the stage runs), run again at once with
// its "Начать": the run again takes up that step, which meets the same
// range and fails again, rather than going on past it; the first step,
// done, is not begun again.
void TestTriaxialChainEnds::failedStepRunAgainTakesItUp()
{
    QFETCH(QStringList, firstRun);
    QFETCH(int, stage);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
             arguments(data, restore) + firstRun + QStringList{QStringLiteral("--rerun-failed-step")});
    QVERIFY2(run.waitFor(QStringLiteral("rerun clicked"), 240000) >= 0, qPrintable(run.output()));
    QVERIFY2(run.waitFor(QStringLiteral("quiet"), 120000) >= 0, qPrintable(run.output()));
    // A saturation goes by its steps, not by the B value it reaches.
    QVERIFY2(stage != 0 || run.arrival(QStringLiteral("skempton end 0")) >= 0, qPrintable(run.output()));
    const auto begun = [&run, stage](int step) {
        const QString said = QStringLiteral("said %1: Ступень всестороннего давления %2").arg(stage).arg(step);
        int count = 0;
        for (const auto &line : run.lines)
            count += line.first.startsWith(said) ? 1 : 0;
        return count;
    };
    QVERIFY2(begun(1) == 1, qPrintable(run.output()));
    QVERIFY2(begun(2) == 2, qPrintable(run.output()));
    int failedEnds = 0;
    for (const auto &line : run.lines) {
        if (line.first.startsWith(QStringLiteral("said %1: ").arg(stage)) && line.first.contains(Failure))
            ++failedEnds;
    }
    QVERIFY2(failedEnds == 2, qPrintable(run.output()));
}

void TestTriaxialChainEnds::failedStepResumedRunAgainTakesItUp_data()
{
    QTest::addColumn<QStringList>("firstRun");
    QTest::addColumn<int>("stage");
    QTest::newRow("saturation") << QStringList{QStringLiteral("--failing-step")} << 0;
    QTest::newRow("compaction") << QStringList{QStringLiteral("--compaction"), QStringLiteral("--failing-step"),
                                               QStringLiteral("--hold"), QStringLiteral("30")}
                                << 2;
}

// A stage whose second cell-pressure step (100 kPa) failed on the range the
// cell volumeter took while it ran (50 kPa), its first step (20 kPa) done,
// killed and resumed with the range the volumeter takes now (200 kPa): the
// operator's "Начать" runs it again from the step it failed in, as a run
// again in the program run that failed does. The cell gets that step's
// pressure first, and the log tells that step, never the first one again.
void TestTriaxialChainEnds::failedStepResumedRunAgainTakesItUp()
{
    QFETCH(QStringList, firstRun);
    QFETCH(int, stage);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QString stepSaid = QStringLiteral("said %1: Ступень всестороннего давления %2");
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + firstRun);
        QVERIFY2(first.waitFor(QStringLiteral("finished %1").arg(stage), 240000) >= 0, qPrintable(first.output()));
        QVERIFY2(first.logged(stage, Failure), qPrintable(first.output()));
        QVERIFY2(first.arrival(stepSaid.arg(stage).arg(2)) >= 0, qPrintable(first.output()));
        QVERIFY2(first.waitFor(QStringLiteral("sample file=%1 state=0").arg(stage), 15000) >= 0,
                 qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    QCOMPARE(RestoreState::read(restore.path()).state, 0);
    const qsizetype traceAtKill = m_simulator.simulatorLog().size();

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore)
                    + QStringList{QStringLiteral("--resume"), QStringLiteral("--start-resumed"),
                                  QStringLiteral("--failing-step"), QStringLiteral("--cell-limit-in-run"),
                                  QStringLiteral("200")});
    QVERIFY2(second.waitFor(QStringLiteral("resumed %1").arg(stage), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("start clicked"), 40000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("started %1").arg(stage), 15000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(stepSaid.arg(stage).arg(2), 90000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.arrival(stepSaid.arg(stage).arg(1)) < 0, qPrintable(second.output()));
    // The first target the cell got after the kill is the failed step's
    // (100 kPa and the band past it), not the first step's 20 kPa.
    const QRegularExpression cellTarget(QStringLiteral("ControllerSet CtrlVol1: target=([0-9.]+)"));
    QString firstTarget;
    QTRY_VERIFY_WITH_TIMEOUT(!(firstTarget = cellTarget.match(QString::fromUtf8(m_simulator.simulatorLog().mid(
                                                                   traceAtKill)))
                                                 .captured(1))
                                  .isEmpty(),
                             30000);
    QVERIFY2(firstTarget.toDouble() > 90000.0 && firstTarget.toDouble() < 110000.0, qPrintable(firstTarget));
}

// The operator's stop ends the chain; killed and resumed, the test shows the
// stage ended and starts nothing after it.
void TestTriaxialChainEnds::stopClickedEndsTheChainForGood()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    {
        Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                 arguments(data, restore) + QStringList{QStringLiteral("--stop")});
        QVERIFY2(run.waitFor(QStringLiteral("stop clicked"), 60000) >= 0, qPrintable(run.output()));
        QVERIFY2(run.waitFor(QStringLiteral("finished 0"), 30000) >= 0, qPrintable(run.output()));
        QVERIFY2(!run.logged(0, Failure), qPrintable(run.output()));
        QVERIFY2(run.waitFor(QStringLiteral("pending"), 15000) >= 0, qPrintable(run.output()));
        QCOMPARE(run.line(QStringLiteral("pending")), QStringLiteral("pending -"));
        QVERIFY2(run.waitFor(QStringLiteral("quiet"), 30000) >= 0, qPrintable(run.output()));
        QVERIFY(TestSupport::killAndWait(run.process));
        QVERIFY2(run.arrival(QStringLiteral("started 1")) < 0, qPrintable(run.output()));
        QVERIFY2(lastTabs(run).startsWith(QStringLiteral("tabs ВФС - ЗАВЕРШЕНО | ")), qPrintable(run.output()));
    }
    // The record says the operator ended the test after the saturation.
    const RestoreState left = RestoreState::read(restore.path());
    QCOMPARE(left.stage, 0);
    QCOMPARE(left.state, 4);
    QVERIFY(left.operatorStopped);

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + QStringList{QStringLiteral("--resume")});
    QVERIFY2(second.waitFor(QStringLiteral("resumed 0"), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("auto start"), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.arrival(QStringLiteral("started")) < 0, qPrintable(second.output()));
    QVERIFY2(lastTabs(second).startsWith(QStringLiteral("tabs ВФС - ЗАВЕРШЕНО | ")), qPrintable(second.output()));
    // Still so in the file, and no drive was set going.
    const RestoreState kept = RestoreState::read(restore.path());
    QCOMPARE(kept.name, left.name);
    QCOMPARE(kept.state, 4);
    QVERIFY(kept.operatorStopped);
    for (const QString &drive : {QStringLiteral("ActVol0"), QStringLiteral("ActVol1"), QStringLiteral("ActLoad0")}) {
        const SimulatorFixture::DriveState state = m_simulator.driveState(drive);
        QVERIFY2(state.rateStepsPerSecond == 0.0 || state.regulatorMode > 0,
                 qPrintable(QStringLiteral("%1 at %2 steps/s").arg(drive).arg(state.rateStepsPerSecond)));
    }
    QVERIFY2(second.arrival(QStringLiteral("started")) < 0, qPrintable(second.output()));
}

// The chain the operator ended after the saturation, killed and resumed: the
// stage that waits is the one the question names; "Завершить" there ends the
// test as its end options say.
void TestTriaxialChainEnds::chainEndedThenEndedAtTheWaitingStage_data()
{
    QTest::addColumn<QStringList>("composition");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("tab");
    QTest::newRow("deviator waits") << QStringList{QStringLiteral("--no-consolidation")} << 3
                                    << QStringLiteral("Девиаторное нагружение")
                                    << QStringLiteral("Девиаторное нагружение");
    QTest::newRow("consolidation waits") << QStringList() << 1 << QStringLiteral("Консолидация")
                                         << QStringLiteral("Анизотропное состояние");
}

void TestTriaxialChainEnds::chainEndedThenEndedAtTheWaitingStage()
{
    QFETCH(QStringList, composition);
    QFETCH(int, waiting);
    QFETCH(QString, asked);
    QFETCH(QString, tab);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QString cellHeld = QStringLiteral("волюмометр всестороннего давления удерживает");
    {
        Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                 arguments(data, restore) + composition
                     + QStringList{QStringLiteral("--stop"), QStringLiteral("--stop-after"), QStringLiteral("8"),
                                   QStringLiteral("--hold"), QStringLiteral("60"), QStringLiteral("--ends-ticked")});
        QVERIFY2(run.waitFor(QStringLiteral("stop clicked"), 90000) >= 0, qPrintable(run.output()));
        QVERIFY2(run.waitFor(QStringLiteral("finished 0"), 60000) >= 0, qPrintable(run.output()));
        QVERIFY2(run.waitFor(QStringLiteral("quiet"), 30000) >= 0, qPrintable(run.output()));
        QCOMPARE(run.line(QStringLiteral("ends ")), QStringLiteral("ends park=1 reset=1"));
        // The stop's end names the cell pressure the saturation's step left.
        const QString held = lineSaying(run, QStringLiteral("log 0: "), QStringLiteral("Образец остался под нагрузкой"));
        QVERIFY2(held.contains(cellHeld), qPrintable(run.output()));
        QVERIFY(TestSupport::killAndWait(run.process));
    }
    // The question of the next program names the stage the test waits at.
    const RestoreState left = RestoreState::read(restore.path());
    QCOMPARE(left.stage, 0);
    QCOMPARE(left.state, 4);
    QVERIFY(left.operatorStopped);
    QCOMPARE(left.stageText, asked);

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore) + QStringList{QStringLiteral("--resume"), QStringLiteral("--end-waiting")});
    QVERIFY2(second.waitFor(QStringLiteral("steps"), 30000) >= 0, qPrintable(second.output()));
    // The ended saturation runs no step, and what its start fixed stays fixed.
    const QString steps = second.line(QStringLiteral("steps"));
    QVERIFY2(steps.contains(QStringLiteral("0:")) && !steps.contains(QRegularExpression(QStringLiteral("0:\\w+=\\d"))),
             qPrintable(steps));
    QVERIFY2(second.waitFor(QStringLiteral("setup"), 30000) >= 0, qPrintable(second.output()));
    const QString setup = second.line(QStringLiteral("setup"));
    for (const QString &fixed : {QStringLiteral("cmbExperimentMode=0"), QStringLiteral("cmbExperimentType=0"),
                                 QStringLiteral("chkSaturation=0"), QStringLiteral("chkTriaxialShear=0")})
        QVERIFY2(setup.contains(fixed), qPrintable(setup));
    QVERIFY2(second.waitFor(QStringLiteral("end clicked"), 60000) >= 0, qPrintable(second.output()));
    // The waiting stage's log says where the test stands.
    const QString note = lineSaying(second, QStringLiteral("note %1: ").arg(waiting),
                                    QStringLiteral("этап «ВФС» завершен оператором"));
    QVERIFY2(note.contains(QStringLiteral("Найдено незавершенное испытание"))
                 && note.contains(QStringLiteral("этап «%1» не начат").arg(tab)),
             qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("test finished"), 120000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("left"), 30000) >= 0, qPrintable(second.output()));
    // Asked first, then told and done as the options say: both pressures let go.
    QVERIFY2(!boxSaying(second, QStringLiteral("Этап «%1» не начат. Завершить испытание?").arg(tab)).isEmpty(),
             qPrintable(second.output()));
    QVERIFY2(second.logged(3, QStringLiteral("Испытание завершено оператором до начала этапа «%1»").arg(tab)),
             qPrintable(second.output()));
    for (const QString &reset : {QStringLiteral("порового давления"), QStringLiteral("всестороннего давления")}) {
        QVERIFY2(second.logged(3, QStringLiteral("Сброс %1 выполнен.").arg(reset))
                     || second.logged(3, QStringLiteral("Волюмометр %1 не нуждается в разгрузке.").arg(reset)),
                 qPrintable(second.output()));
    }
    QVERIFY2(second.logged(3, QStringLiteral("Испытание завершено.")), qPrintable(second.output()));
    QVERIFY2(!lineSaying(second, QStringLiteral("log 3: "), cellHeld).size(), qPrintable(second.output()));
    QVERIFY2(second.arrival(QStringLiteral("started")) < 0, qPrintable(second.output()));
    // Nothing left to resume.
    QCOMPARE(second.line(QStringLiteral("unfinished")), QStringLiteral("unfinished 0"));
    QCOMPARE(second.line(QStringLiteral("left")), QStringLiteral("left 0"));
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
}

// A step of the saturation or of the compaction beyond the cell volumeter's
// range (300 kPa where it takes 200) fails the stage saying why: the stage's
// log has the reason before the end's line, in the fresh run and in the run
// again after a resume; run again in the instrument's tab the program
// builds, a box says it too. The set-up beside the data lists the file of
// each run under the stage.
void TestTriaxialChainEnds::failureNamesItsCause_data()
{
    QTest::addColumn<QStringList>("firstRun");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("listedAs");

    QTest::newRow("saturation") << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-11")} << 0
                                << QStringLiteral("TriaxialSaturationExperiment");
    QTest::newRow("compaction") << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-12"),
                                               QStringLiteral("--compaction"), QStringLiteral("--hold"),
                                               QStringLiteral("30")}
                                << 2 << QStringLiteral("TriaxialConsolidationAltExperiment");
}

void TestTriaxialChainEnds::failureNamesItsCause()
{
    QFETCH(QStringList, firstRun);
    QFETCH(int, stage);
    QFETCH(QString, listedAs);
    const QString finished = QStringLiteral("finished %1").arg(stage);
    // The reason, then the end's line.
    auto reasonBeforeEnd = [stage](const Host &host) {
        const QString said = QStringLiteral("log %1: ").arg(stage);
        int reason = -1;
        int end = -1;
        for (int i = 0; i < host.lines.size(); ++i) {
            const QString &line = host.lines.at(i).first;
            if (!line.startsWith(said))
                continue;
            if (reason < 0 && line.contains(OutOfRangeReason))
                reason = i;
            if (end < 0 && line.contains(Failure))
                end = i;
        }
        return reason >= 0 && end > reason;
    };
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + firstRun + OutOfRange);
        QVERIFY2(first.waitFor(finished, 240000) >= 0, qPrintable(first.output()));
        QVERIFY2(reasonBeforeEnd(first), qPrintable(first.output()));
        QVERIFY2(first.waitFor(QStringLiteral("sample file=%1 state=0").arg(stage), 15000) >= 0,
                 qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    const RestoreState left = RestoreState::read(restore.path());
    QCOMPARE(left.stage, stage);
    const QString testFolder = QFileInfo(left.protocol).path();

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore)
                    + QStringList{QStringLiteral("--resume"), QStringLiteral("--start-resumed"),
                                  QStringLiteral("--cell-limit-in-run"), QStringLiteral("200")});
    QVERIFY2(second.waitFor(QStringLiteral("start clicked"), 30000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(finished, 120000) >= 0, qPrintable(second.output()));
    QVERIFY2(reasonBeforeEnd(second), qPrintable(second.output()));
    // The instrument's box, shown as the stage ended: the reason, and that
    // the test was broken off.
    const QString box = boxSaying(second, OutOfRangeReason);
    QVERIFY2(box.contains(QStringLiteral(": испытание прервано: ") + OutOfRangeReason) && box.contains(Failure),
             qPrintable(second.output()));
    QVERIFY(TestSupport::killAndWait(second.process));

    // Both runs' data files are listed under the stage.
    const RestoreState kept = RestoreState::read(restore.path());
    QVERIFY2(kept.protocol != left.protocol, qPrintable(kept.protocol));
    const QJsonObject setup = testSetUp(data, testFolder);
    QCOMPARE(setup.value(listedAs).toString(), QFileInfo(kept.protocol).fileName() + QStringLiteral(".csv"));
    QCOMPARE(setup.value(listedAs + QStringLiteral("_1")).toString(),
             QFileInfo(left.protocol).fileName() + QStringLiteral(".csv"));
    for (const QString &file : {setup.value(listedAs).toString(), setup.value(listedAs + QStringLiteral("_1")).toString()})
        QVERIFY2(QFileInfo::exists(data.path() + QLatin1Char('/') + testFolder + QLatin1Char('/') + file), qPrintable(file));
}

// After a refused start: past the moment a delayed start (5 s) would have
// come, no stage started, no regulator got a target, and no data file or
// restore record was written.
void TestTriaxialChainEnds::refusedStartLeftNothing(Host &run, qsizetype traceBefore, const QString &dataPath,
                                                    const QString &restorePath)
{
    QTest::qWait(6500);
    QVERIFY2(lineSaying(run, QStringLiteral("started "), QString()).isEmpty(), qPrintable(run.output()));
    QVERIFY(!m_simulator.simulatorLog().mid(traceBefore).contains("ControllerSet "));
    QVERIFY(TestSupport::killAndWait(run.process));
    QDirIterator files(dataPath, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    QCOMPARE(QDir(restorePath).entryList(QDir::Files).size(), 0);
}

void TestTriaxialChainEnds::stepBeyondTheRangeRefusesTheStart_data()
{
    QTest::addColumn<QStringList>("firstRun");
    QTest::addColumn<int>("stage");
    QTest::newRow("saturation") << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-14")} << 0;
    QTest::newRow("compaction") << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-15"),
                                               QStringLiteral("--compaction")}
                                << 2;
}

// A step of the saturation or of the compaction of a test the wizard set up
// asks for 300 kPa of a cell volumeter that takes at most 200: the start is
// refused before anything runs, the stage's log saying which pressure and
// the volumeter's range; no stage starts, no regulator gets a
// target, no data file or restore record is written.
void TestTriaxialChainEnds::stepBeyondTheRangeRefusesTheStart()
{
    QFETCH(QStringList, firstRun);
    QFETCH(int, stage);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const qsizetype traceBefore = m_simulator.simulatorLog().size();
    Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + firstRun + OutOfRangeAtStart);
    QVERIFY2(run.waitFor(QStringLiteral("refused %1").arg(stage), 60000) >= 0, qPrintable(run.output()));
    QVERIFY2(!lineSaying(run, QStringLiteral("log %1: ").arg(stage), OutOfRangeReason).isEmpty(),
             qPrintable(run.output()));
    refusedStartLeftNothing(run, traceBefore, data.path(), restore.path());
}

void TestTriaxialChainEnds::laterStageBeyondTheRangeRefusesTheTestStart_data()
{
    QTest::addColumn<QStringList>("setUp");
    // What the saturation's log says of the refused start; empty: the test starts.
    QTest::addColumn<QString>("reason");
    const QString limit = QStringLiteral("--cell-limit");
    const QString beyond =
        QStringLiteral("Волюмометр всестороннего давления не принимает давление 300 кПа: не более 200 кПа");
    QTest::newRow("consolidation cell pressure")
        << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-16"), QStringLiteral("--consolidation-cell"),
                       QStringLiteral("300"), limit, QStringLiteral("200")}
        << QStringLiteral("Стадия «Анизотропное состояние»: ") + beyond;
    QTest::newRow("deviator cell pressure")
        << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-17"), QStringLiteral("--deviator-cell"),
                       QStringLiteral("300"), limit, QStringLiteral("200")}
        << QStringLiteral("Стадия «Девиаторное нагружение»: ") + beyond;
    // At least 0.3 MPa, whatever the saturation leaves.
    QTest::newRow("calculated consolidation pressure")
        << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-18"), QStringLiteral("--calculated"),
                       QStringLiteral("0,0,0.3"), limit, QStringLiteral("200")}
        << QStringLiteral("Стадия «Консолидация»: Рассчитанное давление консолидации не менее 300 кПа: ") + beyond;
    QTest::newRow("within the range")
        << QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-19"), QStringLiteral("--consolidation-cell"),
                       QStringLiteral("150"), QStringLiteral("--deviator-cell"), QStringLiteral("150"), limit,
                       QStringLiteral("200")}
        << QString();
}

// A pressure a later stage of the test asks (its own cell pressure, or the
// consolidation pressure it calculates) is beyond the cell volumeter's
// range: the saturation's "Начать" is refused before anything runs, the
// log naming the stage, the pressure and the range; no stage starts, no
// regulator gets a target, no data file or restore record is written.
// Within the range the test starts as it always has.
void TestTriaxialChainEnds::laterStageBeyondTheRangeRefusesTheTestStart()
{
    QFETCH(QStringList, setUp);
    QFETCH(QString, reason);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const qsizetype traceBefore = m_simulator.simulatorLog().size();
    Host run(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + setUp);
    if (reason.isEmpty()) {
        QVERIFY2(run.waitFor(QStringLiteral("started 0"), 60000) >= 0, qPrintable(run.output()));
        QVERIFY2(run.arrival(QStringLiteral("refused 0")) < 0, qPrintable(run.output()));
        QVERIFY(TestSupport::killAndWait(run.process));
        return;
    }
    QVERIFY2(run.waitFor(QStringLiteral("refused 0"), 60000) >= 0, qPrintable(run.output()));
    QVERIFY2(!lineSaying(run, QStringLiteral("log 0: "), reason).isEmpty(), qPrintable(run.output()));
    refusedStartLeftNothing(run, traceBefore, data.path(), restore.path());
}

// The set-up beside the data of a test the wizard set up is gone when the
// test is resumed: the resume is refused, the stage's log and a box naming
// the missing file, nothing is offered to start or starts by itself, and
// the record stays for a resume once the file is back.
void TestTriaxialChainEnds::resumeWithoutItsSetUpFileIsRefused()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                   arguments(data, restore)
                       + QStringList{QStringLiteral("--specimen"), QStringLiteral("Глина-13"),
                                     QStringLiteral("--failing-step")});
        QVERIFY2(first.waitFor(QStringLiteral("finished 0"), 90000) >= 0, qPrintable(first.output()));
        QVERIFY2(first.waitFor(QStringLiteral("sample file=0 state=0"), 15000) >= 0, qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    const RestoreState left = RestoreState::read(restore.path());
    const QString setupFile =
        data.path() + QLatin1Char('/') + QFileInfo(left.protocol).path() + QStringLiteral("/experiment.json");
    QVERIFY2(QFile::remove(setupFile), qPrintable(setupFile));
    const QStringList restoreFiles = QDir(restore.path()).entryList(QDir::Files);

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore) + QStringList{QStringLiteral("--resume"), QStringLiteral("--start-resumed")});
    QVERIFY2(second.waitFor(QStringLiteral("resumed 0"), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("auto start"), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("start not offered"), 15000) >= 0, qPrintable(second.output()));
    const QString missing = QStringLiteral("Не найден файл описания испытания");
    const QString note = lineSaying(second, QStringLiteral("note 0: "), missing);
    QVERIFY2(note.contains(QStringLiteral("experiment.json")), qPrintable(second.output()));
    const QString box = boxSaying(second, missing);
    QVERIFY2(box.contains(QStringLiteral(": испытание не продолжено: ") + missing)
                 && box.contains(QStringLiteral("experiment.json")),
             qPrintable(second.output()));
    QCOMPARE(second.line(QStringLiteral("offered ")), QStringLiteral("offered start=0 stop=0"));
    // Nothing started, nothing was written over.
    // Past the moment a delayed start (5 s) would have come.
    QVERIFY2(second.waitFor(QStringLiteral("started"), 7000) < 0, qPrintable(second.output()));
    QVERIFY(TestSupport::killAndWait(second.process));
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), restoreFiles);
    QCOMPARE(RestoreState::read(restore.path()).protocol, left.protocol);
    QVERIFY(!QFileInfo::exists(setupFile));
}

QTEST_GUILESS_MAIN(TestTriaxialChainEnds)
#include "tst_triaxialchainends.moc"
