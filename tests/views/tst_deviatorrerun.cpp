// The automatic triaxial test of the deviator loading alone on the simulated
// triaxial cell (triaxial_runner --deviator), whose deformation transducer
// does not read 0 where the load frame starts (the board's --deform-origin).
//
// The board refuses the load frame's move: the gap passage fails before the
// platen touches the specimen, nothing is zeroed, and the stage waits as
// failed, its restore file saying how far its preparation had come. Killed,
// resumed and run again by "Начать" on a board that moves again, the stage
// does what the failed run had not: the gap passage (at its own speed), the
// force and the deformation zeros; the rerun's rows begin at zero
// deformation, not at the transducer's offset. The failed run wrote no row:
// the rerun writes into its data file, after a restart as in the same
// program run, so that the test keeps one data file.
//
// Killed in the gap passage instead, the board drives the frame on into the
// specimen until the next program's scan halts it, far above the frame's
// limit: the resume's overload check keeps the stage from starting again.
// The stage shows as failed, its log says why (once, in the whole program)
// and names the load on the specimen, "Начать" is offered, nothing starts by
// itself, and the restore file offers the stage to run again.
//
// "Завершить" on the failed stage, failed in this program run or before a
// restart, ends the test there: the log says so, the stage shows as ended,
// the restore file is gone, and nothing more goes to the board.
//
// Halted below the frame's limit (a few kilonewtons on a softer specimen) or
// stopped above it by the resume's overload check, the resumed stage, still
// to zero its force sensor, comes back failed at once with the load named,
// nothing moved, "Начать" and "Завершить" offered; the operator's "Начать"
// then backs the frame off the specimen without a move down, and the zero is
// taken at the contact force, the specimen still touched. The back-off only
// unloads: from more than 11 kN it takes well under a minute of the board's
// clock (a third of the adjustment speed took some four minutes), slowing
// near the contact force so that the platen stays on the specimen.
//
// Failed in its loading after the whole preparation and resumed, the stage
// shows the set-up its failed end showed in the program run that ran it: the
// test's composition and the template row fixed, the programme open to
// correct, the row ready; what the specimen has been through (the frame's
// adjustment, the gap compensation) is fixed too, for "Начать" runs the
// stage again without it.
//
// "Начать" in the program run the stage failed in follows the same rule:
// failed in its loading, after the gap passage and the zeros, the stage runs
// its loading again on the load the specimen kept, without a second gap
// passage or zero, and its rows go on from that load; failed in its gap
// passage, before contact, it does the passage and the zeros.
//
// Stopped by the overload check at the resume and run again, the stage reads
// the force as a fresh one does: the zero follows the back-off at once, the
// loading's rows and the panel carry what the sensors read, and a loading
// taken past the frame's limit is stopped there by the overload watch.

#include "DataRows.h"
#include "RestoreState.h"
#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using TestSupport::SimulatorFixture;

namespace {

// The deformation transducer reads 0.3 mm where the frame starts.
constexpr double OriginUm = 300.0;
// ControllerCommand::StepperSpeed, the frame's move.
constexpr int StepperSpeed = 0x24;
// The longest back-off of a loaded specimen to the contact force, from its
// first move up to the force sensor's zero, in seconds of the board's clock.
constexpr double BackOffSeconds = 60.0;
const QString ExperimentFailed = QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.");
const QString Overload = QStringLiteral("Параметры испытания превысили допустимые пределы. Испытание приостановлено.");

QStringList board(const QStringList &specimen)
{
    return QStringList{"--addresses", "1", "--skempton-b", "0.97", "--travel", "ActLoad0=8", "--creep", "0",
                       "--deform-origin", QString::number(OriginUm), "-v"}
           + specimen;
}

QString lastTabs(const Host &host)
{
    QString tabs;
    for (const auto &line : host.lines) {
        if (line.first.startsWith(QLatin1String("tabs ")))
            tabs = line.first;
    }
    return tabs;
}

// The tab captions last written before the line that starts with `start`.
QString lastTabsBefore(const Host &host, const QString &start)
{
    QString tabs;
    for (const auto &line : host.lines) {
        if (line.first.startsWith(start))
            break;
        if (line.first.startsWith(QLatin1String("tabs ")))
            tabs = line.first;
    }
    return tabs;
}

// The board's clock at the trace line that holds `at` ("[  12.345] board 1: ...").
double boardSeconds(const QString &trace, int at)
{
    const int start = trace.lastIndexOf(QLatin1Char('['), at);
    const int end = trace.indexOf(QLatin1Char(']'), start);
    bool ok = false;
    const double seconds = trace.mid(start + 1, end - start - 1).trimmed().toDouble(&ok);
    return start >= 0 && end > start && ok ? seconds : qQNaN();
}

// The last lines the runner wrote (a failure's message shows about a
// thousand characters), its standard error left unread.
QString lines(const Host &host)
{
    QStringList all;
    for (const auto &line : host.lines)
        all << line.first;
    return all.join(QLatin1Char('\n')).right(900);
}

// The words of a "setup" line: name -> value.
QMap<QString, QString> setUpOf(const QString &line)
{
    QMap<QString, QString> values;
    const QString body = line.mid(line.indexOf(QLatin1Char(' ')) + 1);
    const int title = body.indexOf(QStringLiteral(" title="));
    for (const QString &word : body.left(title).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        values.insert(word.section(QLatin1Char('='), 0, 0), word.section(QLatin1Char('='), 1));
    values.insert(QStringLiteral("title"), title >= 0 ? body.mid(title + 7) : QString());
    return values;
}

} // namespace

class TestDeviatorRerun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_simulator.stop(); }
    void failedBeforeContactRunAgainPrepares();
    void killedInGapPassageShownFailed();
    void rerunInTheSameRunLeavesOutWhatWasDone_data();
    void rerunInTheSameRunLeavesOutWhatWasDone();
    void endOfFailedStageEndsTheTest_data();
    void endOfFailedStageEndsTheTest();
    void killedInGapPassageRerunBacksOffFirst_data();
    void killedInGapPassageRerunBacksOffFirst();
    void overloadAtResumeRerunReadsAndWatches();
    void failedStageResumedKeepsWhatItRan();
    void endOptionsKeptOverAResume_data();
    void endOptionsKeptOverAResume();

