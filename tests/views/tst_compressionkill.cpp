// A relaxation compression test killed (SIGKILL) in the middle of a step and
// started again from its restore file: the second run continues the step and
// ends the test, keeps every row the first run wrote and appends its own rows
// with a time that never runs back; the restore file goes after the end. The
// simulated board stays up in between, as a real controller does: a drive
// the killed run left moving goes on moving until the next run stops it. A
// step that runs for a time ends at its programmed length from its begin, the
// outage counted. The outage the panel's log states counts from the data
// file's last row, however much later the restore record was written.

#include "DataRows.h"
#include "RunnerSteps.h"
#include "SimulatorFixture.h"
#include "StepRows.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using DataRows::rowTimes;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3"};

QString dataFile(const QString &folder)
{
    QDir dir(folder);
    const QStringList csv = dir.entryList({QStringLiteral("*.csv")}, QDir::Files);
    return csv.size() == 1 ? dir.filePath(csv.first()) : QString();
}


bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs, QByteArray *output = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray seen;
    while (clock.elapsed() < timeoutMs) {
        if (process.waitForReadyRead(200))
            seen += process.readAllStandardOutput();
        if (seen.contains(line)) {
            if (output)
                *output += seen;
            return true;
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    if (output)
        *output += seen;
    return false;
}

// The runner on the simulated board's bare port name (as the search for
// instruments gives it), headless.
void startRunner(QProcess &process, const QString &port, const QString &data, const QString &restore,
                 const QStringList &options = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KORVEN_COMPRESSION_RUNNER),
                  QStringList{QFileInfo(port).fileName(), data, restore} + options);
}

// The first row whose time runs back, or empty.
QString timeRunningBack(const QList<double> &times)
{
    for (int i = 1; i < times.size(); ++i) {
        if (times.at(i) < times.at(i - 1))
            return QStringLiteral("row %1: %2 after %3").arg(i).arg(times.at(i)).arg(times.at(i - 1));
    }
    return QString();
}

// The first of the rows (without header) whose loading rate ("Epsilon3")
// equals its vertical pressure, a loaded one, or empty.
QString rateEqualToPressure(const QByteArray &rows)
{
    for (const QByteArray &line : rows.split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        if (cells.size() < 13)
            continue;
        const double pressure = QByteArray(cells.at(3)).replace(',', '.').toDouble();
        const double rate = QByteArray(cells.at(12)).replace(',', '.').toDouble();
        if (pressure > 1.0 && rate == pressure)
            return QString::fromUtf8(line);
    }
    return QString();
}

// Every data file under the folder, subfolders included.
QStringList dataFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class TestCompressionKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void killedMidStepAndResumed();
    void killedWhileTheDriveMovesAndResumed();
    void resumedTimedStepEndsOnTime();
    void outageCountsFromTheLastRow();
    void resumedStaticStepHighlighted_data();
    void resumedStaticStepHighlighted();

private:
    SimulatorFixture m_simulator;
};

void TestCompressionKill::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// Each case on a board just switched on: what a case leaves on its
// specimen (a load a killed test held) is not the next case's to zero under.
void TestCompressionKill::init()
{
    m_simulator.stop();
    // Under /dev: the instrument name holds a bare port name, as in the lab.
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir), qPrintable(m_simulator.errorString()));
}

