// A panel's test killed (SIGKILL) twice and resumed each time by the
// program's own restore (the panel runners, compression_runner and
// compressiondouble_runner): when it has finished, every curve of the panel's
// time plots leaves a gap at each outage, where the data file's rows stop
// before a kill and go on after the resume, and at no other place; and every
// point it draws stands at the time its row has in the data file.

#include "DataRows.h"
#include "RunnerOutput.h"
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

using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3"};

// The data file's time column holds 0.001 min; a point's time is counted to
// the second.
constexpr double TimeTolerance = 0.0006;

// One sample of a plotted curve; NaN coordinates for a gap.
struct Sample
{
    double x;
    double y;
    // The most ink drawn within a pixel of the point (0 to 255), when the
    // runner was asked for it; else -1.
    int ink;
};

// The samples the runner wrote for each curve of the time plots, by curve.
QMap<QString, QVector<Sample>> plottedCurves(const QByteArray &output)
{
    QMap<QString, QVector<Sample>> curves;
    const QRegularExpression point(QStringLiteral("^plot (\\S+) (\\S+) (\\S+)(?: (\\d+))?$"));
    const QRegularExpression gap(QStringLiteral("^plot (\\S+) gap$"));
    for (const QByteArray &line : output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const QRegularExpressionMatch p = point.match(text);
        if (p.hasMatch()) {
            curves[p.captured(1)].append(
                {p.captured(2).toDouble(), p.captured(3).toDouble(), p.captured(4).isEmpty() ? -1 : p.captured(4).toInt()});
            continue;
        }
        const QRegularExpressionMatch g = gap.match(text);
        if (g.hasMatch())
            curves[g.captured(1)].append({qQNaN(), qQNaN(), -1});
    }
    return curves;
}

// Whether a row of the data file has the time `x` (within the tolerance);
// `times` ascending.
bool isRowTime(const QList<double> &times, double x)
{
    const auto at = std::lower_bound(times.cbegin(), times.cend(), x - TimeTolerance);
    return at != times.cend() && std::abs(*at - x) <= TimeTolerance;
}

// The one data file of the folder whose name matches the pattern.
QString dataFile(const QString &folder, const QString &pattern)
{
    const QStringList files = QDir(folder).entryList({pattern}, QDir::Files);
    return files.size() == 1 ? QDir(folder).filePath(files.first()) : QString();
}

} // namespace

class TestResumedPlots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyOutageIsAGapAtTheFilesTime_data();
    void everyOutageIsAGapAtTheFilesTime();
    void loneReadingAfterTheOutageIsDrawn();

private:
    SimulatorFixture m_simulator;
};