private:
    QStringList arguments(const QTemporaryDir &data, const QTemporaryDir &restore) const
    {
        return {QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path(), QStringLiteral("--deviator")};
    }

    // The board, whose platen meets the specimen 10 µm down, refuses the
    // frame's move: the gap passage fails.
    void startRefusingTheMove()
    {
        QVERIFY2(m_simulator.start(board({"--gap", "0.01"}), SimulatorFixture::LinkPlace::DeviceDir),
                 qPrintable(m_simulator.errorString()));
        QVERIFY(m_simulator.refuseCommands(QStringLiteral("ActLoad0"), StepperSpeed));
    }

    // The one data file of the stage in the data folder, the one of
    // `filesBefore`: its header once, then rows that begin at zero deformation.
    static bool checkOneFileOfRows(const QString &folder, const QStringList &filesBefore);

    // A 0.4 mm gap before a specimen of `stiffness` N/µm: the stage's gap
    // passage under way, the program killed while the frame moves.
    void killInGapPassage(double stiffness, const QTemporaryDir &data, const QTemporaryDir &restore)
    {
        QVERIFY2(m_simulator.start(board({"--gap", "0.4", "--stiffness", QString::number(stiffness)}),
                                   SimulatorFixture::LinkPlace::DeviceDir),
                 qPrintable(m_simulator.errorString()));
        QVERIFY(data.isValid() && restore.isValid());
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore));
        QVERIFY2(first.waitFor(QStringLiteral("operation 3 initial 1"), 120000) >= 0, qPrintable(first.output()));
        QVERIFY(QTest::qWaitFor(
            [&] { return m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond != 0.0; }, 15000));
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.arrival(QStringLiteral("finished 3")) < 0, qPrintable(first.output()));
    }

    SimulatorFixture m_simulator;
};

void TestDeviatorRerun::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TestDeviatorRerun::failedBeforeContactRunAgainPrepares()
{
    KORVEN_SHARDED_ROW();
    startRefusingTheMove();
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore));
        QVERIFY2(first.waitFor(QStringLiteral("finished 3"), 120000) >= 0, qPrintable(first.output()));
        QVERIFY2(first.logged(3, QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.")),
                 qPrintable(first.output()));
        QVERIFY2(first.waitFor(QStringLiteral("sample file=3 state=0"), 15000) >= 0, qPrintable(first.output()));
        QVERIFY2(lastTabs(first).contains(QStringLiteral(" - ОШИБКА")), qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    const RestoreState left = RestoreState::read(restore.path());
    QCOMPARE(left.stage, 3);
    QCOMPARE(left.state, 0);
    // It failed in its gap passage, the second initial operation.
    QCOMPARE(left.prepared, 1);
    const QByteArray failedRun = m_simulator.simulatorLog();
    QVERIFY2(!failedRun.contains("SensorNull SensLoad0") && !failedRun.contains("SensorNull SensDeform0"),
             failedRun.right(4000).constData());
    const QStringList filesBefore = DataRows::dataFiles(data.path());
    const qsizetype traceAtKill = failedRun.size();
    QVERIFY(m_simulator.acceptCommands(QStringLiteral("ActLoad0")));

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore) + QStringList{QStringLiteral("--resume"), QStringLiteral("--start-resumed")});
    QVERIFY2(second.waitFor(QStringLiteral("start clicked"), 30000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("started 3"), 15000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("test finished"), 180000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.logged(3, QStringLiteral("Испытание завершено.")), qPrintable(second.output()));

    // The gap passage went down at three times the adjustment speed (1
    // mm/min, 0.3125 µm a step), and both zeros reached the board, the force
    // at contact, before the loading's 2 mm/min.
    const QString after = QString::fromUtf8(m_simulator.simulatorLog().mid(traceAtKill));
    const int passage = after.indexOf(QRegularExpression(QStringLiteral("StepperSpeed ActLoad0: -?160 steps/s")));
    const int forceZero = after.indexOf(QStringLiteral("SensorNull SensLoad0"));
    const int deformZero = after.indexOf(QStringLiteral("SensorNull SensDeform0"));
    const int loading = after.indexOf(QRegularExpression(QStringLiteral("StepperSpeed ActLoad0: -?106.6667 steps/s")));
    QVERIFY2(passage >= 0 && forceZero > passage && deformZero > forceZero, qPrintable(after.right(6000)));
    QVERIFY2(loading < 0 || loading > deformZero, qPrintable(after.right(6000)));

    // The rerun writes into the failed run's file, which held no row, and
    // starts at zero deformation (no reading the board answered before it
    // took the zero shows in it). Its first row is read as the loading
    // starts: at 2 mm/min the frame goes 33 µm a second, so a row read a few
    // tenths of a second late on a busy machine shows some micrometres,
    // where the offset would show 300.
    QVERIFY2(checkOneFileOfRows(data.path(), filesBefore), qPrintable(DataRows::dataFiles(data.path()).join('\n')));
}

