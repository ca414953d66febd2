// Direct-shear tests on the simulated board, each in a program of its own
// (shear_runner): a static test runs to its end; a static and a kinematic one
// of the second variant run to theirs; a static test killed (SIGKILL) in its
// shear is found again by the store of unfinished experiments and resumed at
// its shear step with the vertical load back on the specimen; the data file
// keeps every row of the first run and goes on in time order. A test of the
// second variant resumes in its own panel, at the operation it was cut in.
// A kinematic shear killed while the carriage moves resumes its curve where
// the carriage is: no row of zeros, no step back of the shear deformation.
// A board that answers late (a slow bus or a loaded computer) is not taken
// for one that restarted: the test runs to its end unheld.

#include "DataRows.h"
#include "ParkLoadingOperation.h"
#include "RestoreFileReader.h"
#include "RunnerOutput.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using DataRows::rowTimes;
using TestSupport::SimulatorFixture;

namespace {

// A 71.4 mm specimen holds the shear steps of 10 and 20 kPa (40 and 80 N)
// and slips past 100 N, at the third; the drives have 4 mm between their end
// stops, so parking them takes seconds.
const QStringList BoardOptions{"--addresses", "1",   "--gap",    "0", "--stiffness", "5", "--travel",
                               "4",           "--shear-cohesion", "100"};

// A resumed run's way to its end: the rest of the test, then the end's
// parking of both drives, which a starved machine may spend its own bound
// on (answers missed while the drives travel).
constexpr int ResumedEndWaitMs = 120000 + ParkLoadingOperation::OperationTimeoutMs;

QString dataFile(const QString &folder)
{
    QDir dir(folder);
    const QStringList csv = dir.entryList({QStringLiteral("*.csv")}, QDir::Files);
    return csv.size() == 1 ? dir.filePath(csv.first()) : QString();
}

void startRunner(QProcess &process, const QString &port, const QString &data, const QString &restore, int type,
                 const QStringList &options = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KORVEN_SHEAR_RUNNER),
                  QStringList{QFileInfo(port).fileName(), data, restore, QString::number(type)} + options);
}

QString timeRunningBack(const QList<double> &times)
{
    for (int i = 1; i < times.size(); ++i) {
        if (times.at(i) < times.at(i - 1))
            return QStringLiteral("row %1: %2 after %3").arg(i).arg(times.at(i)).arg(times.at(i - 1));
    }
    return QString();
}

// The first row of the constant-rate shear that states no vertical load
// after a row that had one (a row of values not read), or empty.
QString unloadedShearRow(const QByteArray &content)
{
    const int vertical = DataRows::column(content, "VerticalPressure");
    bool loaded = false;
    for (const QList<QByteArray> &cells : DataRows::rowCells(content)) {
        const double pressure = cells.value(vertical).toDouble();
        if (loaded && cells.value(1) == "KinematicShear" && pressure == 0.0)
            return QString::fromUtf8(cells.join('\t'));
        loaded = loaded || pressure > 1.0;
    }
    return QString();
}

// The state, operation and whether a step is recorded, of the restore file
// in the folder; empty when there is none to read.
QString restoreProgress(const QString &folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("INSTR*-??.xml")}, QDir::Files);
    if (files.isEmpty())
        return QString();
    bool opened = false;
    std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(folder).read(files.first(), &opened));
    if (!record)
        return QString();
    const QString progress = QStringLiteral("%1/%2/%3").arg(record->state).arg(record->operationIndex).arg(record->step);
    delete record->specimen;
    return progress;
}

} // namespace

class TestShearKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void runsToItsEnd_data();
    void runsToItsEnd();
    void killedInTheShearAndResumed_data();
    void killedInTheShearAndResumed();
    void killedInAPreparationAndResumed_data();
    void killedInAPreparationAndResumed();
    void kinematicShearKilledAndResumed();

private:
    SimulatorFixture m_simulator;
};