void TestCompressionKill::killedMidStepAndResumed()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());

    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path());
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitForLine(first, "step 0", 30000), first.readAllStandardError().right(2000).constData());
    // Well into the first step's 12 s.
    QTest::qWait(7000);
    QVERIFY(TestSupport::killAndWait(first));
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files).size(), 2);
    const QString path = dataFile(data.path());
    QVERIFY(!path.isEmpty());
    const QByteArray before = TestSupport::readFile(path);
    const QByteArray wholeBefore = before.left(before.lastIndexOf('\n') + 1);
    const QList<double> timesBefore = rowTimes(before);
    QVERIFY(timesBefore.size() > 1);

    QProcess second;
    startRunner(second, m_simulator.portName(), data.path(), restore.path(), {QStringLiteral("--restore")});
    QVERIFY(second.waitForStarted());
    // It continues the first step, then takes the second; the step table
    // highlights the step that runs, from the resume on.
    QByteArray output;
    QVERIFY2(waitForLine(second, "step 0", 20000, &output), second.readAllStandardError().right(2000).constData());
    QVERIFY2(second.waitForFinished(90000), second.readAllStandardOutput().constData());
    output += second.readAllStandardOutput();
    QCOMPARE(highlightedElsewhere(output), QString());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    const QByteArray after = TestSupport::readFile(path);
    QVERIFY(after.startsWith(wholeBefore));
    const QList<double> times = rowTimes(after);
    QVERIFY(times.size() > timesBefore.size() + 2);
    QCOMPARE(timeRunningBack(times), QString());
    QCOMPARE(rateEqualToPressure(after.mid(wholeBefore.size())), QString());
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
}

// Set up as the wizard does (its data file in a folder of its own), killed
// while the load frame's drive moves and a regulator holds the second axis:
// the drive runs on until the next program finds the restore file; from
// that scan on the drive stands while the held load stays held, the operator
// reads why in the panel's log, and the resumed test runs from the start
// button to its end in the one data file of the first run.
void TestCompressionKill::killedWhileTheDriveMovesAndResumed()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());

    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path(),
                {"--step-mm", "0.06", "--hold-shear-n", "300", "--chain", "s1"});
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitForLine(first, "step 0", 30000), first.readAllStandardError().right(2000).constData());
    // The drive moves the step's way; the regulator holds the second axis.
    QVERIFY(QTest::qWaitFor([&] { return m_simulator.driveState("ActLoad0").rateStepsPerSecond != 0.0; }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return m_simulator.driveState("ActShear0").regulatorMode != 0; }, 5000));
    // A scan or two into the 12 s of loading.
    QTest::qWait(4500);
    QVERIFY(m_simulator.driveState("ActLoad0").rateStepsPerSecond != 0.0);
    QVERIFY(TestSupport::killAndWait(first));
    const QStringList filesBefore = dataFiles(data.path());
    QCOMPARE(filesBefore.size(), 1);
    const QString path = filesBefore.first();
    QVERIFY2(QFileInfo(path).dir() != QDir(data.path()), qPrintable(path)); // in the test's own folder

    // The board keeps running the drive with no program to stop it.
    const SimulatorFixture::DriveState left = m_simulator.driveState("ActLoad0");
    QVERIFY(left.rateStepsPerSecond != 0.0);
    QTest::qWait(500);
    QVERIFY(m_simulator.driveState("ActLoad0").positionSteps != left.positionSteps);
    const QByteArray before = TestSupport::readFile(path);
    const QByteArray wholeBefore = before.left(before.lastIndexOf('\n') + 1);
    const int rowsBefore = rowTimes(before).size();
    QVERIFY(rowsBefore >= 1);

    QProcess second;
    startRunner(second, m_simulator.portName(), data.path(), restore.path(),
                {"--restore", "--store", "--start-after-ms", "10000"});
    QVERIFY(second.waitForStarted());
    QByteArray output;
    QVERIFY2(waitForLine(second, "scanned", 20000, &output), second.readAllStandardError().right(2000).constData());
    QElapsedTimer sinceScan;
    sinceScan.start();
    QVERIFY(QTest::qWaitFor([&] { return m_simulator.driveState("ActLoad0").rateStepsPerSecond == 0.0; }, 20000));
    QVERIFY2(sinceScan.elapsed() <= 2000, qPrintable(QString::number(sinceScan.elapsed())));
    const double standing = m_simulator.driveState("ActLoad0").positionSteps;
    QTest::qWait(5000);
    QCOMPARE(m_simulator.driveState("ActLoad0").positionSteps, standing);
    const SimulatorFixture::DriveState held = m_simulator.driveState("ActShear0");
    QVERIFY(held.regulatorMode != 0);

    // The panel's log tells the operator; the resumed test runs to its end.
    QVERIFY2(waitForLine(second, "step 1", 60000, &output), output.constData());
    QVERIFY2(output.contains("log: Найдено незавершенное испытание"), output.constData());
    // A note of what the resume found, no fault.
    QVERIFY2(output.contains("logged ИНФО: Найдено незавершенное испытание"), output.constData());
    QVERIFY2(second.waitForFinished(120000), second.readAllStandardOutput().constData());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    output += second.readAllStandardOutput();
    QCOMPARE(highlightedElsewhere(output), QString());

    // One data file, one header, the rows of both runs in time order.
    QCOMPARE(dataFiles(data.path()), QStringList{path});
    const QByteArray after = TestSupport::readFile(path);
    QVERIFY(after.startsWith(wholeBefore));
    QCOMPARE(after.count("Time"), before.count("Time"));
    QCOMPARE(after.split('\n').first(), before.split('\n').first());
    const QList<double> times = rowTimes(after);
    QVERIFY(times.size() > rowsBefore + 2);
    QCOMPARE(timeRunningBack(times), QString());
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
}