void TestDeviatorRerun::rerunInTheSameRunLeavesOutWhatWasDone_data()
{
    QTest::addColumn<QStringList>("specimen");   // the board's options
    QTest::addColumn<QStringList>("options");    // the runner's
    QTest::addColumn<int>("refusedMoves");       // the frame's first move commands the board refuses
    QTest::addColumn<bool>("contact");           // the failed run had passed the gap and taken the zeros
    QTest::addColumn<QString>("deformAdjust");   // the approach's box as the failed end shows it

    // The loading past the frame's 2500 N fails the stage after its whole
    // preparation: the specimen keeps the load, the sensors their zeros.
    // The operator raises the frame's limit and runs the stage again.
    QTest::newRow("failed in its loading, after contact and zeros")
        << QStringList{"--gap", "0.01", "--stiffness", "10"}
        << QStringList{"--max-force", "2500", "--rerun-max-force", "9500"} << 0 << true << QStringLiteral("0");
    // The board refuses the frame's first move command (a refusal is not
    // sent again): the gap passage fails before the platen reaches the
    // specimen, and the rerun's move is taken.
    QTest::newRow("failed in its gap passage, before contact")
        << QStringList{"--gap", "0.01"} << QStringList() << 1 << false << QStringLiteral("1");
}

// "Начать" on the stage that failed in this program run: the rerun leaves
// out what the failed run had done on the specimen (no second gap passage,
// no second zero of the force sensor under the load it left) and does what
// it had not.
void TestDeviatorRerun::rerunInTheSameRunLeavesOutWhatWasDone()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QStringList, specimen);
    QFETCH(QStringList, options);
    QFETCH(int, refusedMoves);
    QFETCH(bool, contact);
    QFETCH(QString, deformAdjust);
    QVERIFY2(m_simulator.start(board(specimen), SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    if (refusedMoves > 0)
        QVERIFY(m_simulator.refuseCommands(QStringLiteral("ActLoad0"), StepperSpeed, refusedMoves));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    Host host(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + options + QStringList{"--rerun-failed"});
    QVERIFY2(host.waitFor(QStringLiteral("finished 3"), 180000) >= 0, qPrintable(host.output()));
    QVERIFY2(host.logged(3, ExperimentFailed), qPrintable(host.output()));
    QVERIFY2(host.waitFor(QStringLiteral("rerun clicked"), 90000) >= 0, qPrintable(lines(host)));
    // The failed end shows what the rerun leaves out fixed, as after a restart.
    QVERIFY2(setUpOf(host.line(QStringLiteral("setup "))).value(QStringLiteral("chkDeformAdjust")) == deformAdjust,
             qPrintable(host.line(QStringLiteral("setup "))));
    QVERIFY2(host.waitFor(QStringLiteral("test finished"), 180000) >= 0, qPrintable(lines(host)));
    QVERIFY2(host.logged(3, QStringLiteral("Испытание завершено.")), qPrintable(lines(host)));
    QVERIFY(TestSupport::killAndWait(host.process));
    const auto count = [&host](const QString &start) {
        return int(std::count_if(host.lines.cbegin(), host.lines.cend(),
                                 [&start](const QPair<QString, qint64> &line) { return line.first.startsWith(start); }));
    };
    // One gap passage and one zero of the force sensor on the specimen: the
    // failed run's after contact, the rerun's before it; the rerun's loading runs.
    QCOMPARE(count(QStringLiteral("operation 3 initial 1")), contact ? 1 : 2);
    QCOMPARE(count(QStringLiteral("operation 3 initial 2")), 1);
    QCOMPARE(count(QStringLiteral("operation 3 main 1")), contact ? 2 : 1);

    // On the board: the gap passage (three times the adjustment speed, 1
    // mm/min, 0.3125 µm a step), the force and the deformation zeros, then
    // the loading's 2 mm/min; after contact all of them before the failed
    // run's loading and none after it, before contact none before the
    // refusal that failed the run.
    const QString trace = QString::fromUtf8(m_simulator.simulatorLog());
    static const QRegularExpression passage(QStringLiteral("StepperSpeed ActLoad0: -?160 steps/s"));
    static const QRegularExpression loading(QStringLiteral("StepperSpeed ActLoad0: -?106.6667 steps/s"));
    const int failedAt = contact ? trace.indexOf(loading) : trace.indexOf(QStringLiteral("refused"));
    QVERIFY2(failedAt > 0, qPrintable(trace.right(6000)));
    const QString before = trace.left(failedAt);
    const QString after = trace.mid(failedAt);
    for (const QString &zero : {QStringLiteral("SensorNull SensLoad0"), QStringLiteral("SensorNull SensDeform0")}) {
        QVERIFY2(before.contains(zero) == contact, qPrintable(before.right(6000)));
        QVERIFY2(after.contains(zero) != contact, qPrintable(after.left(6000)));
    }
    QVERIFY2(before.contains(passage) == contact && after.contains(passage) != contact, qPrintable(trace.right(6000)));
    QVERIFY2(after.count(loading) == (contact ? 2 : 1), qPrintable(after.right(6000)));

    const QStringList files = DataRows::dataFiles(data.path());
    if (!contact) {
        // The failed run wrote no row: the rerun writes into its file, from zero deformation.
        QCOMPARE(files.size(), 1);
        QVERIFY2(checkOneFileOfRows(data.path(), files), qPrintable(files.join('\n')));
        return;
    }
    // The failed run's rows and the rerun's, each in a file of its own, the
    // rerun's times going on from the failed run's.
    QCOMPARE(files.size(), 2);
    QList<QByteArray> runs{TestSupport::readFile(files.at(0)), TestSupport::readFile(files.at(1))};
    const auto firstTime = [](const QByteArray &content) { return DataRows::rowTimes(content).value(0, qQNaN()); };
    if (firstTime(runs.at(1)) < firstTime(runs.at(0)))
        runs.swapItemsAt(0, 1);
    const QList<double> failedRows = DataRows::columnValues(runs.at(0), "VerticalPressure_kPa");
    const QList<double> rerunRows = DataRows::columnValues(runs.at(1), "VerticalPressure_kPa");
    QVERIFY2(!failedRows.isEmpty() && !rerunRows.isEmpty(), (runs.at(0) + runs.at(1)).left(4000).constData());
    // The rerun's force goes on from the load the specimen kept, past the
    // frame's old limit where the failed run stopped, not from a zero taken
    // under it.
    constexpr double AreaMm2 = M_PI * 19.0 * 19.0; // the 38 mm specimen
    QVERIFY2(rerunRows.first() >= failedRows.last() && rerunRows.first() * AreaMm2 / 1000.0 > 0.75 * 2500.0,
             (runs.at(0) + runs.at(1)).left(4000).constData());
}

bool TestDeviatorRerun::checkOneFileOfRows(const QString &folder, const QStringList &filesBefore)
{
    // The folder holds the files it held, the one data file of the stage.
    const QStringList files = DataRows::dataFiles(folder);
    if (files != filesBefore || files.size() != 1)
        return false;
    const QByteArray content = TestSupport::readFile(files.first());
    // The header once, then the rerun's rows.
    if (content.count("VerticalDeform_mm") != 1 || !content.startsWith("Time\t"))
        return false;
    const QList<double> deformations = DataRows::columnValues(content, "VerticalDeform_mm");
    if (deformations.isEmpty() || !(std::abs(deformations.first()) < 0.02)) {
        qWarning().noquote() << "first row at" << deformations.value(0, qQNaN()) << "mm with a transducer offset of"
                             << OriginUm / 1000.0 << "mm:" << content.left(2000);
        return false;
    }
    return true;
}

void TestDeviatorRerun::killedInGapPassageShownFailed()
{
    KORVEN_SHARDED_ROW();
    // A wide gap: the passage's own time is over long before contact, and a
    // stiff specimen: the frame driven on loads it far beyond its 9500 N.
    QTemporaryDir data;
    QTemporaryDir restore;
    killInGapPassage(50.0, data, restore);
    if (QTest::currentTestFailed())
        return;
    const RestoreState killed = RestoreState::read(restore.path());
    QCOMPARE(killed.stage, 3);
    QCOMPARE(killed.state, 1);
    // The board drives on into the specimen.
    QVERIFY2(QTest::qWaitFor([&] { return m_simulator.specimenForce(0) > 11000.0; }, 60000),
             qPrintable(QString::number(m_simulator.specimenForce(0))));

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments(data, restore) + QStringList{QStringLiteral("--resume")});
    QVERIFY2(second.waitFor(QStringLiteral("finished 3"), 30000) >= 0, qPrintable(lines(second)));
    QVERIFY2(second.waitFor(QStringLiteral("offered"), 15000) >= 0, qPrintable(lines(second)));
    QVERIFY2(second.waitFor(QStringLiteral("sample file=3 state=0"), 15000) >= 0, qPrintable(lines(second)));
    QTest::qWait(1500);
    second.take();
    QVERIFY2(second.logged(3, Overload), qPrintable(lines(second)));
    // The load named, with the frame's limit.
    static const QRegularExpression load(QStringLiteral("нагрузка на образце — силовая рама (\\d+) Н \\(не более 9500 Н\\)"));
    bool named = false;
    for (const auto &line : second.lines) {
        const QRegularExpressionMatch match = load.match(line.first);
        named = named || (line.first.startsWith(QLatin1String("log 3: ")) && match.hasMatch()
                          && match.captured(1).toDouble() > 9500.0);
    }
    QVERIFY2(named, qPrintable(lines(second)));
    // Shown failed, "Начать" and "Завершить" offered, nothing started.
    QVERIFY2(lastTabs(second).contains(QStringLiteral(" - ОШИБКА")), qPrintable(lines(second)));
    QVERIFY2(!lastTabs(second).contains(QStringLiteral("ИДЁТ")), qPrintable(lines(second)));
    QVERIFY2(second.line(QStringLiteral("offered")) == QStringLiteral("offered start=1 stop=1"),
             qPrintable(lines(second)));
    QVERIFY2(second.arrival(QStringLiteral("started")) < 0, qPrintable(lines(second)));
    const RestoreState failed = RestoreState::read(restore.path());
    QCOMPARE(failed.name, killed.name);
    // Run again, its preparation goes through its gap passage and zeros.
    QVERIFY2(failed.prepared >= 0 && failed.prepared <= 1, qPrintable(QString::number(failed.prepared)));
    // Said once in the whole program's log.
    QVERIFY(TestSupport::killAndWait(second.process));
    const QString programLog = QString::fromUtf8(second.process.readAllStandardError());
    QCOMPARE(programLog.count(Overload), 1);
}