void TestResumedPlots::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// Each case on a board just switched on: what a case leaves on its
// specimen (a load a killed test held) is not the next case's to zero under.
void TestResumedPlots::init()
{
    m_simulator.stop();
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestResumedPlots::everyOutageIsAGapAtTheFilesTime_data()
{
    QTest::addColumn<QString>("runner");
    QTest::addColumn<QStringList>("options"); // the runner's test
    QTest::addColumn<QString>("data");        // the pattern of the plotted test's data file
    QTest::addColumn<int>("plots");           // the time curves its panel draws

    const QString compression = QStringLiteral(KORVEN_COMPRESSION_RUNNER);
    // Two steps of 40 s: each run is killed well inside one.
    QTest::newRow("relaxation") << compression << QStringList{"--step-s", "40"} << "*.csv" << 3;
    // One step of 100 kPa, stopped by the operator at 1.6 min of the test.
    QTest::newRow("static compression") << compression << QStringList{"--static-kpa", "100", "--stop-at", "1.6"}
                                        << "*.csv" << 1;
    // The first frame's two static steps of 40 s, beside the second frame's
    // loading at a constant rate.
    QTest::newRow("double compression, first frame")
        << QStringLiteral(KORVEN_COMPRESSIONDOUBLE_RUNNER) << QStringList{"--step", "40"} << "*-D1*.csv" << 1;
}

void TestResumedPlots::everyOutageIsAGapAtTheFilesTime()
{
    QFETCH(QString, runner);
    QFETCH(QStringList, options);
    QFETCH(QString, data);
    QFETCH(int, plots);
    constexpr int Kills = 2;
    // Real seconds each run goes on after it announces its step.
    constexpr int RunSeconds = 12;

    QTemporaryDir folder;
    QTemporaryDir restore;
    QVERIFY(folder.isValid() && restore.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList common =
        QStringList{QFileInfo(m_simulator.portName()).fileName(), folder.path(), restore.path(), "--plots"} + options;

    // The time of the data file's last whole row at each kill.
    QList<double> lastBeforeKill;
    QByteArray output;
    for (int run = 0; run <= Kills; ++run) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(runner, run == 0 ? common : common + QStringList{QStringLiteral("--restore")});
        QVERIFY(process.waitForStarted());
        QByteArray seen;
        QVERIFY2(waitForLine(process, "step 0", 60000, &seen), process.readAllStandardError().right(3000).constData());
        if (run < Kills) {
            // Rows are written through the whole wait, whatever the load on
            // the computer: the kill falls inside the test.
            QTest::qWait(RunSeconds * 1000);
            QVERIFY2(process.state() == QProcess::Running, seen.constData());
            QVERIFY(TestSupport::killAndWait(process));
            const QString path = dataFile(folder.path(), data);
            QVERIFY(!path.isEmpty());
            const QList<double> times = DataRows::rowTimes(TestSupport::readFile(path));
            QVERIFY(!times.isEmpty());
            QVERIFY2(lastBeforeKill.isEmpty() || times.last() > lastBeforeKill.last(), "no rows between the kills");
            lastBeforeKill << times.last();
            continue;
        }
        // It writes the plots when the test has finished.
        QVERIFY2(waitForLine(process, "plots end", 300000, &seen), seen.constData());
        output = seen;
        // A frame of the double panel may wait for its neighbour.
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished();
    }

    const QString path = dataFile(folder.path(), data);
    QVERIFY(!path.isEmpty());
    const QList<double> times = DataRows::rowTimes(TestSupport::readFile(path));
    QCOMPARE(DataRows::timeRunningBack(times), QString());
    // The file's rows go on after each outage.
    for (double last : qAsConst(lastBeforeKill))
        QVERIFY2(times.last() > last, qPrintable(QStringLiteral("no rows after %1").arg(last)));

    const QMap<QString, QVector<Sample>> curves = plottedCurves(output);
    QCOMPARE(curves.size(), plots);
    for (auto it = curves.cbegin(); it != curves.cend(); ++it) {
        const QVector<Sample> &samples = it.value();
        QVector<int> gaps;
        int points = 0;
        for (int i = 0; i < samples.size(); ++i) {
            if (std::isnan(samples.at(i).x)) {
                gaps << i;
                continue;
            }
            ++points;
            // The point stands at its row's time.
            QVERIFY2(isRowTime(times, samples.at(i).x),
                     qPrintable(QStringLiteral("curve %1: a point at %2 min, no row of the file then (rows %3 .. %4)")
                                    .arg(it.key())
                                    .arg(samples.at(i).x, 0, 'f', 4)
                                    .arg(times.first())
                                    .arg(times.last())));
        }
        QVERIFY2(points > 10, qPrintable(it.key()));
        // A gap at each outage, none elsewhere: the point before it is of
        // the rows before the kill, the point after it of the resumed run.
        QVERIFY2(gaps.size() == Kills,
                 qPrintable(QStringLiteral("curve %1: %2 gaps, the test was killed %3 times")
                                .arg(it.key())
                                .arg(gaps.size())
                                .arg(Kills)));
        for (int k = 0; k < Kills; ++k) {
            const int at = gaps.at(k);
            QVERIFY(at > 0 && at + 1 < samples.size());
            const double before = samples.at(at - 1).x;
            const double after = samples.at(at + 1).x;
            QVERIFY2(before <= lastBeforeKill.at(k) + TimeTolerance && after > lastBeforeKill.at(k) + TimeTolerance,
                     qPrintable(QStringLiteral("curve %1: gap %2 between %3 and %4 min, the rows stopped at %5")
                                    .arg(it.key())
                                    .arg(k + 1)
                                    .arg(before, 0, 'f', 4)
                                    .arg(after, 0, 'f', 4)
                                    .arg(lastBeforeKill.at(k), 0, 'f', 4)));
        }
    }
}

// The double compression panel's first frame killed within its first step
// and resumed: at the resumed run's first reading the time plot holds the
// rows before the kill, a gap, and that one reading, which no line segment
// draws: it is drawn at its place all the same, as every point before it.
void TestResumedPlots::loneReadingAfterTheOutageIsDrawn()
{
    QTemporaryDir folder;
    QTemporaryDir restore;
    QVERIFY(folder.isValid() && restore.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList common = {QFileInfo(m_simulator.portName()).fileName(), folder.path(), restore.path(),
                                QStringLiteral("--step"), QStringLiteral("60")};
    const QString runner = QStringLiteral(KORVEN_COMPRESSIONDOUBLE_RUNNER);
    double lastBeforeKill = 0.0;
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(runner, common);
        QVERIFY(process.waitForStarted());
        QByteArray seen;
        QVERIFY2(waitForLine(process, "step 0", 60000, &seen), process.readAllStandardError().right(3000).constData());
        // Rows are written through the whole wait, whatever the load.
        QTest::qWait(12000);
        QVERIFY2(process.state() == QProcess::Running, seen.constData());
        QVERIFY(TestSupport::killAndWait(process));
        const QString path = dataFile(folder.path(), QStringLiteral("*-D1*.csv"));
        QVERIFY(!path.isEmpty());
        const QList<double> times = DataRows::rowTimes(TestSupport::readFile(path));
        QVERIFY(times.size() > 3);
        lastBeforeKill = times.last();
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(runner, common + QStringList{QStringLiteral("--restore"), QStringLiteral("--plots-at-resume")});
    QVERIFY(process.waitForStarted());
    QByteArray seen;
    QVERIFY2(waitForLine(process, "plots end", 120000, &seen), seen.constData());
    process.kill();
    process.waitForFinished();

    const QMap<QString, QVector<Sample>> curves = plottedCurves(seen);
    QCOMPARE(curves.size(), 1);
    const QVector<Sample> &samples = curves.first();
    QVERIFY2(samples.size() > 3, qPrintable(QString::number(samples.size())));
    // The rows before the kill, the gap, the resumed run's one reading.
    QVERIFY(std::isnan(samples.at(samples.size() - 2).x));
    const Sample lone = samples.last();
    QVERIFY2(lone.x > lastBeforeKill + TimeTolerance,
             qPrintable(QStringLiteral("%1 min, the rows stopped at %2").arg(lone.x).arg(lastBeforeKill)));
    for (const Sample &sample : samples) {
        if (std::isnan(sample.x))
            continue;
        QVERIFY2(sample.ink >= 128, qPrintable(QStringLiteral("the point at %1 min, %2 shows ink %3")
                                                   .arg(sample.x, 0, 'f', 4)
                                                   .arg(sample.y)
                                                   .arg(sample.ink)));
    }
}

QTEST_MAIN(TestResumedPlots)
#include "tst_resumedplots.moc"
