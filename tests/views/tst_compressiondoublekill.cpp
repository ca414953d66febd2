// A double compression test killed (SIGKILL) while both frames run and started
// again from its restore file with the automatic start: both frames continue
// and end, each keeps every row its first run wrote in its own data file and
// appends its own rows with a time that never runs back; the restore file and
// its companions go after the last end.
// Set up as the operator does (the tab's menu, the specimen editor, the
// wizard for the first specimen, "Начать" on both frames), killed while both
// frames load and resumed by the program's store and tab: the store offers
// the test, each frame goes on in its own data file below the data folder,
// and each frame's restore section carries its own specimen.
// A frame the operator ended, killed while its frame parks: the record says
// the frame is ending, and the resume parks it and ends it, never loading
// its specimen again; the other frame goes on with its loading.
// A frame whose second step the board refused (its regulator's lock), killed
// after the failure and resumed, waits failed; its "Начать" takes up the
// step it failed in, as a run again in the program run that failed does.

#include "ControllerProtocol.h"
#include "DataRows.h"
#include "ExperimentManager.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StageHostProcess.h"
#include "StepRows.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include <memory>

using DataRows::rowTimes;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"-v", "--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3"};

bool waitForLines(QProcess &process, const QList<QByteArray> &lines, int timeoutMs, QByteArray *seen)
{
    QElapsedTimer clock;
    clock.start();
    auto all = [&] {
        for (const QByteArray &line : lines) {
            if (!seen->contains(line))
                return false;
        }
        return true;
    };
    while (clock.elapsed() < timeoutMs) {
        if (process.waitForReadyRead(200))
            *seen += process.readAllStandardOutput();
        if (all())
            return true;
        if (process.state() == QProcess::NotRunning)
            break;
    }
    return all();
}

void startRunner(QProcess &process, const QString &port, const QString &data, const QString &restore,
                 const QStringList &options = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KORVEN_COMPRESSIONDOUBLE_RUNNER),
                  QStringList{QFileInfo(port).fileName(), data, restore} + options);
}

// The times "processed <minutes>" lines gave, in the order they came.
QList<double> processedTimes(const QByteArray &output)
{
    QList<double> minutes;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("processed "))
            minutes << line.mid(10).trimmed().toDouble();
    }
    return minutes;
}

// Reads the runner's output until it has given `count` processed times.
bool waitForProcessed(QProcess &process, int count, int timeoutMs, QByteArray *seen)
{
    QElapsedTimer clock;
    clock.start();
    while (processedTimes(*seen).size() < count && clock.elapsed() < timeoutMs
           && process.state() != QProcess::NotRunning) {
        if (process.waitForReadyRead(200))
            *seen += process.readAllStandardOutput();
    }
    return processedTimes(*seen).size() >= count;
}

// Waits for a runner's line; on a time-out tells the runner's whole output
// (a failure's message is cut short).
bool reached(Host &host, const QString &line, int timeoutMs)
{
    if (host.waitFor(line, timeoutMs) >= 0)
        return true;
    qInfo().noquote() << QStringLiteral("no \"%1\" within %2 ms; the runner said:\n").arg(line).arg(timeoutMs)
                      << host.output(20000);
    return false;
}

QString timeRunningBack(const QList<double> &times)
{
    for (int i = 1; i < times.size(); ++i) {
        if (times.at(i) < times.at(i - 1))
            return QStringLiteral("row %1: %2 after %3").arg(i).arg(times.at(i)).arg(times.at(i - 1));
    }
    return QString();
}

} // namespace

class TestCompressionDoubleKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void killedWithBothFramesRunning();
    void operatorSetUpResumesInItsFiles();
    void idleFrameStartsAfreshAfterResume();
    void outageCountedInTheProcessing();
    void frozenFrameResumedAsksAsAFreshOne_data();
    void frozenFrameResumedAsksAsAFreshOne();
    void firstForceReadsLostOnEveryTry();
    void killedWhileParkingResumesTheEnd();
    void failedStepResumedRunAgainTakesItUp();

private:
    SimulatorFixture m_simulator;
};

void TestCompressionDoubleKill::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// The board's trace of a failed case, whole (a failure's message is cut short).
void TestCompressionDoubleKill::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << "board trace:\n" << m_simulator.simulatorLog().right(20000);
}