void TestDeviatorRerun::endOfFailedStageEndsTheTest_data()
{
    QTest::addColumn<bool>("restored");
    QTest::newRow("failed in this run") << false;
    QTest::newRow("failed before a restart") << true;
}

void TestDeviatorRerun::endOfFailedStageEndsTheTest()
{
    KORVEN_SHARDED_ROW();
    QFETCH(bool, restored);
    startRefusingTheMove();
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList end{QStringLiteral("--end-failed")};
    std::unique_ptr<Host> host(new Host(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                                        arguments(data, restore) + (restored ? QStringList() : end)));
    QVERIFY2(host->waitFor(QStringLiteral("finished 3"), 120000) >= 0, qPrintable(host->output()));
    QVERIFY2(host->logged(3, ExperimentFailed), qPrintable(host->output()));
    // The failure's own stop of the frame.
    QVERIFY2(QTest::qWaitFor([&] { return m_simulator.simulatorLog().contains("StepperStop ActLoad0"); }, 15000),
             m_simulator.simulatorLog().right(4000).constData());
    qsizetype traceAtFailure = 0;
    if (restored) {
        QVERIFY2(host->waitFor(QStringLiteral("sample file=3 state=0"), 15000) >= 0, qPrintable(host->output()));
        host->process.kill();
        QVERIFY(host->process.waitForFinished(15000));
        QCOMPARE(RestoreState::read(restore.path()).state, 0);
        traceAtFailure = m_simulator.simulatorLog().size();
        host.reset(new Host(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                            arguments(data, restore) + QStringList{QStringLiteral("--resume")} + end));
        // Offered as before the restart: run again, or end.
        QVERIFY2(host->waitFor(QStringLiteral("offered"), 30000) >= 0, qPrintable(lines(*host)));
        QCOMPARE(host->line(QStringLiteral("offered")), QStringLiteral("offered start=1 stop=1"));
    } else {
        traceAtFailure = m_simulator.simulatorLog().size();
    }
    QVERIFY2(host->waitFor(QStringLiteral("end clicked"), 90000) >= 0, qPrintable(lines(*host)));
    QVERIFY2(host->waitFor(QStringLiteral("test finished"), 30000) >= 0, qPrintable(lines(*host)));
    QVERIFY2(host->waitFor(QStringLiteral("left 0"), 15000) >= 0, qPrintable(lines(*host)));
    if (restored)
        QVERIFY2(host->line(QStringLiteral("unfinished")) == QStringLiteral("unfinished 0"), qPrintable(lines(*host)));
    QVERIFY2(host->logged(3, QStringLiteral("Испытание завершено.")), qPrintable(lines(*host)));
    QVERIFY2(lastTabs(*host).contains(QStringLiteral("Девиаторное нагружение - ЗАВЕРШЕНО")), qPrintable(lines(*host)));
    QVERIFY2(!lastTabs(*host).contains(QStringLiteral("ОШИБКА")), qPrintable(lines(*host)));
    host->process.kill();
    QVERIFY(host->process.waitForFinished(15000));
    // Nothing moved or zeroed after the failure (a resume's scan halts the
    // drives, at rate 0).
    const QString after = QString::fromUtf8(m_simulator.simulatorLog().mid(traceAtFailure));
    static const QRegularExpression moved(
        QStringLiteral("StepperSpeed \\w+: -?[0-9.]*[1-9]|SensorNull|ControllerSet|StepperStop|StepperPosition"));
    QVERIFY2(!after.contains(moved), qPrintable(after.right(6000)));
}