// A step of 30 s killed some seconds in and resumed after an outage: the
// step's time counts the outage and runs on from the moment the test resumed
// at, not from the moment the resumed run takes the step up again (after the
// hold before a first step), so the next step begins 30 s after the step
// began, within a scan and the test time's second.
void TestCompressionKill::resumedTimedStepEndsOnTime()
{
    const double StepS = 30.0;
    const QStringList step{QStringLiteral("--step-s"), QString::number(StepS)};
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());

    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path(), step);
    QVERIFY(first.waitForStarted());
    QByteArray firstOutput;
    QVERIFY2(waitForLine(first, "step 0 at", 30000, &firstOutput), first.readAllStandardError().right(2000).constData());
    const double began = stepAt(firstOutput, 0);
    QVERIFY2(std::isfinite(began), firstOutput.constData());
    QTest::qWait(6000);
    QVERIFY(TestSupport::killAndWait(first));
    // The program is away for a while; the specimen stays loaded.
    QTest::qWait(3000);

    QProcess second;
    startRunner(second, m_simulator.portName(), data.path(), restore.path(),
                step + QStringList{QStringLiteral("--restore")});
    QVERIFY(second.waitForStarted());
    QByteArray output;
    QVERIFY2(waitForLine(second, "step 1 at", 90000, &output), second.readAllStandardError().right(2000).constData());
    QVERIFY(TestSupport::killAndWait(second));
    // The resumed run took the step up again before it ended.
    QVERIFY2(output.contains("step 0 at"), output.constData());
    const double ended = stepAt(output, 1);
    QVERIFY2(std::isfinite(ended), output.constData());
    const double lengthS = (ended - began) * 60.0;
    const double scanS = 1.0;
    QVERIFY2(std::fabs(lengthS - StepS) <= scanS + 1.0,
             qPrintable(QStringLiteral("the step ran %1 s of the test's time").arg(lengthS)));
}