void TestShearKill::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    // Under /dev: the store cuts restore names at the first "-", and the
    // instrument name holds a bare port name, as in the lab.
}

// Every test on a board just switched on: the specimen unloaded, the drives
// at their middle.
void TestShearKill::init()
{
    m_simulator.stop();
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestShearKill::runsToItsEnd_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("shearIndex");
    // More options of the board.
    QTest::addColumn<QStringList>("board");
    QTest::newRow("static") << 65 << 3 << QStringList();
    QTest::newRow("kinematic") << 66 << 3 << QStringList();
    QTest::newRow("static, second variant") << 67 << 4 << QStringList();
    // A slow board (or a loaded computer): the first answer comes after the
    // time-out, while the board's identity is still to be given.
    QTest::newRow("kinematic, first answer late")
        << 66 << 3 << QStringList{QStringLiteral("--late"), QStringLiteral("#1")};
}

// The restore file follows the run (the vertical steps at operation 0, the
// shear with its step) and goes with its companion at the end. Every row
// holds values read: the constant-rate shear begins with its first scan, not
// with a row of zeros under the vertical load. A board that answers late
// has not restarted: the test is never held.
void TestShearKill::runsToItsEnd()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, type);
    QFETCH(int, shearIndex);
    QFETCH(QStringList, board);
    if (!board.isEmpty()) {
        m_simulator.stop();
        QVERIFY2(m_simulator.start(BoardOptions + board, SimulatorFixture::LinkPlace::DeviceDir),
                 qPrintable(m_simulator.errorString()));
    }
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    QProcess runner;
    startRunner(runner, m_simulator.portName(), data.path(), restore.path(), type);
    QVERIFY(runner.waitForStarted());
    QSet<QString> seen;
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // A held test never ends: the wait ends with the hold.
    while (runner.state() != QProcess::NotRunning && clock.elapsed() < 120000 && !output.contains("held")) {
        const QString progress = restoreProgress(restore.path());
        if (!progress.isEmpty())
            seen << progress;
        if (runner.waitForReadyRead(100))
            output += runner.readAllStandardOutput();
    }
    output += runner.readAllStandardOutput();
    QVERIFY2(!output.contains("held"), output.constData());
    QVERIFY2(runner.state() == QProcess::NotRunning, output.constData());
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY2(output.contains("finished"), output.constData());
    const QStringList progress(seen.begin(), seen.end());
    QVERIFY2(seen.contains(QStringLiteral("2/0/0")) && seen.contains(QStringLiteral("2/0/1")),
             qPrintable(progress.join(' ')));
    const QString shear = QStringLiteral("2/%1/").arg(shearIndex);
    const bool atShear = std::any_of(progress.begin(), progress.end(),
                                     [&](const QString &p) { return p.startsWith(shear); });
    QVERIFY2(atShear, qPrintable(progress.join(' ')));
    if (type != 66) {
        QVERIFY2(seen.contains(shear + QStringLiteral("0")) && seen.contains(shear + QStringLiteral("1")),
                 qPrintable(progress.join(' ')));
    }
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
    QVERIFY(DataRows::wholeRows(dataFile(data.path())) > 5);
    const QByteArray content = TestSupport::readFile(dataFile(data.path()));
    QVERIFY(DataRows::column(content, "VerticalPressure") > 0);
    QCOMPARE(unloadedShearRow(content), QString());
}

void TestShearKill::killedInTheShearAndResumed_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("shearIndex");
    QTest::newRow("static") << 65 << 3;
    QTest::newRow("static, second variant") << 67 << 4;
}