void TestDeviatorRerun::killedInGapPassageRerunBacksOffFirst_data()
{
    QTest::addColumn<double>("stiffness");   // the specimen's, N/µm
    QTest::addColumn<double>("drivenTo");    // the board's force the drive reaches at least, N
    QTest::addColumn<bool>("overloaded");    // above the frame's 9500 N when the resume halts it
    QTest::addColumn<QString>("reason");     // the failure's log line, the load read its first number
    QTest::addColumn<bool>("ends");          // the operator clicks "Завершить", not "Начать"
    QTest::addColumn<bool>("finishes");      // the test is awaited to its end, not to the zero

    // Halted below the frame's limit: the resume's overload check lets it
    // by, and the preparation still to zero the loaded sensor stops it.
    QTest::newRow("halted below the frame's limit")
        << 5.0 << 600.0 << false
        << QStringLiteral("^log 3: .*Подготовка этапа была прервана до обнуления датчика силы.*силовая рама "
                          "показывает (\\d+) Н")
        << false << true;
    // Halted above it: the resume's overload check stops it, the load named.
    QTest::newRow("stopped by the overload check, then ended")
        << 50.0 << 11000.0 << true
        << QStringLiteral("^log 3: .*нагрузка на образце — силовая рама (\\d+) Н \\(не более 9500 Н\\)")
        << true << true;
    // The same, and run again: over a millimetre of travel backed off, up to
    // the zero.
    QTest::newRow("stopped by the overload check, then run again")
        << 10.0 << 11000.0 << true
        << QStringLiteral("^log 3: .*нагрузка на образце — силовая рама (\\d+) Н \\(не более 9500 Н\\)")
        << false << false;
}