// Each case on a board just switched on: what a case leaves on its
// specimen (a load a test held at its end) is not the next case's to zero under.
void TestCompressionDoubleKill::init()
{
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestCompressionDoubleKill::killedWithBothFramesRunning()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());

    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path());
    QVERIFY(first.waitForStarted());
    QByteArray seen;
    QVERIFY2(waitForLines(first, {"step 0", "running 2"}, 30000, &seen),
             (seen + first.readAllStandardError().right(2000)).constData());
    // Well into the first step's 12 s, both frames loading.
    QTest::qWait(6000);
    QVERIFY(TestSupport::killAndWait(first));
    const QStringList restoreFiles = QDir(restore.path()).entryList(QDir::Files);
    QCOMPARE(restoreFiles.size(), 3);
    const QStringList csv = QDir(data.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    QCOMPARE(csv.size(), 2);
    QList<QByteArray> before;
    for (const QString &name : csv) {
        QVERIFY2(name.contains(QStringLiteral("-D1")) || name.contains(QStringLiteral("-D2")), qPrintable(name));
        const QByteArray content = TestSupport::readFile(QDir(data.path()).filePath(name));
        QVERIFY(rowTimes(content).size() > 1);
        before << content.left(content.lastIndexOf('\n') + 1);
    }

    QProcess second;
    startRunner(second, m_simulator.portName(), data.path(), restore.path(), {QStringLiteral("--restore")});
    QVERIFY(second.waitForStarted());
    QByteArray output;
    QVERIFY2(waitForLines(second, {"finished 1", "finished 2"}, 90000, &output),
             (output + second.readAllStandardError().right(3000)).constData());
    QVERIFY2(second.waitForFinished(10000), output.constData());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The first frame's step table marks the step that runs from the resume
    // on: the resumed step before it is set again, then the next one.
    output += second.readAllStandardOutput();
    QVERIFY2(output.contains("row 0 for step 0\n"), output.constData());
    QCOMPARE(highlightedElsewhere(output), QString());

    QCOMPARE(QDir(data.path()).entryList({QStringLiteral("*.csv")}, QDir::Files), csv);
    for (int i = 0; i < csv.size(); ++i) {
        const QByteArray after = TestSupport::readFile(QDir(data.path()).filePath(csv.at(i)));
        QVERIFY2(after.startsWith(before.at(i)), qPrintable(csv.at(i)));
        const QList<double> times = rowTimes(after);
        QVERIFY2(times.size() > rowTimes(before.at(i)).size(), qPrintable(csv.at(i)));
        QCOMPARE(timeRunningBack(times), QString());
    }
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
}

// The data file a runner's "file <frame> <name>" line names.
static QString namedFile(const Host &host, int frame)
{
    return host.line(QStringLiteral("file %1 ").arg(frame)).section(QLatin1Char(' '), 2);
}

