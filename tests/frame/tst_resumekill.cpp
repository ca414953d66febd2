// A compression test set up and started in the program's main window on the
// simulated board, the program killed (SIGKILL) while the test runs, and the
// program started again: with its restore option, or with the operator's
// click on the instrument's tile and "OK" to the question, read for longer
// than the wait for the drives' positions. The test goes on by itself in one
// tab, with the specimens it had (no specimen page), its data files keep
// their rows and gain new ones, its restore files stay while it runs, and
// "Завершить" ends it. Single-frame instruments (models 0 and 4) with the
// double compression tests and the relaxation method, and the double load
// frame (model 5) with both frames running.
//
// On the double load frame a frame whose test a failed operation cut short
// (the board refused the release of its regulator that its parking began
// with) waits for the operator after a restart as it did before: "Начать"
// and "Завершить" offered, nothing started by itself, its log saying why,
// while the other frame goes on by itself. "Завершить" ends its test there,
// with nothing more sent to its frame; "Начать" runs it again from its first
// step, whose force zero refuses the start under the load the refused release
// left (no file, nothing zeroed). The box of the failure names the
// instrument and the frame.
//
// A frame resumed after a kill whose run then fails (the release refused
// again) and is run again by "Начать" runs again as a fresh run's run again
// does: into a data file of its own beside the resumed run's file, which
// keeps the rows it had at the failure, the test's time going on. Killed
// once more and resumed, the run again goes on in its own file, and the
// frame's time plots read both files back: the failed run's rows, with a gap
// at its outage, a gap, and the run again's rows with a gap at theirs, each
// point at the time its file's row has.
//
// Answered "Отмена" instead, the test is not resumed and its regulator goes
// on holding its step on the specimen: a notice that does not wait says so
// as a test's end does ("Образец остался под нагрузкой: силовая рама
// удерживает … Н"), with the force the board's frame puts on the specimen.

#include "../views/DataRows.h"
#include "ExperimentManager.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using DataRows::dataFiles;
using DataRows::rowTimes;
using DataRows::timeRunningBack;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3", "-v"};
// ControllerCommand::ControllerLock, which locks and releases a regulator.
constexpr int ControllerLock = 0x31;
// Longer than the main window's wait for the drives' positions (10 s).
const int QuestionReadMs = 12000;
// The longest a step of the program's runs is waited for: a window starting,
// a frame's rows coming in, the test ending. Two programs on a loaded machine
// take several times their quiet time; each wait ends at its event.
const int StepWaitMs = 120000;