void TestShearKill::killedInTheShearAndResumed()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, type);
    QFETCH(int, shearIndex);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path(), type);
    QVERIFY(first.waitForStarted());
    QByteArray output;
    // Killed once its restore file says it shears at its second step.
    const QByteArray secondShearStep = QStringLiteral("step %1 1").arg(shearIndex).toUtf8();
    QVERIFY2(waitForLine(first, secondShearStep, 90000, &output), output.constData());
    QVERIFY(QTest::qWaitFor([&] { return restoreProgress(restore.path()) == QStringLiteral("2/%1/1").arg(shearIndex); },
                            3000));
    QVERIFY(TestSupport::killAndWait(first));
    const QString path = dataFile(data.path());
    QVERIFY(!path.isEmpty());
    const QByteArray before = TestSupport::readFile(path);
    const QByteArray wholeBefore = before.left(before.lastIndexOf('\n') + 1);
    const int rowsBefore = rowTimes(before).size();

    QProcess second;
    // The program log (standard error) with the runner's lines.
    second.setProcessChannelMode(QProcess::MergedChannels);
    startRunner(second, m_simulator.portName(), data.path(), restore.path(), type, {QStringLiteral("--resume")});
    QVERIFY(second.waitForStarted());
    QByteArray resumed;
    QVERIFY2(waitForLine(second, QStringLiteral("resumed %1").arg(type).toUtf8(), 20000, &resumed),
             resumed.constData());
    const QByteArray shearStarted = QStringLiteral("operation %1").arg(shearIndex).toUtf8();
    QVERIFY2(waitForLine(second, shearStarted, 20000, &resumed), resumed.constData());
    // The last vertical load (50 kPa on the specimen) went back on first.
    const int reapplied = resumed.indexOf("vertical load re-applied 200.");
    QVERIFY2(reapplied >= 0 && reapplied < resumed.indexOf(shearStarted), resumed.constData());
    QVERIFY2(waitForLine(second, "\nfinished\n", ResumedEndWaitMs, &resumed), resumed.right(2000).constData());
    const bool ended = second.waitForFinished(10000);
    resumed += second.readAll();
    if (!ended) {
        QFile dump(QDir::temp().filePath(QStringLiteral("shear_runner-resumed.log")));
        if (dump.open(QIODevice::WriteOnly))
            dump.write(resumed);
    }
    QVERIFY2(ended, "the resumed runner did not end; its output is in shear_runner-resumed.log");
    QCOMPARE(second.exitCode(), 0);
    // No vertical loading, adjustment or zeroing again; the shear went on
    // from its second step.
    for (int i = 0; i < shearIndex; ++i)
        QVERIFY2(!resumed.contains(QStringLiteral("operation %1\n").arg(i).toUtf8()), resumed.constData());
    QVERIFY2(resumed.contains(QStringLiteral("step %1 1").arg(shearIndex).toUtf8())
                 && !resumed.contains(QStringLiteral("step %1 0").arg(shearIndex).toUtf8()),
             resumed.constData());

    const QByteArray after = TestSupport::readFile(path);
    QVERIFY(after.startsWith(wholeBefore));
    const QList<double> times = rowTimes(after);
    QVERIFY(times.size() > rowsBefore + 2);
    QCOMPARE(timeRunningBack(times), QString());
    // The record of a test that reached its end goes with it; the program
    // log tells what kept it.
    const QStringList kept = QDir(restore.path()).entryList(QDir::Files);
    QVERIFY2(kept.isEmpty(), qPrintable(kept.join(QLatin1String(", ")) + QLatin1Char('\n')
                                        + QString::fromUtf8(resumed.right(6000))));
}

void TestShearKill::killedInAPreparationAndResumed_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("operation");
    QTest::newRow("shear force zeroing") << 67 << 1;
    QTest::newRow("shear adjustment") << 67 << 2;
    QTest::newRow("shear deformation zeroing") << 67 << 3;
    QTest::newRow("kinematic, shear adjustment") << 68 << 2;
}

