// A static compression step killed (SIGKILL) while its specimen consolidates
// and resumed by the program's own restore, once or twice: the
// "Консолидация" tab shows the t90 and Cv of the uninterrupted step (within
// the accuracy the processing is held to: 12 % with a micrometre of noise)
// or none, never a wrong one as valid; the restore record keeps the step's
// start and the moment its load was reached through every resume. A resume followed by a step whose load the
// frame ramps up gives both steps' results. The laboratory's minutes pass in
// seconds: the board (--time-scale) and the program's test clock run the
// same number of times faster than real time, and the clock goes on across
// the kill as a real one does (each run is given its origin); the files the
// killed run left are dated on that clock.

#include "DataRows.h"
#include "FastTestClock.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using TestSupport::SimulatorFixture;

namespace {

// Laboratory seconds per real second, of the board and of the program.
constexpr double Rate = 8.0;
// The board's time scale of the consolidation (--primary-time), seconds:
// 90 % after 0.848 of it.
constexpr double PrimaryTime = 300.0;
constexpr double T90 = 0.848 * PrimaryTime / 60.0; // minutes
// The worst error of t90 the processing is held to on readings with a
// micrometre of noise.
constexpr double Target = 0.12;
// The first step begins about this long after the start (the loading's
// delay of five real seconds), minutes of the test's time.
constexpr double FirstStepBegin = 5.0 * Rate / 60.0;

struct Shown
{
    QString t90;
    QString cv;
    double at = -1.0;
};

// The last results the runner reported for each step, by step.
QMap<int, Shown> lastShown(const QByteArray &output)
{
    QMap<int, Shown> shown;
    const QRegularExpression pattern(QStringLiteral("^cons step (\\d+) t90 (\\S+) cv (\\S+) at ([0-9.]+)$"));
    for (const QByteArray &line : output.split('\n')) {
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line).trimmed());
        if (match.hasMatch())
            shown[match.captured(1).toInt()] = {match.captured(2), match.captured(3), match.captured(4).toDouble()};
    }
    return shown;
}

// The test's time (minutes) of the runner's first "step N at T" line; NaN when there is none.
double stepAt(const QByteArray &output, int step)
{
    const QRegularExpression pattern(QStringLiteral("^step %1 at ([0-9.]+)$").arg(step));
    for (const QByteArray &line : output.split('\n')) {
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line).trimmed());
        if (match.hasMatch())
            return match.captured(1).toDouble();
    }
    return qQNaN();
}

bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs, QByteArray *output)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (process.waitForReadyRead(200))
            *output += process.readAllStandardOutput();
        if (output->contains(line))
            return true;
        if (process.state() == QProcess::NotRunning)
            break;
    }
    return false;
}

// A time the restore record names: the step start ("BeginTime" of its
// step), the moment the step's load was reached ("LoadReachedTime" of its
// current parameters), or NaN.
double recordedTime(const QString &restoreFolder, const QString &element, const QString &attribute)
{
    const QRegularExpression pattern(QStringLiteral("<%1 [^>]*%2=\"([^\"]+)\"").arg(element, attribute));
    for (const QString &name : QDir(restoreFolder).entryList(QDir::Files)) {
        const QRegularExpressionMatch match =
            pattern.match(QString::fromUtf8(TestSupport::readFile(QDir(restoreFolder).filePath(name))));
        if (match.hasMatch())
            return match.captured(1).toDouble();
    }
    return qQNaN();
}

// The files the killed run left, dated on the test's clock, as a real
// clock would have dated them.
void dateOnTestClock(const QString &folder, const QDateTime &origin)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        const QDateTime real = QFileInfo(file).lastModified();
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(FastTestClock::testTime(Rate, origin, real), QFileDevice::FileModificationTime);
    }
}

// The runs' step and results lines, for a failure's message.
QString runLines(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("step ") || line.startsWith("cons ") || line.startsWith("log: "))
            lines << QString::fromUtf8(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// A shown number, NaN for "???" and the like.
double number(const QString &text)
{
    bool ok = false;
    const double value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? value : qQNaN();
}

} // namespace

class TestConsolidationResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resumedStepGivesTheWholeStepsResults_data();
    void resumedStepGivesTheWholeStepsResults();
};

void TestConsolidationResume::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TestConsolidationResume::resumedStepGivesTheWholeStepsResults_data()
{
    QTest::addColumn<QList<double>>("cuts"); // the kills, in t90 since the first step began
    QTest::addColumn<double>("rampSeconds"); // the board ramps each load over that long
    QTest::addColumn<QString>("pressures");  // the steps, kPa
    QTest::newRow("uninterrupted") << QList<double>{} << 0.0 << QStringLiteral("100");
    QTest::newRow("cut at half its t90") << QList<double>{0.5} << 0.0 << QStringLiteral("100");
    QTest::newRow("cut at half and at 0.8 of its t90") << QList<double>{0.5, 0.8} << 0.0 << QStringLiteral("100");
    QTest::newRow("cut at a fifth of its t90") << QList<double>{0.2} << 0.0 << QStringLiteral("100");
    QTest::newRow("cut at twice its t90") << QList<double>{2.0} << 0.0 << QStringLiteral("100");
    QTest::newRow("two ramped steps") << QList<double>{} << 20.0 << QStringLiteral("100,200");
    QTest::newRow("cut, then a ramped step") << QList<double>{0.5} << 20.0 << QStringLiteral("100,200");
}