// Killed in a long step; its last row 30 s older than its restore record (as
// rows a full disk held back leave it), resumed through the store of
// unfinished experiments after a wait: "Перерыв в записи испытания: N с"
// counts from the last row, not from the record.
void TestCompressionKill::outageCountsFromTheLastRow()
{
    const qint64 RowsOlderS = 30;
    const QStringList step{QStringLiteral("--step-s"), QStringLiteral("300")};
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());

    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path(), step);
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitForLine(first, "step 0 at", 30000), first.readAllStandardError().right(2000).constData());
    // Some rows of the step written.
    QTRY_VERIFY_WITH_TIMEOUT(!dataFile(data.path()).isEmpty(), 15000);
    const QString path = dataFile(data.path());
    QTRY_VERIFY_WITH_TIMEOUT(rowTimes(TestSupport::readFile(path)).size() > 2, 30000);
    QVERIFY(TestSupport::killAndWait(first));
    QDateTime lastRow;
    {
        QFile rows(path);
        QVERIFY(rows.open(QIODevice::ReadWrite));
        lastRow = rows.fileTime(QFileDevice::FileModificationTime).addSecs(-RowsOlderS);
        QVERIFY(rows.setFileTime(lastRow, QFileDevice::FileModificationTime));
    }
    QTest::qWait(3000);

    QProcess second;
    startRunner(second, m_simulator.portName(), data.path(), restore.path(),
                step + QStringList{QStringLiteral("--restore"), QStringLiteral("--store")});
    QVERIFY(second.waitForStarted());
    QByteArray output;
    QVERIFY2(waitForLine(second, "log: Перерыв в записи испытания", 30000, &output),
             (output + second.readAllStandardError().right(2000)).constData());
    const double sinceLastRowS = lastRow.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    // The outage is told as information, not as a fault.
    const QByteArray asInformation("logged ИНФО: Перерыв в записи испытания");
    QVERIFY2(output.contains(asInformation) || waitForLine(second, asInformation, 5000, &output), output.constData());
    QVERIFY(TestSupport::killAndWait(second));
    const QRegularExpression said(QStringLiteral("log: Перерыв в записи испытания: (?:(\\d+) мин )?(\\d+) с"));
    const QRegularExpressionMatch match = said.match(QString::fromUtf8(output));
    QVERIFY2(match.hasMatch(), output.constData());
    const double outageS = match.captured(1).toDouble() * 60.0 + match.captured(2).toDouble();
    // From the last row; the record, written 30 s after it, would give 30 s
    // less. The line is read a moment after it is written.
    QVERIFY2(outageS >= sinceLastRowS - 4.0 && outageS <= sinceLastRowS + 1.0,
             qPrintable(QStringLiteral("outage %1 s, %2 s since the last row").arg(outageS).arg(sinceLastRowS)));
}

// A static compression of three steps the operator ends (25, 50 and 100
// kPa), killed while a step holds its load and resumed as the program finds
// it (the store's scan): the step table marks the step that runs from the
// resume on, not the last row the programme put in.
void TestCompressionKill::resumedStaticStepHighlighted_data()
{
    QTest::addColumn<QStringList>("firstRun"); // the first run's operator
    QTest::addColumn<int>("step");             // the step it is killed in
    QTest::newRow("killed in the first step") << QStringList() << 0;
    QTest::newRow("killed in the second step") << QStringList{QStringLiteral("--next-at"), QStringLiteral("0.25")} << 1;
}

void TestCompressionKill::resumedStaticStepHighlighted()
{
    QFETCH(QStringList, firstRun);
    QFETCH(int, step);
    const QStringList steps{QStringLiteral("--static-kpa"), QStringLiteral("25,50,100")};
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());

    QProcess first;
    startRunner(first, m_simulator.portName(), data.path(), restore.path(), steps + firstRun);
    QVERIFY(first.waitForStarted());
    const QByteArray running = QByteArray("step ") + QByteArray::number(step) + " at";
    QVERIFY2(waitForLine(first, running, 60000), first.readAllStandardError().right(2000).constData());
    // The step's load held a while.
    QTest::qWait(5000);
    QVERIFY(TestSupport::killAndWait(first));

    QProcess second;
    startRunner(second, m_simulator.portName(), data.path(), restore.path(),
                steps + QStringList{QStringLiteral("--restore"), QStringLiteral("--store")});
    QVERIFY(second.waitForStarted());
    QByteArray output;
    QVERIFY2(waitForLine(second, "row ", 60000, &output), (output + second.readAllStandardError().right(2000)).constData());
    // The resumed step held a while, as the operator looks at it.
    QTest::qWait(5000);
    output += second.readAllStandardOutput();
    QVERIFY(TestSupport::killAndWait(second));
    QCOMPARE(highlightedElsewhere(output), QString());
    QVERIFY2(output.contains(QByteArray("row ") + QByteArray::number(step) + " for step "), output.constData());
}

QTEST_GUILESS_MAIN(TestCompressionKill)
#include "tst_compressionkill.moc"