// Killed as a preparatory operation of the shear starts: the second variant
// resumes in its own panel, runs that operation and the ones after it, and
// ends; the operations before it do not run again.
void TestShearKill::killedInAPreparationAndResumed()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, type);
    QFETCH(int, operation);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path(), type,
                {QStringLiteral("--kill-at"), QString::number(operation)});
    QVERIFY(first.waitForStarted());
    QVERIFY(first.waitForFinished(120000));
    QByteArray output = first.readAllStandardOutput();
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    QVERIFY2(output.contains(QStringLiteral("operation %1").arg(operation).toUtf8()), output.constData());
    QCOMPARE(restoreProgress(restore.path()).section('/', 0, 1), QStringLiteral("2/%1").arg(operation));

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    startRunner(second, m_simulator.portName(), data.path(), restore.path(), type, {QStringLiteral("--resume")});
    QVERIFY(second.waitForStarted());
    QByteArray resumed;
    const QByteArray resumedAt = QStringLiteral("resumed %1 at operation %2").arg(type).arg(operation).toUtf8();
    QVERIFY2(waitForLine(second, resumedAt, 20000, &resumed), resumed.constData());
    QVERIFY2(waitForLine(second, "panel ShearExperimentViewM1", 5000, &resumed), resumed.constData());
    QVERIFY2(waitForLine(second, "\nfinished\n", ResumedEndWaitMs, &resumed), resumed.right(3000).constData());
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    // The operation it was cut in runs first, then every one after it.
    QList<int> started;
    for (const QByteArray &line : resumed.split('\n')) {
        if (line.startsWith("operation "))
            started << line.mid(10).toInt();
    }
    QList<int> expected;
    for (int i = operation; i <= 4; ++i)
        expected << i;
    QCOMPARE(started, expected);
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
}

void TestShearKill::kinematicShearKilledAndResumed()
{
    KORVEN_SHARDED_ROW();
    const int type = 66;
    const int shearIndex = 3;
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path(), type);
    QVERIFY(first.waitForStarted());
    QByteArray output;
    QVERIFY2(waitForLine(first, QStringLiteral("operation %1").arg(shearIndex).toUtf8(), 90000, &output),
             output.constData());
    // Killed a third of the way to its 0.3 mm, with the carriage moving.
    QString path;
    auto shearDeform = [&] {
        path = dataFile(data.path());
        const QList<double> deform = DataRows::columnValues(TestSupport::readFile(path), "ShearDeform");
        return deform.isEmpty() ? 0.0 : deform.last();
    };
    QTRY_VERIFY_WITH_TIMEOUT(shearDeform() >= 0.1, 30000);
    QVERIFY(TestSupport::killAndWait(first));
    const QByteArray before = TestSupport::readFile(path);
    const int rowsBefore = rowTimes(before).size();
    const double deformBefore = DataRows::columnValues(before, "ShearDeform").last();
    QVERIFY2(deformBefore < 0.3, qPrintable(QString::number(deformBefore)));

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    startRunner(second, m_simulator.portName(), data.path(), restore.path(), type, {QStringLiteral("--resume")});
    QVERIFY(second.waitForStarted());
    QByteArray resumed;
    QVERIFY2(waitForLine(second, "\nfinished\n", ResumedEndWaitMs, &resumed), resumed.right(2000).constData());
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);

    const QByteArray after = TestSupport::readFile(path);
    QVERIFY(after.startsWith(before.left(before.lastIndexOf('\n') + 1)));
    const QList<double> deform = DataRows::columnValues(after, "ShearDeform");
    const QList<double> pressure = DataRows::columnValues(after, "ShearPressure");
    QVERIFY2(deform.size() > rowsBefore + 2, after.constData());
    double highest = deformBefore;
    for (int i = rowsBefore; i < deform.size(); ++i) {
        QVERIFY2(!(deform.at(i) == 0.0 && pressure.at(i) == 0.0), qPrintable(QStringLiteral("row %1 of zeros").arg(i)));
        QVERIFY2(deform.at(i) >= highest - 0.005,
                 qPrintable(QStringLiteral("row %1: %2 mm after %3 mm").arg(i).arg(deform.at(i)).arg(highest)));
        highest = std::max(highest, deform.at(i));
    }
    QCOMPARE(timeRunningBack(rowTimes(after)), QString());
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestShearKill)
#include "tst_shearkill.moc"