void TestCompressionDoubleKill::operatorSetUpResumesInItsFiles()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    auto csv = [&data](const QString &name) { return QDir(data.path()).filePath(name + QStringLiteral(".csv")); };

    QStringList files;
    QList<QByteArray> before;
    {
        Host first(QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER), arguments);
        QVERIFY2(first.waitFor(QStringLiteral("running 1"), 60000) >= 0, qPrintable(first.output()));
        QVERIFY2(first.waitFor(QStringLiteral("running 2"), 60000) >= 0, qPrintable(first.output()));
        files = QStringList{namedFile(first, 1), namedFile(first, 2)};
        // Both frames write into one folder of the test below the data folder.
        for (const QString &file : files) {
            QVERIFY2(RestoreFileNames::isRelativePathBelow(file), qPrintable(file));
            QCOMPARE(file.count(QLatin1Char('/')), 1);
        }
        QCOMPARE(files.at(0).section('/', 0, 0), files.at(1).section('/', 0, 0));
        QVERIFY(files.at(0) != files.at(1));
        QVERIFY2(files.at(0).endsWith(QStringLiteral("-G1-A")), qPrintable(files.at(0)));
        QVERIFY2(files.at(1).contains(QStringLiteral("-D2-G2-B")), qPrintable(files.at(1)));
        for (const QString &file : files)
            QTRY_VERIFY_WITH_TIMEOUT(rowTimes(TestSupport::readFile(csv(file))).size() > 2, 30000);
        // The restore file follows the start within its 10 s period.
        QTRY_VERIFY_WITH_TIMEOUT(!RestoreFileNames::listRestoreFiles(restore.path()).isEmpty(), 30000);
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    for (const QString &file : files) {
        const QByteArray content = TestSupport::readFile(csv(file));
        before << content.left(content.lastIndexOf('\n') + 1);
    }

    const QStringList restoreFiles = RestoreFileNames::listRestoreFiles(restore.path());
    QCOMPARE(restoreFiles.size(), 1);
    bool opened = false;
    std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(restore.path()).read(restoreFiles.first(), &opened));
    QVERIFY(record && record->secondExperiment);
    std::unique_ptr<ExperimentManager::Experiment> second(record->secondExperiment);
    std::unique_ptr<Specimen> firstSpecimen(record->specimen);
    std::unique_ptr<Specimen> secondSpecimen(second->specimen);
    QVERIFY(record->unfinished);
    QCOMPARE(record->protocolName, files.at(0));
    QCOMPARE(second->protocolName, files.at(1));
    QCOMPARE(record->state, 2);
    QCOMPARE(second->state, 2);
    // The second frame's section holds the specimen entered for it.
    QCOMPARE(secondSpecimen->height().toMillimeters(), 25.0);
    QCOMPARE(secondSpecimen->diameter().toMillimeters(), 71.4);
    QCOMPARE(secondSpecimen->naturalPressure().toKilopascals(), 0.0);
    // The first, set up by the wizard from the editor, keeps the editor's size.
    QCOMPARE(firstSpecimen->height().toMillimeters(), 20.0);
    QCOMPARE(firstSpecimen->diameter().toMillimeters(), 71.4);
    QVERIFY(firstSpecimen->naturalPressure().toKilopascals() > 0.0);

    Host resumed(QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER), arguments + QStringList{QStringLiteral("--resume")});
    QVERIFY2(resumed.waitFor(QStringLiteral("resumed"), 30000) >= 0, qPrintable(resumed.output()));
    QVERIFY2(resumed.waitFor(QStringLiteral("running 1"), 60000) >= 0, qPrintable(resumed.output()));
    QVERIFY2(resumed.waitFor(QStringLiteral("running 2"), 60000) >= 0, qPrintable(resumed.output()));
    QCOMPARE(namedFile(resumed, 1), files.at(0));
    QCOMPARE(namedFile(resumed, 2), files.at(1));
    for (int i = 0; i < files.size(); ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(rowTimes(TestSupport::readFile(csv(files.at(i)))).size()
                                     > rowTimes(before.at(i)).size() + 1,
                                 30000);
        const QByteArray after = TestSupport::readFile(csv(files.at(i)));
        QVERIFY2(after.startsWith(before.at(i)), qPrintable(files.at(i)));
        QCOMPARE(timeRunningBack(rowTimes(after)), QString());
    }
    // Nothing else was written into the data folder or the test's folder.
    QCOMPARE(QDir(data.path()).entryList({QStringLiteral("*.csv")}, QDir::Files), QStringList());
    QCOMPARE(QDir(data.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// The same set-up with the first frame alone started, killed and resumed a
// minute later; then "Начать" on the second frame: its test is a fresh one,
// its data file named as in the first run, in the test's folder with the
// second specimen's lab number, its rows and step times counted from its own
// start, not from the resume nor with the first frame's outage.
void TestCompressionDoubleKill::idleFrameStartsAfreshAfterResume()
{
    constexpr double OutageS = 60.0;
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    auto csv = [&data](const QString &name) { return QDir(data.path()).filePath(name + QStringLiteral(".csv")); };

    QString firstFile;
    {
        Host first(QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER), arguments + QStringList{QStringLiteral("--first-only")});
        QVERIFY2(first.waitFor(QStringLiteral("running 1"), 60000) >= 0, qPrintable(first.output()));
        firstFile = namedFile(first, 1);
        QCOMPARE(firstFile.count(QLatin1Char('/')), 1);
        QTRY_VERIFY_WITH_TIMEOUT(rowTimes(TestSupport::readFile(csv(firstFile))).size() > 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!RestoreFileNames::listRestoreFiles(restore.path()).isEmpty(), 30000);
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    // Away a minute: every file of the test last written a minute earlier.
    QStringList written{csv(firstFile)};
    for (const QString &name : QDir(restore.path()).entryList(QDir::Files))
        written << QDir(restore.path()).filePath(name);
    for (const QString &file : qAsConst(written)) {
        QFile handle(file);
        QVERIFY(handle.open(QIODevice::ReadWrite));
        const QDateTime last = handle.fileTime(QFileDevice::FileModificationTime);
        QVERIFY(handle.setFileTime(last.addMSecs(qint64(-OutageS * 1000)), QFileDevice::FileModificationTime));
    }

    Host resumed(QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER),
                 arguments + QStringList{QStringLiteral("--resume"), QStringLiteral("--start-second")});
    QVERIFY2(resumed.waitFor(QStringLiteral("resumed"), 30000) >= 0, qPrintable(resumed.output()));
    QVERIFY2(resumed.waitFor(QStringLiteral("running 2"), 90000) >= 0, qPrintable(resumed.output()));
    QCOMPARE(namedFile(resumed, 1), firstFile);
    const QString secondFile = namedFile(resumed, 2);
    QCOMPARE(secondFile.section(QLatin1Char('/'), 0, 0), firstFile.section(QLatin1Char('/'), 0, 0));
    QCOMPARE(secondFile.count(QLatin1Char('/')), 1);
    QVERIFY2(secondFile.contains(QStringLiteral("-D2-G2-B")), qPrintable(secondFile));
    // Nothing was written at the top of the data folder.
    QCOMPARE(QDir(data.path()).entryList({QStringLiteral("*.csv")}, QDir::Files), QStringList());

    // Its time starts at its own start: the frame's preparation took seconds.
    constexpr double SinceOwnStart = 0.5; // minutes, far below the minute away
    QTRY_VERIFY_WITH_TIMEOUT(rowTimes(TestSupport::readFile(csv(secondFile))).size() > 2, 30000);
    const QList<double> times = rowTimes(TestSupport::readFile(csv(secondFile)));
    QVERIFY2(times.first() >= 0.0 && times.first() < SinceOwnStart,
             qPrintable(QStringLiteral("first row at %1 min").arg(times.first())));
    QCOMPARE(timeRunningBack(times), QString());

    // The restore file's second section: the step begun at the frame's own time.
    auto secondStepBegin = [&restore]() -> double {
        const QStringList files = RestoreFileNames::listRestoreFiles(restore.path());
        if (files.size() != 1)
            return -1.0;
        bool opened = false;
        std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(restore.path()).read(files.first(), &opened));
        if (!record || !record->secondExperiment)
            return -1.0;
        std::unique_ptr<ExperimentManager::Experiment> second(record->secondExperiment);
        delete record->specimen;
        delete second->specimen;
        return second->state == 2 ? second->stepBeginTime : -1.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(secondStepBegin() >= 0.0, 30000);
    const double begin = secondStepBegin();
    QVERIFY2(begin >= 0.0 && begin < SinceOwnStart, qPrintable(QStringLiteral("BeginTime %1 min").arg(begin)));
}

// Killed in the first frame's first step (3 min long) and away a minute
// longer than it was (every file of the test last written 60 s earlier): the
// first frame's rows and its consolidation processing both go on at the real
// time since the start, the outage a gap in both.
void TestCompressionDoubleKill::outageCountedInTheProcessing()
{
    constexpr double OutageS = 60.0;
    const QStringList longSteps{QStringLiteral("--step"), QStringLiteral("180")};
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());

    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path(), longSteps);
    QVERIFY(first.waitForStarted());
    QByteArray seen;
    QVERIFY2(waitForLines(first, {"step 0", "running 2"}, 30000, &seen),
             (seen + first.readAllStandardError().right(2000)).constData());
    // A few points of the step processed.
    QVERIFY2(waitForProcessed(first, processedTimes(seen).size() + 3, 30000, &seen), seen.constData());
    QVERIFY(TestSupport::killAndWait(first));
    QElapsedTimer sinceKill;
    sinceKill.start();
    seen += first.readAllStandardOutput();
    const double processedBefore = processedTimes(seen).last();
    const QStringList csv = QDir(data.path()).entryList({QStringLiteral("*-D1*.csv")}, QDir::Files);
    QCOMPARE(csv.size(), 1);
    const QString path = QDir(data.path()).filePath(csv.first());
    const QList<double> timesBefore = rowTimes(TestSupport::readFile(path));
    QVERIFY(timesBefore.size() > 1);
    QStringList written = QDir(data.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    for (QString &name : written)
        name = QDir(data.path()).filePath(name);
    for (const QString &name : QDir(restore.path()).entryList(QDir::Files))
        written << QDir(restore.path()).filePath(name);
    for (const QString &file : qAsConst(written)) {
        QFile handle(file);
        QVERIFY(handle.open(QIODevice::ReadWrite));
        const QDateTime last = handle.fileTime(QFileDevice::FileModificationTime);
        QVERIFY(handle.setFileTime(last.addMSecs(qint64(-OutageS * 1000)), QFileDevice::FileModificationTime));
    }

    QProcess second;
    startRunner(second, m_simulator.portName(), data.path(), restore.path(),
                QStringList{QStringLiteral("--restore")} + longSteps);
    QVERIFY(second.waitForStarted());
    QByteArray output;
    QVERIFY2(waitForProcessed(second, 1, 30000, &output),
             (output + second.readAllStandardError().right(3000)).constData());
    const double awayS = sinceKill.elapsed() / 1000.0;
    const double processedAfter = processedTimes(output).first();
    // The point's row is in the file once a read of the board's identity has confirmed it.
    QTRY_VERIFY2_WITH_TIMEOUT(rowTimes(TestSupport::readFile(path)).size() > timesBefore.size(),
                              (output + second.readAllStandardError().right(3000)).constData(), 10000);
    QVERIFY(TestSupport::killAndWait(second));

    const QList<double> times = rowTimes(TestSupport::readFile(path));
    QCOMPARE(timeRunningBack(times), QString());
    const double gapS = (times.at(timesBefore.size()) - timesBefore.last()) * 60.0;
    QVERIFY2(gapS >= OutageS && gapS <= OutageS + awayS + 3.0,
             qPrintable(QStringLiteral("gap %1 s, away %2 s").arg(gapS).arg(awayS)));
    const double processedGapS = (processedAfter - processedBefore) * 60.0;
    QVERIFY2(processedGapS >= OutageS && processedGapS <= OutageS + awayS + 3.0,
             qPrintable(QStringLiteral("processing gap %1 s, away %2 s").arg(processedGapS).arg(awayS)));
    QVERIFY2(std::fabs(processedGapS - gapS) <= 3.0,
             qPrintable(QStringLiteral("processing gap %1 s, rows %2 s").arg(processedGapS).arg(gapS)));
}

