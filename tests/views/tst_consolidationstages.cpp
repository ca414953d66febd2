// The consolidation, compaction and deviator stage panels end to end on the
// simulated triaxial cell with a consolidating specimen, each in the stand-in
// of the triaxial panel (stage_host, offscreen): the consolidation holds its
// first step for its time and records the last one until the operator's next
// step; the compaction holds its first step and ends by itself once the cell
// volume has settled, its cell readout showing the step's pressure as set;
// the deviator loads the specimen at 2 mm/min and ends at
// its 0.3 mm. A compaction killed (SIGKILL) in its first step resumes from
// its restore file on the same board: the earlier rows stay, the time never
// runs back and the step ends on what was left of it. A consolidation killed
// while it records, its files last written a minute before the restart (the
// program away for 60 s more than it was), resumes at the real time since
// the test began: the rows and the consolidation processing show the outage
// as a gap, the cell volume goes on from where it was, and the log states it
// once. Answers to the polls spoilt on the line, or the board silent a
// while, as the consolidation records leave the points its processing takes
// those of the step's rows in the data file. A timed step of the saturation or
// the compaction killed and resumed by a start that waits ends at its length
// from its begin, the outage counted, however long the start waited. A deviator killed while it loads
// resumes its curve where the frame is: no row of zeros, no step back of
// the deformation, and the loading ends at its own target.

#include "DataRows.h"
#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

using DataRows::columnValues;
using DataRows::rowTimes;
using DataRows::wholeRows;
using TestSupport::SimulatorFixture;

namespace {

// The specimen shrinks by 3 mm3 per kPa of cell pressure, half of it within
// a second, nearly all within 10 s.
const QStringList ConsolidatingCell{"--addresses", "1", "--creep", "0", "--compressibility", "3",
                                    "--consolidation-time", "5"};

QString dataFile(const QString &folder)
{
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}



} // namespace

class TestConsolidationStages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { m_simulator.stop(); }
    void consolidationRun();
    void compactionRun();
    void compactionKilledAndResumed();
    void consolidationOutageCounted();
    void damagedAnswersLeaveOneSeries_data();
    void damagedAnswersLeaveOneSeries();
    void resumedTimedStepEndsOnTime_data();
    void resumedTimedStepEndsOnTime();
    void deviatorKinematicRun();
    void deviatorKilledAndResumed();

private:
    QStringList arguments(const QString &stage) const
    {
        // The bare port name, as the search for instruments gives it.
        return {QFileInfo(m_simulator.portName()).fileName(), m_data->path(), m_restore->path(), stage};
    }
    // The restore file and its companion. A file being replaced shows for a
    // moment beside them under a name of its own ("<name>.xml.AbC123"): the
    // new content is linked there and then renamed over the old file.
    QStringList restoreFiles() const
    {
        return QDir(m_restore->path()).entryList({QStringLiteral("*.xml")}, QDir::Files);
    }

    SimulatorFixture m_simulator;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_restore;
};