// One run of the program (labwindow_runner), offscreen, and its lines.
class Program
{
public:
    Program(const QString &folder, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(KORVEN_LABWINDOW_RUNNER), QStringList{folder} + arguments);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QStringList lines()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool said(const QString &line) { return lines().contains(line); }
    int count(const QString &start)
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }
    // The last line that begins so, empty if none did.
    QString last(const QString &start)
    {
        const QStringList all = lines();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->startsWith(start))
                return *it;
        }
        return QString();
    }
    int mostTabs()
    {
        int most = 0;
        for (const QString &line : lines()) {
            if (line.startsWith(QLatin1String("tabs ")))
                most = std::max(most, line.mid(5).toInt());
        }
        return most;
    }
    QString output()
    {
        return lines().join(QLatin1Char('\n')) + QLatin1Char('\n')
               + QString::fromUtf8(m_process.readAllStandardError().right(3000));
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The data file's time column holds 0.001 min; a point's time is counted to
// the second.
constexpr double TimeTolerance = 0.0006;

// One sample of a curve of the time plots the runner wrote ("plot P.C X Y",
// "plot P.C gap"), by curve; NaN coordinates for a gap.
QMap<QString, QVector<QPointF>> plottedCurves(const QStringList &lines)
{
    QMap<QString, QVector<QPointF>> curves;
    static const QRegularExpression point(QStringLiteral("^plot (\\S+) (\\S+) (\\S+)$"));
    static const QRegularExpression gap(QStringLiteral("^plot (\\S+) gap$"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch p = point.match(line);
        if (p.hasMatch()) {
            curves[p.captured(1)].append({p.captured(2).toDouble(), p.captured(3).toDouble()});
            continue;
        }
        const QRegularExpressionMatch g = gap.match(line);
        if (g.hasMatch())
            curves[g.captured(1)].append({qQNaN(), qQNaN()});
    }
    return curves;
}

bool isRowTime(const QList<double> &times, double x)
{
    return std::any_of(times.cbegin(), times.cend(), [x](double t) { return std::abs(t - x) <= TimeTolerance; });
}

// The data files below the folder with at least `rows` whole rows.
QStringList filesWithRows(const QString &folder, int rows)
{
    QStringList files;
    for (const QString &file : dataFiles(folder)) {
        if (rowTimes(TestSupport::readFile(file)).size() >= rows)
            files << file;
    }
    return files;
}

} // namespace

class TestResumeKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void killedAndResumedOnce_data();
    void killedAndResumedOnce();
    void resumeCancelledSaysTheLoadLeft();
    void failedFrameWaitsAfterRestart_data();
    void failedFrameWaitsAfterRestart();
    void resumedFrameFailsAndRunsAgain();
    void endedTestIsNotCountedAsUnfinished();

private:
    // The settings the run command makes in `folder` for the simulated
    // board, an instrument of `model` in the compression chamber
    // (`options` first: "--relaxation").
    bool makeSettings(const QTemporaryDir &folder, int model, const QStringList &options = {}) const;

    SimulatorFixture m_simulator;
};

bool TestResumeKill::makeSettings(const QTemporaryDir &folder, int model, const QStringList &options) const
{
    const QString port = QFileInfo(m_simulator.portName()).fileName();
    const QString board = QStringLiteral("%1=1:model=%2:chamber=2").arg(port).arg(model);
    return QProcess::execute(QStringLiteral(KORVEN_SIMSETTINGS), options + QStringList{folder.path(), board}) == 0;
}

void TestResumeKill::initTestCase()
{
    SKIP_WITHOUT_SIMULATOR();
    if (!QFileInfo(QStringLiteral("/dev")).isWritable())
        QSKIP("/dev is not writable: the virtual port cannot be linked as /dev/ttyUSB9N");
}

// Each case on a board just switched on: what a case leaves on its
// specimen (a load a test held at its end) is not the next case's to zero under.
void TestResumeKill::init()
{
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestResumeKill::killedAndResumedOnce_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("test");
    QTest::addColumn<QString>("resumedBy");
    QTest::addColumn<int>("frames");
    QTest::newRow("thawed, model 4, restore option") << 4 << "thawed" << "--restore" << 1;
    QTest::newRow("thawed, model 4, tile") << 4 << "thawed" << "--click" << 1;
    QTest::newRow("frozen, model 0, restore option") << 0 << "frozen" << "--restore" << 1;
    QTest::newRow("frozen, model 0, tile") << 0 << "frozen" << "--click" << 1;
    QTest::newRow("relaxation, model 4, restore option") << 4 << "relaxation" << "--restore" << 1;
    QTest::newRow("relaxation, model 4, tile") << 4 << "relaxation" << "--click" << 1;
    QTest::newRow("thawed, double frame, restore option") << 5 << "thawed" << "--restore" << 2;
    QTest::newRow("thawed, double frame, tile") << 5 << "thawed" << "--click" << 2;
}