// The position of the first output line that starts so; -1 when none came.
static int lineIndex(const Host &host, const QString &start)
{
    for (int i = 0; i < host.lines.size(); ++i) {
        if (host.lines.at(i).first.startsWith(start))
            return i;
    }
    return -1;
}

// The test time (minutes) a runner's line ends with.
static double lineTime(const Host &host, int index)
{
    return index < 0 ? qQNaN() : host.lines.at(index).first.section(QLatin1Char(' '), -1).toDouble();
}

void TestCompressionDoubleKill::frozenFrameResumedAsksAsAFreshOne_data()
{
    QTest::addColumn<bool>("whileThawing");
    QTest::addColumn<int>("frozenSeconds"); // the frozen step's duration
    QTest::newRow("killed before the thawing prompt") << false << 20;
    QTest::newRow("killed while the soil thaws") << true << 2;
}

// A frozen-soil frame with "Оттаивание" ticked, started alone in a double
// panel as the operator starts it, killed and resumed by the program's store:
// resumed in its frozen step, it asks for the thawing when that step's time
// is out, as a fresh frame does (not at once, nor never); resumed in the
// thawing, it goes on thawing without a second prompt. Either way the thawed
// steps are recorded as thawed soil in the frame's own file, and once the
// frame has finished, the idle second frame is the operator's again.
void TestCompressionDoubleKill::frozenFrameResumedAsksAsAFreshOne()
{
    QFETCH(bool, whileThawing);
    QFETCH(int, frozenSeconds);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    const QString prompt = QStringLiteral(" Проведение оттаивания ");
    auto prompts = [&prompt](const Host &host) {
        int count = 0;
        for (const auto &line : host.lines)
            count += line.first.startsWith(QStringLiteral("box ")) && line.first.contains(prompt) ? 1 : 0;
        return count;
    };
    QString file;
    double frozenBegan = 0.0;
    {
        Host first(QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER),
                   arguments
                       + QStringList{"--frozen", "--thawing", QString::number(frozenSeconds), "--first-only"});
        QVERIFY(reached(first, QStringLiteral("step 1 0 "), 60000));
        file = namedFile(first, 1);
        frozenBegan = lineTime(first, lineIndex(first, QStringLiteral("step 1 0 ")));
        QVERIFY(!RestoreFileNames::listRestoreFiles(restore.path()).isEmpty());
        if (whileThawing) {
            // A fresh frame asks after its frozen step, then thaws.
            QVERIFY(reached(first, QStringLiteral("step 1 1 "), 60000));
            QCOMPARE(prompts(first), 1);
            QVERIFY(lineIndex(first, QStringLiteral("box ")) < lineIndex(first, QStringLiteral("step 1 1 ")));
        } else {
            QCOMPARE(prompts(first), 0);
        }
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    const QString csv = QDir(data.path()).filePath(file + QStringLiteral(".csv"));
    QByteArray before = TestSupport::readFile(csv);
    before.truncate(before.lastIndexOf('\n') + 1);
    QVERIFY(!before.isEmpty());

    Host resumed(QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER), arguments + QStringList{QStringLiteral("--resume")});
    QVERIFY(reached(resumed, QStringLiteral("resumed"), 30000));
    QVERIFY(reached(resumed, QStringLiteral("second editable"), 60000));
    const int box = lineIndex(resumed, QStringLiteral("box "));
    const int thawingStep = lineIndex(resumed, QStringLiteral("step 1 1 "));
    QVERIFY2(thawingStep >= 0, qPrintable(resumed.output()));
    if (whileThawing) {
        // Past the prompt: no second one, the thawing goes on.
        QCOMPARE(prompts(resumed), 0);
    } else {
        // Resumed in its frozen step: asked once, before the thawing step,
        // when the step's time is out. The time counts whole seconds, the
        // outage included; the ceiling only bounds a busy machine's delay.
        QCOMPARE(prompts(resumed), 1);
        QVERIFY2(box >= 0 && box < thawingStep, qPrintable(resumed.output()));
        const double due = frozenBegan + frozenSeconds / 60.0;
        const double resumedAt = lineTime(resumed, lineIndex(resumed, QStringLiteral("step 1 0 ")));
        const double asked = lineTime(resumed, box);
        QVERIFY2(asked >= due - 1.5 / 60.0 && asked <= std::max(due, resumedAt) + 15.0 / 60.0,
                 qPrintable(QStringLiteral("asked at %1 min, due at %2 min, resumed at %3 min\n%4")
                                .arg(asked)
                                .arg(due)
                                .arg(resumedAt)
                                .arg(resumed.output())));
    }
    QCOMPARE(resumed.line(QStringLiteral("second editable")), QStringLiteral("second editable 1"));
    // The frame went on in its file, the thawed steps recorded as thawed soil.
    const QByteArray after = TestSupport::readFile(csv);
    QVERIFY(after.startsWith(before));
    const QByteArray added = after.mid(before.size());
    QVERIFY2(added.contains("ThawedCompression"), added.constData());
    if (whileThawing)
        QVERIFY2(!added.contains("FrozenCompression"), added.constData());
    QCOMPARE(timeRunningBack(rowTimes(after)), QString());
}