void TestConsolidationStages::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TestConsolidationStages::init()
{
    m_data.reset(new QTemporaryDir);
    m_restore.reset(new QTemporaryDir);
    QVERIFY(m_data->isValid() && m_restore->isValid());
    // Under /dev: the instrument name holds a bare port name, as in the lab.
    QVERIFY2(m_simulator.start(ConsolidatingCell, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestConsolidationStages::consolidationRun()
{
    Host host(arguments(QStringLiteral("consolidation")));
    const qint64 first = host.waitFor(QStringLiteral("step 0"), 20000);
    QVERIFY2(first >= 0, qPrintable(host.output()));
    // Both files while it runs.
    QTRY_COMPARE_WITH_TIMEOUT(restoreFiles().size(), 2, 15000);
    const qint64 second = host.waitFor(QStringLiteral("step 1"), 30000);
    QVERIFY2(second >= 0, qPrintable(host.output()));
    // Held for its 10 s once the pressure was there.
    QVERIFY2(second - first >= 10000, qPrintable(QString::number(second - first)));
    const qint64 next = host.waitFor(QStringLiteral("next step"), 40000);
    QVERIFY2(next >= 0, qPrintable(host.output()));
    QVERIFY2(next - second >= 15000, qPrintable(QString::number(next - second)));
    QVERIFY2(host.waitFor(QStringLiteral("finished"), 15000) >= 0, qPrintable(host.output()));
    QVERIFY2(host.arrival(QStringLiteral("finished")) < 60000, qPrintable(host.output()));
    QVERIFY(host.process.waitForFinished(5000));
    QCOMPARE(host.process.exitCode(), 0);
    const QString readouts = host.line(QStringLiteral("readouts"));
    QVERIFY2(!readouts.contains(QStringLiteral("--")), qPrintable(readouts));
    const QString data = dataFile(m_data->path());
    QVERIFY(!data.isEmpty());
    // The recorded step, a row a scan.
    QVERIFY2(wholeRows(data) >= 5, qPrintable(QString::fromUtf8(TestSupport::readFile(data))));
    QCOMPARE(restoreFiles(), QStringList());
}

void TestConsolidationStages::compactionRun()
{
    Host host(arguments(QStringLiteral("compaction")));
    const qint64 first = host.waitFor(QStringLiteral("step 0"), 20000);
    QVERIFY2(first >= 0, qPrintable(host.output()));
    const qint64 second = host.waitFor(QStringLiteral("step 1"), 30000);
    QVERIFY2(second >= 0, qPrintable(host.output()));
    QVERIFY2(second - first >= 9500, qPrintable(QString::number(second - first)));
    // It ends by itself once the volume has settled.
    QVERIFY2(host.waitFor(QStringLiteral("finished"), 40000) >= 0, qPrintable(host.output()));
    QVERIFY2(host.arrival(QStringLiteral("finished")) < 60000, qPrintable(host.output()));
    QVERIFY(host.process.waitForFinished(5000));
    QCOMPARE(host.process.exitCode(), 0);
    const QString readouts = host.line(QStringLiteral("readouts"));
    QVERIFY2(!readouts.contains(QStringLiteral("--")), qPrintable(readouts));
    // The cell readout shows the step's 100 kPa as it was set: the program
    // aims the cell volumeter's regulator its band past the step, and the
    // regulator stops at the band's edge.
    const QString cellReadout = readouts.section(QStringLiteral(" | "), 0, 0);
    QVERIFY2(cellReadout.contains(QStringLiteral("font-size:20pt;\">100</span>")), qPrintable(readouts));
    const QString data = dataFile(m_data->path());
    QVERIFY2(wholeRows(data) >= 8, qPrintable(QString::fromUtf8(TestSupport::readFile(data))));
    QCOMPARE(restoreFiles(), QStringList());
}

void TestConsolidationStages::compactionKilledAndResumed()
{
    const QStringList args = arguments(QStringLiteral("compaction")) + QStringList{"--hold", "20"};
    QByteArray wholeBefore;
    QList<double> timesBefore;
    QString path;
    {
        Host first(args);
        QVERIFY2(first.waitFor(QStringLiteral("step 0"), 20000) >= 0, qPrintable(first.output()));
        // Well into the first step's 20 s.
        QTest::qWait(8000);
        QVERIFY(TestSupport::killAndWait(first.process));
        QCOMPARE(restoreFiles().size(), 2);
        path = dataFile(m_data->path());
        QVERIFY(!path.isEmpty());
        const QByteArray before = TestSupport::readFile(path);
        wholeBefore = before.left(before.lastIndexOf('\n') + 1);
        timesBefore = rowTimes(before);
        QVERIFY(timesBefore.size() > 1);
    }

    Host second(args + QStringList{"--restore"});
    const qint64 again = second.waitFor(QStringLiteral("step 0"), 20000);
    QVERIFY2(again >= 0, qPrintable(second.output()));
    const qint64 next = second.waitFor(QStringLiteral("step 1"), 30000);
    QVERIFY2(next >= 0, qPrintable(second.output()));
    // What was left of the 20 s, not the whole step again.
    QVERIFY2(next - again < 17000, qPrintable(QString::number(next - again)));
    QVERIFY2(second.waitFor(QStringLiteral("finished"), 40000) >= 0, qPrintable(second.output()));
    QVERIFY(second.process.waitForFinished(5000));
    QCOMPARE(second.process.exitCode(), 0);

    const QByteArray after = TestSupport::readFile(path);
    QVERIFY(after.startsWith(wholeBefore));
    const QList<double> times = rowTimes(after);
    QStringList files;
    QDirIterator it(m_data->path(), {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QVERIFY2(times.size() > timesBefore.size() + 2, qPrintable(files.join(' ') + '\n' + QString::fromUtf8(after)));
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times.at(i) >= times.at(i - 1),
                 qPrintable(QStringLiteral("row %1: %2 after %3").arg(i).arg(times.at(i)).arg(times.at(i - 1))));
    QCOMPARE(restoreFiles(), QStringList());
}

// The test's time (minutes) a host printed with "step <step> at"; NaN when
// it has not.
static double stepAt(Host &host, int step)
{
    const QString line = host.line(QStringLiteral("step %1 at ").arg(step));
    return line.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : line.section(' ', 3, 3).toDouble();
}

void TestConsolidationStages::resumedTimedStepEndsOnTime_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("saturation") << QStringLiteral("saturation");
    QTest::newRow("compaction") << QStringLiteral("compaction");
}

// A 90-s first step killed 8 s in; the program away 3 s, and its resumed
// start waits 6 s more, as the panel's automatic start does: the next step
// begins 90 s of the test's time after the first began (the outage and the
// wait counted), within a scan and a second. The step is long enough for the
// resumed preparation to take it up again before its end on a busy machine
// (up to 45 s seen with two cores loaded).
void TestConsolidationStages::resumedTimedStepEndsOnTime()
{
    QFETCH(QString, stage);
    const double StepS = 90.0;
    const QStringList args = arguments(stage) + QStringList{"--hold", QString::number(StepS)};
    double began = 0.0;
    {
        Host first(args);
        QVERIFY2(first.waitFor(QStringLiteral("step 0 at"), 20000) >= 0, qPrintable(first.output()));
        began = stepAt(first, 0);
        QVERIFY2(std::isfinite(began), qPrintable(first.output()));
        QTest::qWait(8000);
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.arrival(QStringLiteral("step 1")) < 0, qPrintable(first.output()));
    }
    QTest::qWait(3000);
    Host second(args + QStringList{"--restore", "--start-after", "6"});
    QVERIFY2(second.waitFor(QStringLiteral("step 1 at"), 240000) >= 0, qPrintable(second.output()));
    // The resumed run took the first step up again before it ended.
    QVERIFY2(std::isfinite(stepAt(second, 0)), qPrintable(second.output()));
    QVERIFY2(stepAt(second, 0) < began + StepS / 60.0,
             qPrintable(QStringLiteral("the resumed preparation ended past the step's end\n%1").arg(second.output())));
    const double lengthS = (stepAt(second, 1) - began) * 60.0;
    const double scanS = 1.0;
    QVERIFY2(std::fabs(lengthS - StepS) <= scanS + 1.0,
             qPrintable(QStringLiteral("the step ran %1 s of the test's time\n%2").arg(lengthS).arg(second.output())));
}

// The times of the "processed <minutes>" lines a host has printed so far.
static QList<double> processed(Host &host)
{
    host.take();
    QList<double> minutes;
    for (const QString &line : host.output().split('\n')) {
        if (line.startsWith(QStringLiteral("processed ")))
            minutes << line.section(' ', 1, 1).toDouble();
    }
    return minutes;
}

void TestConsolidationStages::consolidationOutageCounted()
{
    constexpr double OutageS = 60.0;
    const QStringList args = arguments(QStringLiteral("consolidation"));
    QString path;
    QList<double> timesBefore;
    double processedBefore = 0.0;
    QElapsedTimer sinceKill;
    {
        Host first(args);
        QVERIFY2(first.waitFor(QStringLiteral("step 1"), 30000) >= 0, qPrintable(first.output()));
        // Two points of the recorded step processed and in the file: killed
        // a few seconds into the recording.
        QTRY_VERIFY_WITH_TIMEOUT(processed(first).size() >= 2
                                     && rowTimes(TestSupport::readFile(dataFile(m_data->path()))).size() >= 2,
                                 15000);
        QVERIFY(TestSupport::killAndWait(first.process));
        sinceKill.start();
        processedBefore = processed(first).last();
        path = dataFile(m_data->path());
        timesBefore = rowTimes(TestSupport::readFile(path));
        QVERIFY(timesBefore.size() > 1);
    }
    // The program was away a minute longer: every file of the test was last
    // written 60 s earlier than it was.
    QStringList written{path};
    for (const QString &name : restoreFiles())
        written << QDir(m_restore->path()).filePath(name);
    for (const QString &file : qAsConst(written)) {
        QFile handle(file);
        QVERIFY(handle.open(QIODevice::ReadWrite));
        const QDateTime last = handle.fileTime(QFileDevice::FileModificationTime);
        QVERIFY(handle.setFileTime(last.addMSecs(qint64(-OutageS * 1000)), QFileDevice::FileModificationTime));
    }

    Host second(args + QStringList{"--restore"});
    QTRY_VERIFY_WITH_TIMEOUT(!processed(second).isEmpty(), 20000);
    const double awayS = sinceKill.elapsed() / 1000.0;
    const double processedAfter = processed(second).first();
    // The point's row is in the file once a read of the board's identity has confirmed it.
    QTRY_VERIFY2_WITH_TIMEOUT(rowTimes(TestSupport::readFile(path)).size() > timesBefore.size(),
                              qPrintable(second.output()), 10000);
    const QList<double> times = rowTimes(TestSupport::readFile(path));
    // The time column: a gap of the outage, and of the real time away.
    const double gapS = (times.at(timesBefore.size()) - timesBefore.last()) * 60.0;
    QVERIFY2(gapS >= OutageS && gapS <= OutageS + awayS + 2.0,
             qPrintable(QStringLiteral("gap %1 s, away %2 s").arg(gapS).arg(awayS)));
    for (int i = 1; i < times.size(); ++i)
        QVERIFY(times.at(i) >= times.at(i - 1));
    // The cell volume goes on from where it was: the specimen went on
    // shrinking while the program was away, and the resumed rows count it
    // from the zero the recording began with (killed a few seconds into the
    // recording, before the stand-in's periodic record).
    const QList<double> volumes = columnValues(TestSupport::readFile(path), "CellVolume");
    const double volumeBefore = volumes.at(timesBefore.size() - 1);
    const double volumeAfter = volumes.at(timesBefore.size());
    QVERIFY2(volumeAfter >= volumeBefore - 1.0,
             qPrintable(QStringLiteral("cell volume %1 mm3 before the cut, %2 after the resume")
                            .arg(volumeBefore)
                            .arg(volumeAfter)));
    // The processing's time (since the recorded step began): the same gap.
    const double processedGapS = (processedAfter - processedBefore) * 60.0;
    QVERIFY2(processedGapS >= OutageS && processedGapS <= OutageS + awayS + 3.0,
             qPrintable(QStringLiteral("processing gap %1 s, away %2 s").arg(processedGapS).arg(awayS)));
    QVERIFY2(std::fabs(processedGapS - gapS) <= 2.0,
             qPrintable(QStringLiteral("processing gap %1 s, rows %2 s").arg(processedGapS).arg(gapS)));
    // The log states the outage once, with its length.
    const QStringList outage = second.output().split('\n').filter(QRegularExpression(QStringLiteral("^log .*Перерыв в записи испытания: 1 мин \\d+ с")));
    QCOMPARE(outage.size(), 1);
}

void TestConsolidationStages::damagedAnswersLeaveOneSeries_data()
{
    QTest::addColumn<int>("damage"); // SimulatorFixture::AnswerDamage; -1: the board silent
    QTest::addColumn<int>("count");  // spoilt answers, or seconds of silence
    QTest::newRow("wrong CRC") << int(SimulatorFixture::AnswerDamage::WrongCrc) << 10;
    QTest::newRow("stray tail") << int(SimulatorFixture::AnswerDamage::StrayTail) << 10;
    QTest::newRow("cut short") << int(SimulatorFixture::AnswerDamage::CutShort) << 10;
    QTest::newRow("silent board") << -1 << 3;
}

// The recorded consolidation step with answers to the polls spoilt on the
// line (or the board silent a while) a few points into it: the points the
// "Консолидация" tab processed are the rows of the step in the data file,
// one for one, as far apart in time as the rows (each row at its whole
// second) and with the row's cell volume, so that its result is the one the file gives.
void TestConsolidationStages::damagedAnswersLeaveOneSeries()
{
    QFETCH(int, damage);
    QFETCH(int, count);
    // The board's trace tells every spoilt answer.
    m_simulator.stop();
    QVERIFY2(m_simulator.start(ConsolidatingCell + QStringList{"-v"}, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    Host host(arguments(QStringLiteral("consolidation")));
    QVERIFY2(host.waitFor(QStringLiteral("step 1"), 30000) >= 0, qPrintable(host.output()));
    QTRY_VERIFY_WITH_TIMEOUT(processed(host).size() >= 3, 15000);
    const int from = m_simulator.simulatorLog().size();
    if (damage < 0) {
        QVERIFY(m_simulator.muteBoard());
        QTest::qWait(count * 1000);
        QVERIFY(m_simulator.unmuteBoard());
    } else {
        QVERIFY(m_simulator.damageAnswers(SimulatorFixture::AnswerDamage(damage), count, 3));
        QTRY_VERIFY2_WITH_TIMEOUT(m_simulator.simulatorLog().mid(from).count("answer damaged on the line") == count,
                                  m_simulator.simulatorLog().mid(from).right(3000).constData(), 30000);
    }
    QVERIFY2(host.waitFor(QStringLiteral("finished"), 90000) >= 0, qPrintable(host.output()));
    QVERIFY(host.process.waitForFinished(5000));
    QCOMPARE(host.process.exitCode(), 0);

    // The step's rows, and the points its processing held at the end.
    const QByteArray content = TestSupport::readFile(dataFile(m_data->path()));
    const int stepColumn = DataRows::column(content, "Step");
    const int volumeColumn = DataRows::column(content, "CellVolume");
    QVERIFY(stepColumn >= 0 && volumeColumn >= 0);
    QList<QPair<double, double>> rows; // minutes, mm3
    for (const QList<QByteArray> &cells : DataRows::rowCells(content)) {
        if (cells.value(stepColumn).toInt() == 1)
            rows.append({cells.value(0).toDouble(), cells.value(volumeColumn).toDouble()});
    }
    QList<QPair<double, double>> points; // minutes, relative volume
    for (const QString &line : host.output().split('\n')) {
        if (line.startsWith(QStringLiteral("point ")))
            points.append({line.section(' ', 1, 1).toDouble(), line.section(' ', 2, 2).toDouble()});
    }
    const auto listed = [&] {
        QString text = QStringLiteral("rows:");
        for (const auto &row : qAsConst(rows))
            text += QStringLiteral(" %1/%2").arg(row.first, 0, 'f', 4).arg(row.second, 0, 'f', 3);
        text += QStringLiteral("\npoints:");
        for (const auto &point : qAsConst(points))
            text += QStringLiteral(" %1/%2").arg(point.first, 0, 'f', 4).arg(point.second, 0, 'g', 6);
        return text;
    };
    QVERIFY2(rows.size() >= 5, qPrintable(listed()));
    QVERIFY2(points.size() == rows.size(), qPrintable(listed()));
    // The specimen's volume the relative volume is of, from the point that
    // moved most.
    int most = 0;
    for (int i = 1; i < points.size(); ++i) {
        if (std::abs(points.at(i).second) > std::abs(points.at(most).second))
            most = i;
    }
    QVERIFY2(std::abs(points.at(most).second) > 0.0, qPrintable(listed()));
    const double specimenMm3 = rows.at(most).second / points.at(most).second;
    // The processing counts its points' time from the step's start (less
    // half the approach of its pressure); the rows from the test's.
    const double origin = rows.first().first - points.first().first;
    for (int i = 0; i < rows.size(); ++i) {
        // The time column holds whole seconds to 0.001 min.
        QVERIFY2(std::abs(points.at(i).first + origin - rows.at(i).first) * 60.0 <= 1.1,
                 qPrintable(QStringLiteral("point %1\n%2").arg(i).arg(listed())));
        QVERIFY2(std::abs(points.at(i).second * specimenMm3 - rows.at(i).second) <= 0.01,
                 qPrintable(QStringLiteral("point %1\n%2").arg(i).arg(listed())));
    }
}

void TestConsolidationStages::deviatorKinematicRun()
{
    Host host(arguments(QStringLiteral("deviator")));
    const qint64 loading = host.waitFor(QStringLiteral("loading"), 30000);
    QVERIFY2(loading >= 0, qPrintable(host.output()));
    QTRY_COMPARE_WITH_TIMEOUT(restoreFiles().size(), 2, 15000);
    // 0.3 mm at 2 mm/min: 9 s of travel, and the stage ends by itself.
    QVERIFY2(host.waitFor(QStringLiteral("finished"), 60000) >= 0, qPrintable(host.output()));
    QVERIFY2(host.arrival(QStringLiteral("finished")) - loading >= 8000, qPrintable(host.output()));
    QVERIFY(host.process.waitForFinished(5000));
    QCOMPARE(host.process.exitCode(), 0);
    const QString readouts = host.line(QStringLiteral("readouts"));
    QVERIFY2(!readouts.contains(QStringLiteral("--")), qPrintable(readouts));
    const QString data = dataFile(m_data->path());
    QVERIFY(!data.isEmpty());
    const QByteArray content = TestSupport::readFile(data);
    // Every row whole, the last one ended, time never running back.
    QVERIFY2(wholeRows(data) >= 5, qPrintable(QString::fromUtf8(content)));
    QVERIFY(content.endsWith('\n'));
    const QList<double> times = rowTimes(content);
    for (int i = 1; i < times.size(); ++i)
        QVERIFY(times.at(i) >= times.at(i - 1));
    QCOMPARE(restoreFiles(), QStringList());
}

void TestConsolidationStages::deviatorKilledAndResumed()
{
    const QStringList args = arguments(QStringLiteral("deviator"));
    QString path;
    int rowsBefore = 0;
    double deformBefore = 0.0;
    {
        Host first(args);
        QVERIFY2(first.waitFor(QStringLiteral("loading"), 30000) >= 0, qPrintable(first.output()));
        QTRY_COMPARE_WITH_TIMEOUT(restoreFiles().size(), 2, 15000);
        // Killed early on its way, with the frame moving (the board keeps it
        // moving while the program is away).
        auto deformed = [&] {
            path = dataFile(m_data->path());
            const QList<double> deform = DataRows::columnValues(TestSupport::readFile(path), "VerticalDeform");
            return deform.isEmpty() ? 0.0 : deform.last();
        };
        QTRY_VERIFY_WITH_TIMEOUT(deformed() >= 0.03, 30000);
        QVERIFY(TestSupport::killAndWait(first.process));
        const QByteArray before = TestSupport::readFile(path);
        rowsBefore = rowTimes(before).size();
        deformBefore = DataRows::columnValues(before, "VerticalDeform").last();
        QVERIFY2(deformBefore < 0.3, qPrintable(QString::number(deformBefore)));
    }
    Host second(args + QStringList{"--restore"});
    QVERIFY2(second.waitFor(QStringLiteral("finished"), 60000) >= 0, qPrintable(second.output()));
    QVERIFY(second.process.waitForFinished(5000));
    QCOMPARE(second.process.exitCode(), 0);

    const QByteArray after = TestSupport::readFile(path);
    const QList<double> deform = DataRows::columnValues(after, "VerticalDeform");
    const QList<double> pressure = DataRows::columnValues(after, "VerticalPressure");
    QVERIFY2(deform.size() > rowsBefore + 1, after.constData());
    // Every resumed row from the frame's real values, the deformation going
    // on from the last one before the kill, up to the loading's own target.
    double highest = deformBefore;
    for (int i = rowsBefore; i < deform.size(); ++i) {
        QVERIFY2(!(deform.at(i) == 0.0 && pressure.at(i) == 0.0), qPrintable(QStringLiteral("row %1 of zeros:\n").arg(i) + QString::fromUtf8(after)));
        QVERIFY2(deform.at(i) >= highest - 0.005,
                 qPrintable(QStringLiteral("row %1: %2 mm after %3 mm").arg(i).arg(deform.at(i)).arg(highest)));
        highest = std::max(highest, deform.at(i));
    }
    QVERIFY2(deform.last() >= 0.3 - 0.01, qPrintable(QString::number(deform.last())));
    QCOMPARE(restoreFiles(), QStringList());
}

QTEST_GUILESS_MAIN(TestConsolidationStages)
#include "tst_consolidationstages.moc"