void TestConsolidationResume::resumedStepGivesTheWholeStepsResults()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QList<double>, cuts);
    QFETCH(double, rampSeconds);
    QFETCH(QString, pressures);
    const int steps = pressures.split(QLatin1Char(',')).size();
    // The operator ends each step but the last 2.4 t90 after its start and
    // stops the test 2.2 t90 into its last step.
    const double stepMinutes = 2.4 * T90;
    const double nextAt = FirstStepBegin + stepMinutes;
    const double stopAt = FirstStepBegin + (steps - 1) * stepMinutes + 2.2 * T90;

    SimulatorFixture simulator;
    QVERIFY2(simulator.start({"--addresses", "1", "--gap", "0", "--creep", "0", "--stiffness", "10",
                              "--primary-settle", "2000", "--primary-time", QString::number(PrimaryTime),
                              "--primary-ramp", QString::number(rampSeconds), "--noise", "1", "--time-scale",
                              QString::number(Rate)},
                             SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QDateTime origin = QDateTime::currentDateTime();
    QStringList common{QFileInfo(simulator.portName()).fileName(), data.path(), restore.path(), "--static-kpa",
                             pressures, "--rate",
                             QString::number(Rate), "--clock-origin", QString::number(origin.toMSecsSinceEpoch()),
                             "--stop-at", QString::number(stopAt)};
    if (steps > 1)
        common << QStringLiteral("--next-at") << QString::number(nextAt);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    double stepBegin = qQNaN();
    double recordedBegin = qQNaN();
    double recordedLoad = qQNaN();
    QByteArray output;
    for (int run = 0; run <= cuts.size(); ++run) {
        QProcess runner;
        runner.setProcessEnvironment(environment);
        runner.start(QStringLiteral(KORVEN_COMPRESSION_RUNNER),
                     run == 0 ? common : common + QStringList{QStringLiteral("--restore")});
        QVERIFY(runner.waitForStarted());
        QByteArray seen;
        QVERIFY2(waitForLine(runner, "step 0 at", 60000, &seen), runner.readAllStandardError().right(3000).constData());
        QElapsedTimer since;
        since.start();
        const double taken = stepAt(seen, 0);
        if (run == 0)
            stepBegin = taken;
        if (run < cuts.size()) {
            // Killed at the cut, counted on the test's time from the step's begin.
            const double wait = (stepBegin + cuts.at(run) * T90 - taken) * 60.0 / Rate;
            QTest::qWait(std::max(0, int(wait * 1000.0) - int(since.elapsed())));
            runner.kill();
            QVERIFY(runner.waitForFinished());
            output += seen + runner.readAllStandardOutput();
            dateOnTestClock(data.path(), origin);
            dateOnTestClock(restore.path(), origin);
            const double begin = recordedTime(restore.path(), QStringLiteral("Step"), QStringLiteral("BeginTime"));
            const double loaded =
                recordedTime(restore.path(), QStringLiteral("CurrentParameters"), QStringLiteral("LoadReachedTime"));
            if (run == 0) {
                recordedBegin = begin;
                recordedLoad = loaded;
            }
            // The record keeps the step's start and the moment its load was
            // reached through every resume.
            QVERIFY2(std::abs(begin - recordedBegin) < 1e-6,
                     qPrintable(QStringLiteral("the record's step start %1 after resume %2, %3 before")
                                    .arg(begin)
                                    .arg(run)
                                    .arg(recordedBegin)));
            QVERIFY2(loaded > begin && std::abs(loaded - recordedLoad) < 1e-6,
                     qPrintable(QStringLiteral("the record's load reached at %1 after resume %2, %3 before, the step "
                                               "begun at %4")
                                    .arg(loaded)
                                    .arg(run)
                                    .arg(recordedLoad)
                                    .arg(begin)));
            continue;
        }
        // The last run goes on until the operator stops the test.
        const double left = (stopAt - taken) * 60.0 / Rate;
        QVERIFY2(runner.waitForFinished(int((left + 60.0) * 1000.0)), seen.constData());
        output += seen + runner.readAllStandardOutput();
    }
    QVERIFY(std::isfinite(stepBegin));

    const QMap<int, Shown> shown = lastShown(output);
    for (int step = 0; step < steps; ++step) {
        const Shown result = shown.value(step);
        const double t90 = number(result.t90);
        const double cv = number(result.cv);
        qInfo().noquote() << QStringLiteral("step %1: t90 %2 min, Cv %3 (true t90 %4 min)")
                                 .arg(step)
                                 .arg(result.t90, result.cv)
                                 .arg(T90, 0, 'f', 3);
        // Either the step's own results or none: never a wrong one as valid.
        QVERIFY2(std::isfinite(t90) == std::isfinite(cv), qPrintable(result.t90 + " " + result.cv));
        if (!std::isfinite(t90))
            qInfo().noquote() << "the runs said:\n" + runLines(output);
        QVERIFY2(std::isfinite(t90),
                 qPrintable(QStringLiteral("step %1 shows no t90 (\"%2\")").arg(step).arg(result.t90)));
        QVERIFY2(std::abs(t90 / T90 - 1.0) <= Target,
                 qPrintable(QStringLiteral("step %1: t90 %2 min, true %3 min").arg(step).arg(t90).arg(T90)));
        // The first step's Cv, of the specimen's whole height (2 cm) as the
        // processing gives it: 0.848 H² / t90.
        if (step == 0) {
            const double trueCv = 0.848 * 2.0 * 2.0 / T90;
            QVERIFY2(std::abs(cv / trueCv - 1.0) <= Target,
                     qPrintable(QStringLiteral("Cv %1, true %2").arg(cv).arg(trueCv)));
        }
    }
}

QTEST_MAIN(TestConsolidationResume)
#include "tst_consolidationresume.moc"