// The frame started as the operator starts it on a board that has not been
// read yet, its first force reads lost on the line on every try of the bus (a
// board, or a machine, too slow for the time-out): the zero the start is
// judged on asks the force again, and the test runs.
void TestCompressionDoubleKill::firstForceReadsLostOnEveryTry()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    // Two tries of each read (the rig's bus), the first read and its retry lost.
    QVERIFY(m_simulator.loseCommands(QStringLiteral("SensLoad0"), ControllerCommand::SensorRead, 2));
    Host first(QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER),
               QStringList{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path(), "--frozen",
                           "--thawing", "2", "--first-only"});
    QVERIFY(reached(first, QStringLiteral("step 1 0 "), 60000));
    const QByteArray trace = m_simulator.simulatorLog();
    QCOMPARE(trace.count("lost on the line"), 2);
    QCOMPARE(SimulatorFixture::forceZeros(trace, QStringLiteral("SensLoad0")).size(), 1);
}

// The second frame ended by the operator ("Завершить", its parking ticked)
// while the first one loads, the program killed as the second frame's
// parking begins: the record says that frame is ending (Finishing), its
// loading done with. Resumed, the frame parks and ends: its loading never
// starts again and the specimen carries no load again: no regulator but the
// first frame's is set on the board, the pressure read after the resume
// never rises over the first one read, the rows the file gains neither. The
// first frame resumes its loading.
void TestCompressionDoubleKill::killedWhileParkingResumesTheEnd()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};
    auto csv = [&data](const QString &name) { return QDir(data.path()).filePath(name + QStringLiteral(".csv")); };

    QString secondFile;
    QByteArray before;
    {
        Host first(QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER), arguments + QStringList{QStringLiteral("--end-second")});
        QVERIFY(reached(first, QStringLiteral("running 2"), 60000));
        secondFile = namedFile(first, 2);
        QVERIFY(reached(first, QStringLiteral("parking 2"), 60000));
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.line(QStringLiteral("finished 2")).isEmpty(), qPrintable(first.output()));
    }
    before = TestSupport::readFile(csv(secondFile));
    before.truncate(before.lastIndexOf('\n') + 1);

    // The record: the second frame ending, the first loading.
    const QStringList restoreFiles = RestoreFileNames::listRestoreFiles(restore.path());
    QCOMPARE(restoreFiles.size(), 1);
    bool opened = false;
    std::unique_ptr<ExperimentManager::Experiment> record(
        RestoreFileReader(restore.path()).read(restoreFiles.first(), &opened));
    QVERIFY(record && record->secondExperiment);
    std::unique_ptr<ExperimentManager::Experiment> second(record->secondExperiment);
    std::unique_ptr<Specimen> firstSpecimen(record->specimen);
    std::unique_ptr<Specimen> secondSpecimen(second->specimen);
    QCOMPARE(second->state, 3);
    QCOMPARE(record->state, 2);

    const int traceBefore = m_simulator.simulatorLog().size();
    Host resumed(QStringLiteral(KORVEN_DOUBLEOPERATOR_RUNNER), arguments + QStringList{QStringLiteral("--resume")});
    QVERIFY(reached(resumed, QStringLiteral("resumed"), 30000));
    QVERIFY(reached(resumed, QStringLiteral("finished 2"), 90000));
    QVERIFY(reached(resumed, QStringLiteral("running 1"), 60000));
    // The end went on: parked again, the loading not started.
    QVERIFY2(!resumed.line(QStringLiteral("parking 2")).isEmpty(), qPrintable(resumed.output()));
    QVERIFY2(resumed.line(QStringLiteral("running 2")).isEmpty(), qPrintable(resumed.output()));
    const QString loaded = resumed.line(QStringLiteral("loaded 2 "));
    const double firstRead = loaded.section(QLatin1Char(' '), 2, 2).toDouble();
    const double highest = loaded.section(QLatin1Char(' '), 3, 3).toDouble();
    QVERIFY2(!loaded.isEmpty() && highest <= firstRead + 0.5, qPrintable(resumed.output()));
    for (const QByteArray &line : m_simulator.simulatorLog().mid(traceBefore).split('\n')) {
        if (line.contains("board 1: ControllerSet "))
            QVERIFY2(line.contains("CtrlLoad0"), line.constData());
    }
    // Its file kept whole, no loaded row after the kill.
    const QByteArray after = TestSupport::readFile(csv(secondFile));
    QVERIFY(after.startsWith(before));
    QCOMPARE(timeRunningBack(rowTimes(after)), QString());
    const QList<double> pressures = DataRows::columnValues(after, "VerticalPressure");
    QVERIFY(pressures.size() >= rowTimes(before).size());
    for (int i = rowTimes(before).size(); i < pressures.size(); ++i)
        QVERIFY2(pressures.at(i) <= firstRead + 0.5, after.mid(before.size()).constData());
}