void TestResumeKill::killedAndResumedOnce()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, model);
    QFETCH(QString, test);
    QFETCH(QString, resumedBy);
    QFETCH(int, frames);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(makeSettings(folder, model, {QStringLiteral("--relaxation")}));
    const QString restoreFolder = folder.filePath(QStringLiteral("restore"));
    const QString dataFolder = folder.filePath(QStringLiteral("data"));

    // A new test, killed once each frame has written a few rows.
    QStringList restoreFiles;
    QStringList files;
    QList<QByteArray> before;
    {
        Program first(folder.path(), {test});
        QTRY_VERIFY2_WITH_TIMEOUT(first.said(QStringLiteral("running 1")), qPrintable(first.output()), StepWaitMs);
        if (frames == 2)
            QTRY_VERIFY2_WITH_TIMEOUT(first.said(QStringLiteral("running 2")), qPrintable(first.output()), StepWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(filesWithRows(dataFolder, 3).size(), frames, StepWaitMs);
        files = filesWithRows(dataFolder, 3);
        QVERIFY(TestSupport::killAndWait(first.process()));
        restoreFiles = QDir(restoreFolder).entryList(QDir::Files, QDir::Name);
        QVERIFY2(restoreFiles.size() >= 2, qPrintable(restoreFiles.join(' ')));
        for (const QString &file : files) {
            const QByteArray content = TestSupport::readFile(file);
            before << content.left(content.lastIndexOf('\n') + 1);
        }
    }

    // The program again: the test goes on by itself, once, in one tab.
    Program second(folder.path(), {test, resumedBy, QStringLiteral("--answer-after-ms"),
                                   QString::number(QuestionReadMs)});
    QTRY_VERIFY2_WITH_TIMEOUT(second.said(QStringLiteral("started 1")), qPrintable(second.output()), StepWaitMs);
    if (frames == 2)
        QTRY_VERIFY2_WITH_TIMEOUT(second.said(QStringLiteral("started 2")), qPrintable(second.output()), StepWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(second.count(QStringLiteral("log: Испытание начато")) > 0, qPrintable(second.output()),
                              StepWaitMs);
    // Each frame goes on in its own data file after the rows it had.
    for (int i = 0; i < files.size(); ++i) {
        QTRY_VERIFY2_WITH_TIMEOUT(rowTimes(TestSupport::readFile(files.at(i))).size()
                                      > rowTimes(before.at(i)).size() + 2,
                                  qPrintable(files.at(i)), StepWaitMs);
        const QByteArray after = TestSupport::readFile(files.at(i));
        QVERIFY2(after.startsWith(before.at(i)), qPrintable(files.at(i)));
        QCOMPARE(timeRunningBack(rowTimes(after)), QString());
    }
    QCOMPARE(filesWithRows(dataFolder, 3), files);
    // Past the longest the question could have been asked again.
    QTest::qWait(resumedBy == QLatin1String("--click") ? 2000 : 0);
    QVERIFY2(!second.said(QStringLiteral("editor")), qPrintable(second.output()));
    QCOMPARE(second.count(QStringLiteral("box На приборе найден незавершённый эксперимент")),
             resumedBy == QLatin1String("--click") ? 1 : 0);
    QCOMPARE(second.mostTabs(), 2);
    QVERIFY2(second.said(QStringLiteral("tabs 2")), qPrintable(second.output()));
    // The resumed test's restore files are where they were.
    const QStringList kept = QDir(restoreFolder).entryList(QDir::Files, QDir::Name);
    for (const QString &file : restoreFiles)
        QVERIFY2(kept.contains(file), qPrintable(file + QStringLiteral(" gone; left: ") + kept.join(' ')));

    // "Завершить" ends it.
    second.process().write("stop\n");
    QTRY_VERIFY2_WITH_TIMEOUT(second.said(QStringLiteral("finished")), qPrintable(second.output()), StepWaitMs);
}

void TestResumeKill::resumeCancelledSaysTheLoadLeft()
{
    KORVEN_SHARDED_ROW();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(makeSettings(folder, 4, {QStringLiteral("--relaxation")}));
    const QString dataFolder = folder.filePath(QStringLiteral("data"));
    {
        Program first(folder.path(), {QStringLiteral("thawed")});
        QTRY_VERIFY2_WITH_TIMEOUT(first.said(QStringLiteral("running 1")), qPrintable(first.output()), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(filesWithRows(dataFolder, 3).size(), 1, 30000);
        QVERIFY(TestSupport::killAndWait(first.process()));
    }
    // The regulator holds the 25 kPa step (about 100 N) on its own.
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator.driveState(QStringLiteral("ActLoad0")).regulatorMode > 0, 15000);
    const double boardN = m_simulator.specimenForce(0);
    QVERIFY2(boardN > 50.0, qPrintable(QString::number(boardN)));

    Program second(folder.path(), {QStringLiteral("thawed"), QStringLiteral("--click"), QStringLiteral("--cancel")});
    static const QRegularExpression said(
        QStringLiteral("^box .*Образец остался под нагрузкой: силовая рама удерживает (\\d+) Н\\.$"));
    QString notice;
    QTRY_VERIFY2_WITH_TIMEOUT(!(notice = second.lines().filter(said).value(0)).isEmpty(), qPrintable(second.output()),
                              60000);
    QCOMPARE(second.count(QStringLiteral("box На приборе найден незавершённый эксперимент")), 1);
    const double shownN = said.match(notice).captured(1).toDouble();
    QVERIFY2(std::abs(shownN - boardN) <= 0.05 * boardN, qPrintable(notice + QStringLiteral(" / board %1 N").arg(boardN)));
    // Nothing resumed, nothing released: the load is where it was.
    QVERIFY2(!second.said(QStringLiteral("started 1")), qPrintable(second.output()));
    QVERIFY(m_simulator.driveState(QStringLiteral("ActLoad0")).regulatorMode > 0);
    QCOMPARE(second.count(QStringLiteral("box Испытание прибора")), 1);
}

void TestResumeKill::failedFrameWaitsAfterRestart_data()
{
    QTest::addColumn<bool>("runAgain");
    // The parking refused at the first frame's "Завершить": its rows stay,
    // and the regulator holds its load. Ended after the restart.
    QTest::newRow("parking failed, ended after a restart") << false;
    // The same, started again after the restart: the run again begins from
    // its first step on the specimen as the failed run left it, as it would
    // have before the restart: the force zero that run took stands under
    // the load the refused release left, nothing zeroes the sensor again.
    QTest::newRow("parking failed, started again after a restart") << true;
}

void TestResumeKill::failedFrameWaitsAfterRestart()
{
    KORVEN_SHARDED_ROW();
    QFETCH(bool, runAgain);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(makeSettings(folder, 5));
    const QString port = QFileInfo(m_simulator.portName()).fileName();
    const QString restoreFolder = folder.filePath(QStringLiteral("restore"));
    const QString dataFolder = folder.filePath(QStringLiteral("data"));
    // The first frame's record in the restore folder.
    const auto firstFrame = [&restoreFolder]() {
        ExperimentManager::Experiment frame;
        const QStringList files = RestoreFileNames::listRestoreFiles(restoreFolder);
        if (files.size() != 1)
            return frame;
        bool opened = false;
        std::unique_ptr<ExperimentManager::Experiment> record(
            RestoreFileReader(restoreFolder).read(files.first(), &opened));
        if (!record)
            return frame;
        frame = *record;
        delete record->specimen;
        if (record->secondExperiment) {
            delete record->secondExperiment->specimen;
            delete record->secondExperiment;
        }
        frame.specimen = nullptr;
        frame.secondExperiment = nullptr;
        return frame;
    };
    const auto csv = [&dataFolder](const QString &protocol) {
        return QDir(dataFolder).filePath(protocol + QStringLiteral(".csv"));
    };
    // The first frame's regulator, whose release begins its parking.
    const QString regulator = QStringLiteral("CtrlLoad0");

    // Both frames run; the first one's test fails.
    QString failedFile;
    QByteArray failedRows;
    {
        Program first(folder.path(), {QStringLiteral("thawed"), QStringLiteral("--park-first")});
        QTRY_VERIFY2_WITH_TIMEOUT(first.said(QStringLiteral("running 1")) && first.said(QStringLiteral("running 2")),
                                  qPrintable(first.output()), StepWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(filesWithRows(dataFolder, 3).size(), 2, StepWaitMs);
        QVERIFY(m_simulator.refuseCommands(regulator, ControllerLock));
        first.process().write("stop 1\n");
        QTRY_VERIFY2_WITH_TIMEOUT(first.said(QStringLiteral("failed 1")), qPrintable(first.output()), StepWaitMs);
        QVERIFY2(first.said(QStringLiteral("log: Операция завершилась с ошибкой. Испытание прервано.")),
                 qPrintable(first.output()));
        // The instrument's box of the failure names the instrument and the frame.
        const QString title =
            QStringLiteral("title INSTR1@%1: испытание прервано (первый компрессионный эксперимент)").arg(port);
        static const QRegularExpression boxes(QStringLiteral("^(box|title) "));
        QTRY_VERIFY2_WITH_TIMEOUT(first.said(title), qPrintable(first.lines().filter(boxes).join('\n')), StepWaitMs);
        QVERIFY(m_simulator.acceptCommands(regulator));
        // Its record says it failed; the second frame runs on.
        QTRY_VERIFY_WITH_TIMEOUT(firstFrame().state == 0 && firstFrame().preparedOperations >= 0, StepWaitMs);
        failedFile = csv(firstFrame().protocolName);
        QVERIFY2(QFileInfo::exists(failedFile), qPrintable(failedFile));
        QVERIFY(!first.said(QStringLiteral("finished 2")));
        QVERIFY(TestSupport::killAndWait(first.process()));
        failedRows = TestSupport::readFile(failedFile);
    }
    const qsizetype traceAtKill = m_simulator.simulatorLog().size();

    // The program again: the second frame goes on, the first waits failed.
    Program second(folder.path(), {QStringLiteral("thawed"), QStringLiteral("--restore")});
    QTRY_VERIFY2_WITH_TIMEOUT(second.said(QStringLiteral("started 2")), qPrintable(second.output()), StepWaitMs);
    QVERIFY2(second.said(QStringLiteral("offered 1 start=1 stop=1")), qPrintable(second.output()));
    QVERIFY2(second.count(QStringLiteral("log: Испытание было прервано ошибкой до перезапуска программы")) == 1,
             qPrintable(second.output()));
    QTest::qWait(2000);
    QVERIFY2(!second.said(QStringLiteral("started 1")), qPrintable(second.output()));
    QCOMPARE(firstFrame().state, 0);

    if (!runAgain) {
        second.process().write("stop 1\n");
        QTRY_VERIFY2_WITH_TIMEOUT(second.said(QStringLiteral("finished")), qPrintable(second.output()), StepWaitMs);
        QVERIFY2(second.said(QStringLiteral("log: Испытание завершено.")), qPrintable(second.output()));
        QVERIFY2(!second.said(QStringLiteral("started 1")), qPrintable(second.output()));
        // Its record says it ended; the second frame's test stays to resume.
        QTRY_COMPARE_WITH_TIMEOUT(firstFrame().state, 4, StepWaitMs);
        QCOMPARE(TestSupport::readFile(failedFile), failedRows);
        // Nothing moved, set or zeroed on the first frame since the kill (a
        // resume's scan halts the drives, at rate 0).
        QTest::qWait(500);
        const QString after = QString::fromUtf8(m_simulator.simulatorLog().mid(traceAtKill));
        static const QRegularExpression moved(QStringLiteral(
            "StepperSpeed ActLoad0: -?[0-9.]*[1-9]|SensorNull Sens\\w+0|ControllerSet CtrlLoad0|StepperPosition ActLoad0"));
        QVERIFY2(!after.contains(moved), qPrintable(after.right(6000)));
        return;
    }
    const QStringList filesBefore = dataFiles(dataFolder);
    second.process().write("start 1\n");
    QTRY_VERIFY2_WITH_TIMEOUT(second.said(QStringLiteral("running 1")), qPrintable(second.output()), StepWaitMs);
    QVERIFY2(!second.said(QStringLiteral("log: Испытание уже было запущено.")), qPrintable(second.output()));
    static const QRegularExpression zeroRefused(QStringLiteral("^log: Обнуление датчика силы отменено"));
    QVERIFY2(second.lines().filter(zeroRefused).isEmpty(), qPrintable(second.output()));
    // The run again writes a file of its own; the failed run's rows stay.
    QTRY_VERIFY_WITH_TIMEOUT(dataFiles(dataFolder).size() == filesBefore.size() + 1, StepWaitMs);
    QCOMPARE(TestSupport::readFile(failedFile), failedRows);
    const QString after = QString::fromUtf8(m_simulator.simulatorLog().mid(traceAtKill));
    QVERIFY2(!after.contains(QStringLiteral("SensorNull SensLoad0")), qPrintable(after.right(6000)));
    // Nor the deformation sensor: the run again's rows count on from the
    // zero the failed run took, the specimen's compression under its load
    // kept.
    QVERIFY2(!after.contains(QStringLiteral("SensorNull SensDeform0")), qPrintable(after.right(6000)));
    QString rerunFile;
    for (const QString &file : dataFiles(dataFolder)) {
        if (!filesBefore.contains(file))
            rerunFile = file;
    }
    QList<double> deforms;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(deforms = DataRows::columnValues(TestSupport::readFile(rerunFile), "VerticalDeform")).isEmpty(),
        StepWaitMs);
    const QList<double> failedDeforms = DataRows::columnValues(failedRows, "VerticalDeform");
    QVERIFY(!failedDeforms.isEmpty());
    QVERIFY2(deforms.first() > 0.005 && deforms.first() >= failedDeforms.last() - 0.003,
             qPrintable(QStringLiteral("the failed run's last row at %1 mm, the run again's first at %2 mm")
                            .arg(failedDeforms.last())
                            .arg(deforms.first())));
}

void TestResumeKill::resumedFrameFailsAndRunsAgain()
{
    KORVEN_SHARDED_ROW();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(makeSettings(folder, 5));
    const QString restoreFolder = folder.filePath(QStringLiteral("restore"));
    const QString dataFolder = folder.filePath(QStringLiteral("data"));
    // The data file the first frame's record names.
    const auto firstFrameFile = [&restoreFolder, &dataFolder]() {
        const QStringList files = RestoreFileNames::listRestoreFiles(restoreFolder);
        if (files.size() != 1)
            return QString();
        bool opened = false;
        std::unique_ptr<ExperimentManager::Experiment> record(
            RestoreFileReader(restoreFolder).read(files.first(), &opened));
        if (!record)
            return QString();
        delete record->specimen;
        if (record->secondExperiment) {
            delete record->secondExperiment->specimen;
            delete record->secondExperiment;
        }
        return record->protocolName.isEmpty() ? QString()
                                              : QDir(dataFolder).filePath(record->protocolName + QStringLiteral(".csv"));
    };
    const auto times = [](const QString &file) { return rowTimes(TestSupport::readFile(file)); };
    const QString regulator = QStringLiteral("CtrlLoad0");

    // Both frames run, the first one parked at its end; killed.
    QString failedFile;
    QList<double> beforeFirstKill;
    {
        Program first(folder.path(), {QStringLiteral("thawed"), QStringLiteral("--park-first")});
        QTRY_VERIFY2_WITH_TIMEOUT(first.said(QStringLiteral("running 1")) && first.said(QStringLiteral("running 2")),
                                  qPrintable(first.output()), StepWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(filesWithRows(dataFolder, 3).size(), 2, StepWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!(failedFile = firstFrameFile()).isEmpty(), StepWaitMs);
        QVERIFY(TestSupport::killAndWait(first.process()));
        beforeFirstKill = times(failedFile);
    }

    // Resumed, the first frame's run goes on in its file, then fails.
    QString rerunFile;
    QList<double> beforeSecondKill;
    QList<double> failedTimes;
    {
        Program second(folder.path(), {QStringLiteral("thawed"), QStringLiteral("--restore")});
        QTRY_VERIFY2_WITH_TIMEOUT(second.said(QStringLiteral("started 1"))
                                      && second.count(QStringLiteral("log: Испытание начато")) > 0,
                                  qPrintable(second.output()), StepWaitMs);
        QVERIFY(m_simulator.refuseCommands(regulator, ControllerLock));
        second.process().write("stop 1\n");
        QTRY_VERIFY2_WITH_TIMEOUT(second.said(QStringLiteral("failed 1")), qPrintable(second.output()), StepWaitMs);
        QVERIFY(m_simulator.acceptCommands(regulator));
        // The refused command took the board's connection away for a
        // while: the operator presses "Начать" once the row offers it again,
        // with "Завершить", as a failed run's row does.
        QTRY_COMPARE_WITH_TIMEOUT(second.last(QStringLiteral("row 1 ")), QStringLiteral("row 1 start=1 stop=1"),
                                  StepWaitMs);
        const QByteArray failedRows = TestSupport::readFile(failedFile);
        failedTimes = rowTimes(failedRows);
        const QStringList filesBefore = dataFiles(dataFolder);

        // "Начать": the run again writes a file of its own; the resumed
        // run's file keeps the rows it had at the failure.
        second.process().write("start 1\n");
        QTRY_VERIFY2_WITH_TIMEOUT(dataFiles(dataFolder).size() == filesBefore.size() + 1, qPrintable(second.output()),
                                  StepWaitMs);
        for (const QString &file : dataFiles(dataFolder)) {
            if (!filesBefore.contains(file))
                rerunFile = file;
        }
        QTRY_VERIFY_WITH_TIMEOUT(times(rerunFile).size() >= 3, StepWaitMs);
        QCOMPARE(TestSupport::readFile(failedFile), failedRows);
        // Its record names the run again's file.
        QTRY_COMPARE_WITH_TIMEOUT(firstFrameFile(), rerunFile, StepWaitMs);
        QVERIFY(TestSupport::killAndWait(second.process()));
        beforeSecondKill = times(rerunFile);
        QCOMPARE(TestSupport::readFile(failedFile), failedRows);
    }
    // The test's time goes on in the run again's file, as the live curve
    // drew it: its rows come after the failed run's.
    QVERIFY2(beforeSecondKill.first() > failedTimes.last(),
             qPrintable(QStringLiteral("the failed run's rows end at %1 min, the run again's begin at %2 min")
                            .arg(failedTimes.last())
                            .arg(beforeSecondKill.first())));

    // Resumed once more: the run again goes on in its own file.
    Program third(folder.path(), {QStringLiteral("thawed"), QStringLiteral("--restore")});
    const QStringList filesBeforeThird = dataFiles(dataFolder);
    QTRY_VERIFY2_WITH_TIMEOUT(third.said(QStringLiteral("started 1"))
                                  && third.count(QStringLiteral("log: Испытание начато")) > 0,
                              qPrintable(third.output()), StepWaitMs);
    // Its record names the run again's file, where it goes on; no file is
    // added, the failed run's file is as it was.
    QCOMPARE(firstFrameFile(), rerunFile);
    QCOMPARE(dataFiles(dataFolder), filesBeforeThird);
    QCOMPARE(times(failedFile), failedTimes);
    third.process().write("plots 1\n");
    QTRY_VERIFY2_WITH_TIMEOUT(third.said(QStringLiteral("plots end")), qPrintable(third.output()), StepWaitMs);

    const QList<double> rerunTimes = times(rerunFile);
    const QMap<QString, QVector<QPointF>> curves = plottedCurves(third.lines());
    QVERIFY(!curves.isEmpty());
    // Where each piece of the curve must end: the rows before the first
    // kill, the failure, the rows before the second kill (the first two
    // one row when the resumed run wrote none before it failed).
    QList<double> pieceEnds{beforeFirstKill.last(), beforeSecondKill.last()};
    if (failedTimes.last() > beforeFirstKill.last())
        pieceEnds.insert(1, failedTimes.last());
    for (auto it = curves.cbegin(); it != curves.cend(); ++it) {
        const QVector<QPointF> &samples = it.value();
        QVERIFY2(!samples.isEmpty() && !std::isnan(samples.first().x()), qPrintable(it.key()));
        // The failed run's rows are drawn from its first.
        QVERIFY2(std::abs(samples.first().x() - failedTimes.first()) <= TimeTolerance,
                 qPrintable(QStringLiteral("curve %1 begins at %2 min, the failed run's rows at %3 min")
                                .arg(it.key())
                                .arg(samples.first().x())
                                .arg(failedTimes.first())));
        for (const QPointF &sample : samples) {
            if (std::isnan(sample.x()) || sample.x() > beforeSecondKill.last() + TimeTolerance)
                continue;
            QVERIFY2(isRowTime(sample.x() <= failedTimes.last() + TimeTolerance ? failedTimes : rerunTimes, sample.x()),
                     qPrintable(QStringLiteral("curve %1: a point at %2 min, no row of its file then")
                                    .arg(it.key())
                                    .arg(sample.x(), 0, 'f', 4)));
        }
        for (double end : pieceEnds) {
            int at = 0;
            while (at < samples.size() && (std::isnan(samples.at(at).x()) || samples.at(at).x() < end - TimeTolerance))
                ++at;
            // The resumed run's points follow the last piece once they come.
            const bool last = end == pieceEnds.last() && at + 1 == samples.size();
            QVERIFY2(at < samples.size() && std::abs(samples.at(at).x() - end) <= TimeTolerance
                         && (last || std::isnan(samples.at(at + 1).x())),
                     qPrintable(QStringLiteral("curve %1: no gap after the row at %2 min").arg(it.key()).arg(end)));
        }
        int gaps = 0;
        for (const QPointF &sample : samples)
            gaps += std::isnan(sample.x()) ? 1 : 0;
        QVERIFY2(gaps >= pieceEnds.size() - 1, qPrintable(QStringLiteral("curve %1: %2 gaps").arg(it.key()).arg(gaps)));
    }
    third.process().write("stop\n");
    QTRY_VERIFY2_WITH_TIMEOUT(third.said(QStringLiteral("finished")), qPrintable(third.output()), StepWaitMs);
}

// A relaxation test ended with "Завершить" is over: the status bar never
// counts it among the unfinished tests, also while its restore files stand
// for the panel's last moments before they go.
void TestResumeKill::endedTestIsNotCountedAsUnfinished()
{
    KORVEN_SHARDED_ROW();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(makeSettings(folder, 4, {QStringLiteral("--relaxation")}));
    const QString restoreFolder = folder.filePath(QStringLiteral("restore"));
    Program program(folder.path(), {QStringLiteral("relaxation")});
    QTRY_VERIFY2_WITH_TIMEOUT(program.said(QStringLiteral("running 1")), qPrintable(program.output()), StepWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(restoreFolder).entryList(QDir::Files).isEmpty(), StepWaitMs);
    const QString none = QStringLiteral("Незавершенных экспериментов найдено: 0");
    QVERIFY2(program.last(QStringLiteral("counts ")).endsWith(none), qPrintable(program.output()));
    const int before = program.lines().size();

    program.process().write("stop\n");
    QTRY_VERIFY2_WITH_TIMEOUT(program.said(QStringLiteral("finished")), qPrintable(program.output()), StepWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(QDir(restoreFolder).entryList(QDir::Files).isEmpty(),
                              qPrintable(QDir(restoreFolder).entryList(QDir::Files).join(' ')), StepWaitMs);
    // The window has looked again since the files went (its watch of the
    // folder and of the counts).
    QTest::qWait(500);
    const QStringList after = program.lines().mid(before);
    for (const QString &line : after) {
        if (line.startsWith(QLatin1String("counts ")))
            QVERIFY2(line.endsWith(none), qPrintable(after.join('\n')));
    }
    QVERIFY2(program.last(QStringLiteral("counts ")).endsWith(none), qPrintable(program.output()));
}

QTEST_MAIN(TestResumeKill)
#include "tst_resumekill.moc"