// The resumed stage, still to zero its force sensor, comes back failed with
// the load named before anything moves, and offers what a failed stage
// offers; the operator's "Начать" then backs the frame off the specimen
// without a move down, and the zero is taken at the contact force;
// "Завершить" ends the test there, the specimen left as it is.
void TestDeviatorRerun::killedInGapPassageRerunBacksOffFirst()
{
    KORVEN_SHARDED_ROW();
    QFETCH(double, stiffness);
    QFETCH(double, drivenTo);
    QFETCH(bool, overloaded);
    QFETCH(QString, reason);
    QFETCH(bool, ends);
    QFETCH(bool, finishes);
    QTemporaryDir data;
    QTemporaryDir restore;
    killInGapPassage(stiffness, data, restore);
    if (QTest::currentTestFailed())
        return;
    // The board drives on into the specimen until the next program halts it.
    QVERIFY2(QTest::qWaitFor([&] { return m_simulator.specimenForce(0) > drivenTo; }, 60000),
             qPrintable(QString::number(m_simulator.specimenForce(0))));
    const qsizetype traceAtKill = m_simulator.simulatorLog().size();

    const QString click = ends ? QStringLiteral("end clicked") : QStringLiteral("start clicked");
    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore)
                    + QStringList{QStringLiteral("--resume"),
                                  ends ? QStringLiteral("--end-failed") : QStringLiteral("--start-resumed")});
    QVERIFY2(second.waitFor(QStringLiteral("finished 3"), 30000) >= 0, qPrintable(lines(second)));
    QVERIFY2(second.waitFor(click, 15000) >= 0, qPrintable(lines(second)));
    const double halted = m_simulator.specimenForce(0);
    QVERIFY2(halted > drivenTo && (halted > 9500.0) == overloaded, qPrintable(QString::number(halted)));
    // Failed at the resume, shown so, before the operator's click; both
    // "Начать" and "Завершить" offered.
    QVERIFY2(second.place(QStringLiteral("finished 3")) < second.place(click), qPrintable(lines(second)));
    QVERIFY2(lastTabsBefore(second, click).contains(QStringLiteral("Девиаторное нагружение - ОШИБКА")),
             qPrintable(lines(second)));
    QCOMPARE(second.line(QStringLiteral("offered")), QStringLiteral("offered start=1 stop=1"));
    if (finishes) {
        QVERIFY2(second.waitFor(QStringLiteral("test finished"), 400000) >= 0, qPrintable(lines(second)));
    } else {
        QVERIFY2(QTest::qWaitFor(
                     [&] { return m_simulator.simulatorLog().mid(traceAtKill).contains("SensorNull SensLoad0"); },
                     120000),
                 m_simulator.simulatorLog().right(6000).constData());
        second.take();
    }
    const QRegularExpression named(reason);
    bool told = false;
    for (const auto &line : second.lines) {
        const QRegularExpressionMatch match = named.match(line.first);
        told = told || (match.hasMatch() && match.captured(1).toDouble() > drivenTo);
    }
    QVERIFY2(told, qPrintable(lines(second)));
    if (finishes)
        QVERIFY2(second.logged(3, QStringLiteral("Испытание завершено.")), qPrintable(lines(second)));
    const QString after = QString::fromUtf8(m_simulator.simulatorLog().mid(traceAtKill));
    if (ends) {
        QVERIFY2(lastTabs(second).contains(QStringLiteral("Девиаторное нагружение - ЗАВЕРШЕНО")),
                 qPrintable(lines(second)));
        QVERIFY2(second.waitFor(QStringLiteral("left 0"), 15000) >= 0, qPrintable(lines(second)));
        // Nothing moved or zeroed after the scan's halt (at rate 0): the
        // specimen keeps its load.
        static const QRegularExpression moved(
            QStringLiteral("StepperSpeed \\w+: -?[0-9.]*[1-9]|SensorNull|ControllerSet|StepperPosition"));
        QVERIFY2(!after.contains(moved), qPrintable(after.right(6000)));
        QVERIFY2(m_simulator.specimenForce(0) > drivenTo, qPrintable(QString::number(m_simulator.specimenForce(0))));
        return;
    }

    // After the scan's halt the frame never went down before the zero: its
    // first move is the back-off, and the zero was taken at the contact force.
    static const QRegularExpression move(QStringLiteral("StepperSpeed ActLoad0: (-?[0-9.]+) steps/s"));
    const int forceZero = after.indexOf(QStringLiteral("SensorNull SensLoad0"));
    QVERIFY2(forceZero > 0, qPrintable(after.right(6000)));
    QList<double> rates;
    for (auto it = move.globalMatch(after.left(forceZero)); it.hasNext();)
        rates << it.next().captured(1).toDouble();
    QVERIFY2(!rates.isEmpty() && rates.first() == 0.0, qPrintable(after.left(forceZero).right(6000)));
    rates.removeFirst();
    QVERIFY2(!rates.isEmpty() && rates.first() < 0.0, qPrintable(after.left(forceZero).right(6000)));
    for (double rate : qAsConst(rates))
        QVERIFY2(rate <= 0.0, qPrintable(after.left(forceZero).right(6000)));
    static const QRegularExpression zero(QStringLiteral("SensorNull SensLoad0: zero=(-?[0-9.]+)"));
    for (auto it = zero.globalMatch(after); it.hasNext();) {
        const double zeroN = it.next().captured(1).toDouble();
        // At the contact force: the platen still on the specimen. The zero
        // goes first in the message, which is cut short.
        QVERIFY2(zeroN > 0.0 && zeroN <= 10.0,
                 qPrintable(QStringLiteral("zero at %1 N, the trace's tail: ").arg(zeroN) + after.right(6000)));
    }
    // The back-off's time, from its first move up to the zero.
    const int firstUp = after.indexOf(QRegularExpression(QStringLiteral("StepperSpeed ActLoad0: -[0-9.]+ steps/s")));
    const double backOff = boardSeconds(after, forceZero) - boardSeconds(after, firstUp);
    qInfo().noquote() << QStringLiteral("backed off from %1 N in %2 s of the board's clock, %3 speed commands")
                             .arg(halted)
                             .arg(backOff)
                             .arg(rates.size());
    QVERIFY2(backOff > 0.0 && backOff <= BackOffSeconds, qPrintable(after.left(forceZero).right(6000)));
}