// The first frame loads its specimen by two steps the operator ends, 20 and
// 40 kPa. The board refuses its regulator's lock from the second step on, so
// that step fails with the first one's load held; killed there and resumed,
// the frame waits failed, and its "Начать" (the lock taken again) sets the
// second step: the board gets its target first, never the first step's
// again, and the run tells that step, not the first.
void TestCompressionDoubleKill::failedStepResumedRunAgainTakesItUp()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path(),
                                QStringLiteral("--static-kpa"), QStringLiteral("20,40")};
    const QRegularExpression frameTarget(QStringLiteral("ControllerSet CtrlLoad0: target=([0-9.eE+-]+)"));
    const auto firstTarget = [&frameTarget](const QByteArray &trace) {
        const QRegularExpressionMatch set = frameTarget.match(QString::fromUtf8(trace));
        return set.hasMatch() ? set.captured(1).toDouble() : qQNaN();
    };
    const auto record = [&restore]() {
        const QStringList files = RestoreFileNames::listRestoreFiles(restore.path());
        ExperimentManager::Experiment frame;
        if (files.size() != 1)
            return frame;
        bool opened = false;
        std::unique_ptr<ExperimentManager::Experiment> read(RestoreFileReader(restore.path()).read(files.first(), &opened));
        if (!read)
            return frame;
        delete read->specimen;
        if (read->secondExperiment) {
            delete read->secondExperiment->specimen;
            delete read->secondExperiment;
        }
        frame = *read;
        frame.specimen = nullptr;
        frame.secondExperiment = nullptr;
        return frame;
    };

    double firstStepTarget = qQNaN();
    {
        Host first(QStringLiteral(KORVEN_COMPRESSIONDOUBLE_RUNNER),
                   arguments + QStringList{QStringLiteral("--from-step"), QStringLiteral("0"), QStringLiteral("--next-at"),
                                           QStringLiteral("0.75")});
        QVERIFY(reached(first, QStringLiteral("step 0 at"), 90000));
        // The first step's load set and locked; the lock refused from then on.
        QTRY_VERIFY_WITH_TIMEOUT(std::isfinite(firstStepTarget = firstTarget(m_simulator.simulatorLog())), 30000);
        QTest::qWait(2000);
        QVERIFY(m_simulator.refuseCommands(QStringLiteral("CtrlLoad0"), int(ControllerCommand::ControllerLock)));
        QVERIFY(reached(first, QStringLiteral("failed 1"), 120000));
        // It failed in the second step, the first one's load held.
        bool secondStepRefused = false;
        for (const auto &line : first.lines)
            secondStepRefused = secondStepRefused
                                || (line.first.startsWith(QLatin1String("said 1: "))
                                    && line.first.contains(QStringLiteral("ступень нагружения 2 (40 кПа) не установлена")));
        QVERIFY2(secondStepRefused, qPrintable(first.output()));
        QTRY_VERIFY_WITH_TIMEOUT(record().state == 0 && record().preparedOperations >= 0, 30000);
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    QVERIFY(m_simulator.acceptCommands(QStringLiteral("CtrlLoad0")));
    const qsizetype traceAtKill = m_simulator.simulatorLog().size();

    Host second(QStringLiteral(KORVEN_COMPRESSIONDOUBLE_RUNNER),
                arguments + QStringList{QStringLiteral("--restore"), QStringLiteral("--start-failed")});
    QVERIFY(reached(second, QStringLiteral("start clicked"), 60000));
    QVERIFY(reached(second, QStringLiteral("step 1 at"), 90000));
    QVERIFY2(second.line(QStringLiteral("step 0 at")).isEmpty(), qPrintable(second.output()));
    QVERIFY(reached(second, QStringLiteral("said 1: Ступень нагружения 2..."), 30000));
    QVERIFY2(second.line(QStringLiteral("said 1: Ступень нагружения 1...")).isEmpty(), qPrintable(second.output()));
    // The second step's 40 kPa, about twice the first one's force.
    double sent = qQNaN();
    QTRY_VERIFY_WITH_TIMEOUT(std::isfinite(sent = firstTarget(m_simulator.simulatorLog().mid(traceAtKill))), 30000);
    QVERIFY2(sent > 1.5 * firstStepTarget,
             qPrintable(QStringLiteral("the first step's target %1, the run again's first %2")
                            .arg(firstStepTarget)
                            .arg(sent)));
}

QTEST_GUILESS_MAIN(TestCompressionDoubleKill)
#include "tst_compressiondoublekill.moc"