void TestDeviatorRerun::failedStageResumedKeepsWhatItRan()
{
    KORVEN_SHARDED_ROW();
    // The loading past the frame's 2500 N fails the stage after its whole
    // preparation, the frame's adjustment ticked.
    QVERIFY2(m_simulator.start(board({"--gap", "0.01", "--stiffness", "10"}), SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    QString sameRun;
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                   arguments(data, restore) + QStringList{"--adjust", "--max-force", "2500"});
        QVERIFY2(first.waitFor(QStringLiteral("finished 3"), 180000) >= 0, qPrintable(lines(first)));
        QVERIFY2(first.waitFor(QStringLiteral("setup "), 15000) >= 0, qPrintable(lines(first)));
        QVERIFY2(first.waitFor(QStringLiteral("sample file=3 state=0"), 15000) >= 0, qPrintable(lines(first)));
        QVERIFY2(first.arrival(QStringLiteral("operation 3 main")) >= 0, qPrintable(lines(first)));
        sameRun = first.line(QStringLiteral("setup "));
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    const RestoreState left = RestoreState::read(restore.path());
    QCOMPARE(left.stage, 3);
    QCOMPARE(left.state, 0);
    // The whole preparation was gone through.
    QCOMPARE(left.prepared, 8);

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore) + QStringList{QStringLiteral("--resume"), QStringLiteral("--start-resumed")});
    QVERIFY2(second.waitFor(QStringLiteral("setup "), 30000) >= 0, qPrintable(lines(second)));
    QVERIFY2(second.waitFor(QStringLiteral("start clicked"), 15000) >= 0, qPrintable(lines(second)));
    // Shown failed before the click, "Начать" and "Завершить" offered.
    QVERIFY2(lastTabsBefore(second, QStringLiteral("start clicked")).contains(QStringLiteral("Девиаторное нагружение - ОШИБКА")),
             qPrintable(lines(second)));
    QCOMPARE(second.line(QStringLiteral("offered")), QStringLiteral("offered start=1 stop=1"));
    const QMap<QString, QString> before = setUpOf(sameRun);
    const QMap<QString, QString> resumed = setUpOf(second.line(QStringLiteral("setup ")));
    // As the failed end left it in the program run that ran it: the test's
    // composition and the template row fixed, the programme open, the row
    // ready; what the specimen has been through is fixed too, in that run
    // as after the restart, for the rerun leaves it out.
    for (const QString &name : {"cmbExperimentMode", "cmbExperimentType", "chkSaturation", "chkTriaxialShear",
                                "btnOpenTemplate"}) {
        QVERIFY2(before.value(name) == QLatin1String("0"), qPrintable(sameRun));
        QVERIFY2(resumed.value(name) == QLatin1String("0"), qPrintable(second.line(QStringLiteral("setup "))));
    }
    for (const QString &name : {"cmbShearType", "chkPressureReset", "chkParkLoad"}) {
        QVERIFY2(before.value(name) == QLatin1String("1"), qPrintable(sameRun));
        QVERIFY2(resumed.value(name) == QLatin1String("1"), qPrintable(second.line(QStringLiteral("setup "))));
    }
    for (const QString &name : {"chkAdjust", "chkDeformAdjust"}) {
        QVERIFY2(before.value(name) == QLatin1String("0"), qPrintable(sameRun));
        QVERIFY2(resumed.value(name) == QLatin1String("0"), qPrintable(second.line(QStringLiteral("setup "))));
    }
    QCOMPARE(before.value("title"), QStringLiteral("Управление испытанием"));
    QCOMPARE(resumed.value("title"), QStringLiteral("Управление испытанием"));

    // "Начать" runs the stage again: its loading, without the adjustment,
    // the gap passage or the zeros the specimen has been through.
    QVERIFY2(second.waitFor(QStringLiteral("started 3"), 15000) >= 0, qPrintable(lines(second)));
    QVERIFY2(second.waitFor(QStringLiteral("operation 3 main 1"), 60000) >= 0, qPrintable(lines(second)));
    for (const QString &preparation : {"operation 3 initial 0", "operation 3 initial 1", "operation 3 initial 2"})
        QVERIFY2(second.arrival(preparation) < 0, qPrintable(lines(second)));
    QVERIFY(TestSupport::killAndWait(second.process));
}

// Stopped by the overload check at the resume, and run again by "Начать": the
// rerun reads the force as the first run did. The back-off ends at the
// contact force and the zero follows within seconds; the deviator loading's
// rows carry the force and the deformation it reads, and the panel shows
// them; the loading taken past the frame's limit is stopped by the overload
// watch at its second reading past it, and the stage is shown failed again.
void TestDeviatorRerun::overloadAtResumeRerunReadsAndWatches()
{
    KORVEN_SHARDED_ROW();
    // The frame's limit, which the loading to 0.3 mm of a 10 N/µm specimen passes.
    constexpr double MaxForceN = 2500.0;
    constexpr double AreaMm2 = M_PI * 19.0 * 19.0; // the 38 mm specimen
    // The longest time from the back-off's stop to the force sensor's zero,
    // in seconds of the board's clock.
    constexpr double ZeroAfterStopSeconds = 5.0;
    QTemporaryDir data;
    QTemporaryDir restore;
    killInGapPassage(10.0, data, restore);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(QTest::qWaitFor([&] { return m_simulator.specimenForce(0) > 2.0 * MaxForceN; }, 60000),
             qPrintable(QString::number(m_simulator.specimenForce(0))));
    const qsizetype traceAtKill = m_simulator.simulatorLog().size();
    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments(data, restore)
                    + QStringList{QStringLiteral("--resume"), QStringLiteral("--start-resumed"),
                                  QStringLiteral("--max-force"), QString::number(MaxForceN),
                                  QStringLiteral("--readouts")});
    QVERIFY2(second.waitFor(QStringLiteral("finished 3"), 30000) >= 0, qPrintable(lines(second)));
    QVERIFY2(second.waitFor(QStringLiteral("start clicked"), 15000) >= 0, qPrintable(lines(second)));
    QVERIFY2(second.logged(3, Overload), qPrintable(lines(second)));
    // The stage ends a second time, on the loading's overload.
    const auto ends = [&] {
        second.take();
        QStringList shown;
        for (const auto &line : second.lines) {
            if (line.first.startsWith(QLatin1String("finished 3")))
                shown << QString();
            else if (!shown.isEmpty() && shown.last().isEmpty() && line.first.startsWith(QLatin1String("shown ")))
                shown.last() = line.first;
        }
        return shown;
    };
    const bool endedAgain = QTest::qWaitFor([&] { return ends().size() >= 2 && !ends().last().isEmpty(); }, 150000);
    if (!endedAgain) {
        for (const auto &line : second.lines)
            qInfo().noquote() << line.first;
    }
    QVERIFY(endedAgain);
    // Shown failed again.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     second.take();
                     return lastTabs(second).contains(QStringLiteral("Девиаторное нагружение - ОШИБКА"));
                 },
                 15000),
             qPrintable(lastTabs(second)));
    // The watch stops the loading at a reading past the limit, a reading or
    // two after the loading's own check has (read after the zero: the
    // back-off's readings fell from far above it).
    static const QRegularExpression watched(QStringLiteral("Start stop loadFrame0, overload, curForce = ([0-9.]+)"));
    QString programLog;
    QStringList stops;
    const auto stoppedByTheWatch = [&] {
        programLog += QString::fromUtf8(second.process.readAllStandardError());
        const int zeroed = programLog.indexOf(QStringLiteral("Sensor::setZero"));
        stops.clear();
        bool near = false;
        for (auto it = watched.globalMatch(programLog, std::max(zeroed, 0)); zeroed >= 0 && it.hasNext();) {
            stops << it.next().captured(1);
            near = near || (stops.last().toDouble() > MaxForceN && stops.last().toDouble() < 1.1 * MaxForceN);
        }
        // Its first stop of this overload, which it reports.
        return near && programLog.indexOf(QStringLiteral("the unit is stopped"), zeroed) > zeroed;
    };
    QVERIFY2(QTest::qWaitFor(stoppedByTheWatch, 15000),
             qPrintable(QStringLiteral("the watch's stops at %1 N").arg(stops.join(QLatin1Char(' ')))));
    QTest::qWait(1000);
    const QString after = QString::fromUtf8(m_simulator.simulatorLog().mid(traceAtKill));
    const double left = m_simulator.specimenForce(0);
    QVERIFY(TestSupport::killAndWait(second.process));

    // The zero follows the back-off's stop within seconds, at the contact force.
    const int forceZero = after.indexOf(QStringLiteral("SensorNull SensLoad0"));
    QVERIFY2(forceZero > 0, qPrintable(after.right(6000)));
    const int stopBefore = after.lastIndexOf(QStringLiteral("StepperStop ActLoad0"), forceZero);
    QVERIFY2(stopBefore > 0, qPrintable(after.left(forceZero).right(6000)));
    const double zeroAfter = boardSeconds(after, forceZero) - boardSeconds(after, stopBefore);
    QVERIFY2(zeroAfter >= 0.0 && zeroAfter <= ZeroAfterStopSeconds, qPrintable(QString::number(zeroAfter)));

    // The loading's rows carry what the force sensor read as the frame went
    // down: the stress up to near the limit, the deformation growing.
    const QStringList files = DataRows::dataFiles(data.path());
    QCOMPARE(files.size(), 1);
    const QByteArray content = TestSupport::readFile(files.first());
    const QList<double> stresses = DataRows::columnValues(content, "VerticalPressure_kPa");
    const QList<double> deformations = DataRows::columnValues(content, "VerticalDeform_mm");
    QVERIFY2(stresses.size() >= 5 && deformations.size() == stresses.size(), content.right(3000).constData());
    const double highestKpa = *std::max_element(stresses.cbegin(), stresses.cend());
    QVERIFY2(highestKpa * AreaMm2 / 1000.0 > 0.75 * MaxForceN, content.right(3000).constData());
    QVERIFY2(deformations.last() > 0.1, content.right(3000).constData());
    // The panel showed the deformation read at the second end.
    static const QRegularExpression deform(QStringLiteral("deform=(-?[0-9.]+)"));
    const double shownMm = deform.match(ends().last()).captured(1).toDouble();
    QVERIFY2(shownMm > 0.1, qPrintable(ends().last()));

    // The board took the stop, and its load stayed near the limit.
    const int stopAfterZero = after.indexOf(QStringLiteral("StepperStop ActLoad0"), forceZero);
    QVERIFY2(stopAfterZero > forceZero, qPrintable(after.mid(forceZero).right(6000)));
    QVERIFY2(left > MaxForceN && left < 1.1 * MaxForceN, qPrintable(QString::number(left)));
}

// The operator ticks the stage's end options on the panel before the start
// ("Перевести нагрузочную траверсу в исходное положение", "Сбросить
// всестороннее и поровое давление"); the program is killed in the stage's
// gap passage or in its loading and resumed as the lab's program resumes
// it: the stage shows the end options as the operator left them, when the
// record is handed over and at its automatic start.
void TestDeviatorRerun::endOptionsKeptOverAResume_data()
{
    QTest::addColumn<QString>("killedIn"); // the sample line the kill waits for
    QTest::addColumn<bool>("chain");       // the whole test (saturation, consolidation, deviator), not the stage alone
    QTest::newRow("killed in its gap passage") << QStringLiteral("sample file=3 state=1") << false;
    QTest::newRow("killed in its loading") << QStringLiteral("sample file=3 state=2") << false;
    QTest::newRow("whole test, killed in the deviator loading") << QStringLiteral("sample file=3 state=2") << true;
}

void TestDeviatorRerun::endOptionsKeptOverAResume()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QString, killedIn);
    QFETCH(bool, chain);
    QVERIFY2(m_simulator.start(board({"--gap", "0.4", "--stiffness", "50"}), SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    QStringList test = arguments(data, restore);
    if (chain)
        test.removeAll(QStringLiteral("--deviator"));
    test << QStringLiteral("--target") << QStringLiteral("2");
    const QString ticked = QStringLiteral("ends park=1 reset=1");
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), test + QStringList{QStringLiteral("--ends-ticked")});
        QVERIFY2(first.waitFor(QStringLiteral("ends "), 60000) >= 0, qPrintable(lines(first)));
        QCOMPARE(first.line(QStringLiteral("ends ")), ticked);
        QVERIFY2(first.waitFor(killedIn, 600000) >= 0, qPrintable(lines(first)));
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.arrival(QStringLiteral("finished 3")) < 0, qPrintable(lines(first)));
    }
    const RestoreState left = RestoreState::read(restore.path());
    QCOMPARE(left.stage, 3);
    QCOMPARE(QStringLiteral("sample file=3 state=%1").arg(left.state), killedIn);

    Host second(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), test + QStringList{QStringLiteral("--resume")});
    QVERIFY2(second.waitFor(QStringLiteral("auto start"), 60000) >= 0, qPrintable(lines(second)));
    // The line of the record handed over, and the one of the automatic start.
    const auto shown = [&second] {
        second.take();
        QStringList ends;
        for (const auto &line : second.lines) {
            if (line.first.startsWith(QStringLiteral("ends ")))
                ends << line.first;
        }
        return ends;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown().size() >= 2, 5000);
    QCOMPARE(shown(), QStringList({ticked, ticked}));
    QVERIFY(TestSupport::killAndWait(second.process));
}

QTEST_GUILESS_MAIN(TestDeviatorRerun)
#include "tst_deviatorrerun.moc"
