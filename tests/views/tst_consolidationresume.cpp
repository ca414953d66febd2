// A consolidating step killed (SIGKILL) while its specimen consolidates and
// resumed by the program's own restore, once or twice, on every panel that
// processes a step's consolidation: the static compression panel, the first
// frame of the double compression panel, the vertical load of the direct
// shear panel, and the consolidation stage of the automatic triaxial test
// (its cell pressure step, in the stand-in of the triaxial panel, on a
// chamber of either type: in one of type B the step's load is the vertical
// force the load frame holds for the cell pressure; the resumed
// rows of a panel that does not hold yet, and the rows that do not hold yet
// of one that does, are skipped with what keeps them from it). The
// "Консолидация" tab shows the t90 and Cv of the uninterrupted step (within
// the accuracy the processing is held to: 12 % with a micrometre of noise)
// or none, never a wrong one as valid; the restore record keeps the step's
// start and the moment its load was reached through every resume. A resume
// followed by a step whose load the frame ramps up gives both steps'
// results, and so does a step whose run stood still for a moment before the
// kill (a scan late, no outage). The laboratory's minutes pass in seconds:
// the board (--time-scale) and the program's test clock run the same number
// of times faster than real time, and the clock goes on across the kill as a
// real one does (each run is given its origin); the files the
// killed run left are dated on that clock.

#include "DataRows.h"
#include "FastTestClock.h"
#include "RunnerSteps.h"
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
#include <csignal>

using TestSupport::SimulatorFixture;

namespace {

// Laboratory seconds per real second, of the board and of the program.
constexpr double Rate = 8.0;
// The board's time scale of the consolidation (--primary-time), seconds:
// 90 % after 0.848 of it.
constexpr double PrimaryTime = 300.0;
// A fast one: 90 % after 1.70 min, the first readings of the step a second
// or two apart.
constexpr double ShortPrimaryTime = 120.0;
// The worst error of t90 the processing is held to on readings with a
// micrometre of noise.
constexpr double Target = 0.12;
// The instrument's poll period, real milliseconds: a second of the test's
// time, as a laboratory polls its instrument. Polled once a real second, a
// reading would stand for eight seconds of the test's time, the step's first
// rows (a second or two apart) would come one per poll at most, and a poll a
// busy machine holds up would be many seconds of it: the step's load held and
// its straight start read far later than a laboratory ever reads them.
constexpr int PollMs = int(1000.0 / Rate);
// How far the record's step start may lie from the moment the run announced
// the step, minutes of the test's time: its whole seconds and a busy
// machine's delay between the two, far below the runner's stalls (24 s).
constexpr double StepBeginSlack = 0.1;
// A panel's runner and what it consolidates in.
struct Panel
{
    QString program;
    QStringList fresh;   // after the port and folders
    QStringList resumed; // added to them for a resume
    QStringList board;   // the simulated board's options besides the time scale
    int step = 0;        // the first consolidating step
    QString stop;        // the option of the operator's click that ends the test
    double heightCm = 0.0; // the specimen's height the Cv is of; 0: Cv unchecked
    bool loadRecorded = true; // the record keeps the moment the step's load was reached
    // What keeps this panel's resumed rows from holding yet; empty: they hold.
    QString open;
    // The record knows the step's load at every cut from half its t90 on.
    bool loadKnownByHalf = false;
};

// The specimen of the frame panels settles 2 mm per kN along the board's
// consolidation curve; that in the triaxial cell shrinks by 20 mm3 per kPa of
// cell pressure along the same curve.
// Brought to the specimen (`adjusted`), the frame first closes the board's
// gap and seats on a specimen of the board's own stiffness and creep.
QStringList frameBoard(double rampSeconds, double primaryTime, bool adjusted)
{
    QStringList board{"--addresses", "1", "--primary-settle", "2000", "--primary-time",
                      QString::number(primaryTime), "--primary-ramp", QString::number(rampSeconds), "--noise", "1"};
    if (!adjusted)
        board << "--gap" << "0" << "--creep" << "0" << "--stiffness" << "10";
    return board;
}

Panel panel(const QString &name, double rampSeconds, double primaryTime, bool adjusted)
{
    if (name == QLatin1String("compression"))
        return {QStringLiteral(KORVEN_COMPRESSION_RUNNER), {}, {"--restore"}, frameBoard(rampSeconds, primaryTime, adjusted), 0,
                "--stop-at", 2.0, true};
    if (name == QLatin1String("double"))
        return {QStringLiteral(KORVEN_COMPRESSIONDOUBLE_RUNNER), {}, {"--restore"}, frameBoard(rampSeconds, primaryTime, adjusted), 0,
                "--stop-at", 2.0, true};
    if (name == QLatin1String("shear"))
        return {QStringLiteral(KORVEN_SHEAR_RUNNER), {"65"}, {"--resume"}, frameBoard(rampSeconds, primaryTime, adjusted), 0,
                "--stop-at", 2.0, true};
    // The stage holds 50 kPa first, for 50 s (400 s of the test's time: that
    // step's consolidation is over, 97 %, before the next begins), the
    // consolidation records the step to 100 kPa until the operator's next
    // step ends the stage. On a chamber of type B each step's load is reached
    // when the load frame holds the vertical force of its cell pressure.
    const bool chamberB = name == QLatin1String("triaxial B");
    QStringList fresh{"consolidation", "--hold", "50"};
    if (chamberB)
        fresh << QStringLiteral("--chamber-b");
    return {QStringLiteral(KORVEN_STAGE_HOST),
            fresh,
            {"--restore"},
            {"--addresses", "1", "--creep", "0", "--compressibility", "20", "--consolidation-time",
             QString::number(primaryTime)},
            1,
            "--next-at",
            0.0,
            true,
            QString(),
            chamberB};
}

// The rows of a panel that holds otherwise that do not hold yet, by name,
// with what keeps them from it.
QMap<QString, QString> openRows()
{
    return {};
}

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

// The record as one of before writes it: without the attributes `names`.
bool takeOutAttributes(const QString &restoreFolder, const QStringList &names)
{
    for (const QString &name : QDir(restoreFolder).entryList(QDir::Files)) {
        const QString path = QDir(restoreFolder).filePath(name);
        QString text = QString::fromUtf8(TestSupport::readFile(path));
        for (const QString &attribute : names)
            text.remove(QRegularExpression(QStringLiteral(" %1=\"[^\"]*\"").arg(attribute)));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
            return false;
    }
    return true;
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
        if (line.startsWith("step ") || line.startsWith("cons ") || line.startsWith("log"))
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
    void fastStepGivesItsResults_data();
    void fastStepGivesItsResults();
    void stalledRunGivesTheWholeStepsResults_data();
    void stalledRunGivesTheWholeStepsResults();
    void loadKnownWithinASpanAcrossTheResume_data();
    void loadKnownWithinASpanAcrossTheResume();

private:
    // What a row asks of the span the step's load arrived in, beside the
    // step's results.
    enum class Span {
        Unasked,
        // The record keeps it through every resume, and the step is judged
        // on it as the uninterrupted one is: a span far longer than a
        // twentieth of the t90 lets no result count.
        Judged,
        // The record is one of before, without it (the attributes taken out
        // after every kill): the step resumes all the same.
        OldRecord,
    };
    // The panel's steps of `pressures` (kPa), killed at the cuts (in t90
    // since the first step began) and resumed, on a board that ramps each
    // load over `rampSeconds` and consolidates on `primaryTime`; with
    // `adjusted` the operator has the frame brought to the specimen first;
    // the first run stalls (a machine too busy for it) for `stallMs` real
    // milliseconds at `stallAt` (in t90 since the step began).
    void runSteps(const QString &panel, const QList<double> &cuts, double rampSeconds, const QString &pressures,
                  double primaryTime, bool adjusted, double stallAt = 0.0, int stallMs = 0,
                  const QString &stallHook = QString(), Span span = Span::Unasked);
};

void TestConsolidationResume::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TestConsolidationResume::resumedStepGivesTheWholeStepsResults_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QList<double>>("cuts"); // the kills, in t90 since the first step began
    QTest::addColumn<double>("rampSeconds"); // the board ramps each load over that long
    QTest::addColumn<QString>("pressures");  // the steps, kPa
    QTest::newRow("uninterrupted") << QStringLiteral("compression") << QList<double>{} << 0.0 << QStringLiteral("100");
    QTest::newRow("cut at half its t90")
        << QStringLiteral("compression") << QList<double>{0.5} << 0.0 << QStringLiteral("100");
    QTest::newRow("cut at half and at 0.8 of its t90")
        << QStringLiteral("compression") << QList<double>{0.5, 0.8} << 0.0 << QStringLiteral("100");
    QTest::newRow("cut at a fifth of its t90")
        << QStringLiteral("compression") << QList<double>{0.2} << 0.0 << QStringLiteral("100");
    QTest::newRow("cut at twice its t90")
        << QStringLiteral("compression") << QList<double>{2.0} << 0.0 << QStringLiteral("100");
    QTest::newRow("two ramped steps")
        << QStringLiteral("compression") << QList<double>{} << 20.0 << QStringLiteral("100,200");
    QTest::newRow("cut, then a ramped step")
        << QStringLiteral("compression") << QList<double>{0.5} << 20.0 << QStringLiteral("100,200");
    QTest::newRow("double, uninterrupted") << QStringLiteral("double") << QList<double>{} << 0.0 << QStringLiteral("100");
    QTest::newRow("double, cut at half its t90")
        << QStringLiteral("double") << QList<double>{0.5} << 0.0 << QStringLiteral("100");
    QTest::newRow("double, cut at a fifth and at twice its t90")
        << QStringLiteral("double") << QList<double>{0.2, 2.0} << 0.0 << QStringLiteral("100");
    QTest::newRow("shear, uninterrupted") << QStringLiteral("shear") << QList<double>{} << 0.0 << QStringLiteral("100");
    QTest::newRow("shear, cut at half its t90")
        << QStringLiteral("shear") << QList<double>{0.5} << 0.0 << QStringLiteral("100");
    QTest::newRow("shear, cut at a fifth and at twice its t90")
        << QStringLiteral("shear") << QList<double>{0.2, 2.0} << 0.0 << QStringLiteral("100");
    QTest::newRow("shear, cut, then a ramped step")
        << QStringLiteral("shear") << QList<double>{0.5} << 20.0 << QStringLiteral("100,200");
    QTest::newRow("triaxial stage, uninterrupted")
        << QStringLiteral("triaxial") << QList<double>{} << 0.0 << QString();
    QTest::newRow("triaxial stage, cut at half its t90")
        << QStringLiteral("triaxial") << QList<double>{0.5} << 0.0 << QString();
    QTest::newRow("triaxial stage, cut at twice its t90")
        << QStringLiteral("triaxial") << QList<double>{2.0} << 0.0 << QString();
    QTest::newRow("triaxial stage, cut at a fifth and at twice its t90")
        << QStringLiteral("triaxial") << QList<double>{0.2, 2.0} << 0.0 << QString();
    QTest::newRow("triaxial stage, chamber B, uninterrupted")
        << QStringLiteral("triaxial B") << QList<double>{} << 0.0 << QString();
    QTest::newRow("triaxial stage, chamber B, cut at half its t90")
        << QStringLiteral("triaxial B") << QList<double>{0.5} << 0.0 << QString();
    QTest::newRow("triaxial stage, chamber B, cut at half and at 1.2 of its t90")
        << QStringLiteral("triaxial B") << QList<double>{0.5, 1.2} << 0.0 << QString();
}

void TestConsolidationResume::resumedStepGivesTheWholeStepsResults()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QString, panel);
    QFETCH(QList<double>, cuts);
    QFETCH(double, rampSeconds);
    QFETCH(QString, pressures);
    runSteps(panel, cuts, rampSeconds, pressures, PrimaryTime, false);
}

// A step whose consolidation is 90 % done 1.70 min after its load, on the
// frame the operator has brought to the specimen first, uninterrupted: its
// first readings come a second or two apart, the first one a moment after
// the step began, and the "Консолидация" tab shows its t90 and Cv.
void TestConsolidationResume::fastStepGivesItsResults_data()
{
    QTest::addColumn<QString>("panel");
    QTest::newRow("compression") << QStringLiteral("compression");
    QTest::newRow("double") << QStringLiteral("double");
}

void TestConsolidationResume::fastStepGivesItsResults()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QString, panel);
    runSteps(panel, {}, 0.0, QStringLiteral("25"), ShortPrimaryTime, true);
}

// The program stalled for a moment, as on a machine too busy for it, while
// its step consolidated or as its load came, uninterrupted or later killed
// and resumed. The scan the stall held up comes late, a gap in the rows
// before the cut beyond the scans' schedule, which the uninterrupted step
// took as it came: only the outage of the kill breaks the resumed step's
// readings off. The regulator's hold of a load the stall hid is read only
// after it, and was reached where the load stood at its level before it,
// not when the program could read it: the step is timed from there, as the
// uninterrupted step is. Where the load still came before the stall, or its
// target was taken only in it, the program knows the load came only within
// the stall: its results count only where the stall is short against their
// t90. The step gives its own results or none, none only where the program
// said it knew its load only within such a span.
void TestConsolidationResume::stalledRunGivesTheWholeStepsResults_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<double>("stallAt"); // in t90 since the step began
    QTest::addColumn<int>("stallMs");    // real milliseconds: eight times as long of the test's time
    QTest::addColumn<QList<double>>("cuts");
    QTest::addColumn<QString>("hook"); // the runner's own stall instead of a signal's
    // Stalled in the square-root construction's straight start, 24 s of
    // the test's time (past one and a half times the scans' interval there),
    // and cut at half the t90.
    QTest::newRow("shear, stalled, then cut")
        << QStringLiteral("shear") << 0.3 << 3000 << QList<double>{0.5} << QString();
    QTest::newRow("compression, stalled, then cut")
        << QStringLiteral("compression") << 0.3 << 3000 << QList<double>{0.5} << QString();
    // Stalled for 48 s of the test's time as the load came, before the
    // frame's regulator held it: the program reads the hold that much later
    // than it came.
    QTest::newRow("shear, stalled as its load came")
        << QStringLiteral("shear") << 0.02 << 6000 << QList<double>{} << QString();
    QTest::newRow("shear, stalled as its load came, then cut")
        << QStringLiteral("shear") << 0.02 << 6000 << QList<double>{0.5} << QString();
    // The same stall as the step began, before its target went to the
    // board, and just after it was given: the program knows the load applied
    // or come only somewhere in it, a fifth of the t90.
    QTest::newRow("shear, stalled as its step began")
        << QStringLiteral("shear") << 0.0 << 6000 << QList<double>{} << QStringLiteral("--stall-in-step");
    QTest::newRow("shear, stalled as its target went out")
        << QStringLiteral("shear") << 0.0 << 6000 << QList<double>{} << QStringLiteral("--stall-after-target");
}

void TestConsolidationResume::stalledRunGivesTheWholeStepsResults()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QString, panel);
    QFETCH(double, stallAt);
    QFETCH(int, stallMs);
    QFETCH(QList<double>, cuts);
    QFETCH(QString, hook);
    runSteps(panel, cuts, 0.0, QStringLiteral("100"), PrimaryTime, false, stallAt, stallMs, hook);
}

// The program stood still (a machine too busy for it) for 24 s of the test's
// time as the operator's step began, before its target went to the board, or
// just after it was given: the load was applied or came somewhere in that
// time, a tenth of the step's t90, twice what lets a result of the step
// count; the load itself came soon enough for it.
// Killed and resumed once or twice, the step is judged the same: the record
// keeps the span the reads gave, beside the moment the load was reached,
// through every resume, and the resumed step shows no result either. A record
// of before, which keeps the moment alone, still resumes the step.
void TestConsolidationResume::loadKnownWithinASpanAcrossTheResume_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("hook");
    QTest::addColumn<QList<double>>("cuts");
    QTest::addColumn<bool>("oldRecord");
    const QString inStep = QStringLiteral("--stall-in-step");
    const QString afterTarget = QStringLiteral("--stall-after-target");
    QTest::newRow("compression, stalled as its target went out, cut")
        << QStringLiteral("compression") << afterTarget << QList<double>{0.5} << false;
    QTest::newRow("compression, stalled as its target went out, cut twice")
        << QStringLiteral("compression") << afterTarget << QList<double>{0.5, 1.2} << false;
    QTest::newRow("double, stalled as its target went out, cut")
        << QStringLiteral("double") << afterTarget << QList<double>{0.5} << false;
    QTest::newRow("shear, stalled as its target went out, cut")
        << QStringLiteral("shear") << afterTarget << QList<double>{0.5} << false;
    QTest::newRow("shear, stalled as its step began, cut twice")
        << QStringLiteral("shear") << inStep << QList<double>{0.5, 1.2} << false;
    QTest::newRow("triaxial stage, stalled as its step began, uninterrupted")
        << QStringLiteral("triaxial") << inStep << QList<double>{} << false;
    QTest::newRow("triaxial stage, stalled as its step began, cut")
        << QStringLiteral("triaxial") << inStep << QList<double>{0.5} << false;
    // Stalled between the receivers of the step's begin: the consolidation
    // and the record take one moment for it.
    QTest::newRow("compression, stalled as its step began, cut")
        << QStringLiteral("compression") << inStep << QList<double>{0.5} << false;
    QTest::newRow("double, stalled as its step began, cut")
        << QStringLiteral("double") << inStep << QList<double>{0.5} << false;
    QTest::newRow("compression, stalled as its target went out, uninterrupted")
        << QStringLiteral("compression") << afterTarget << QList<double>{} << false;
    QTest::newRow("shear, record of before, stalled as its target went out, cut")
        << QStringLiteral("shear") << afterTarget << QList<double>{0.5} << true;
    QTest::newRow("triaxial stage, record of before, stalled as its step began, cut")
        << QStringLiteral("triaxial") << inStep << QList<double>{0.5} << true;
}

void TestConsolidationResume::loadKnownWithinASpanAcrossTheResume()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QString, panel);
    QFETCH(QString, hook);
    QFETCH(QList<double>, cuts);
    QFETCH(bool, oldRecord);
    runSteps(panel, cuts, 0.0, panel == QLatin1String("triaxial") ? QString() : QStringLiteral("100"), PrimaryTime,
             false, 0.0, 3000, hook, oldRecord ? Span::OldRecord : Span::Judged);
}

void TestConsolidationResume::runSteps(const QString &panel, const QList<double> &cuts, double rampSeconds,
                                       const QString &pressures, double primaryTime, bool adjusted, double stallAt,
                                       int stallMs, const QString &stallHook, Span span)
{
    // Minutes.
    const double T90 = 0.848 * primaryTime / 60.0;
    const Panel rig = ::panel(panel, rampSeconds, primaryTime, adjusted);
    if (!rig.open.isEmpty() && !cuts.isEmpty())
        QSKIP(qPrintable(rig.open));
    const QString rowOpen = openRows().value(QString::fromUtf8(QTest::currentDataTag()));
    if (!rowOpen.isEmpty())
        QSKIP(qPrintable(rowOpen));
    // A cut before the square-root construction's straight start has its
    // readings (a fifth of the t90: they are dropped until the load's
    // approach has passed) leaves it none but one across the outage: the
    // step may show no t90 then, and a t90 it shows holds all the same.
    const bool mayBeNone = !cuts.isEmpty() && cuts.first() <= 0.2;
    const int steps = pressures.isEmpty() ? 1 : pressures.split(QLatin1Char(',')).size();
    // The operator ends each step but the last 2.4 t90 after its start and
    // ends the test 2.2 t90 into its last step, or half a t90 after the last
    // cut (a resume takes a while before its step runs again); the frame
    // brought to the specimen first, three t90s into it. He times them from
    // the first step's begin, however long the run took to come to it (a
    // busy machine draws the seating and the steps before it out).
    const double stepMinutes = 2.4 * T90;
    const double lastCut = cuts.isEmpty() ? 0.0 : cuts.last();
    const double stopAfter = (steps - 1) * stepMinutes + std::max(adjusted ? 3.0 : 2.2, lastCut + 0.5) * T90;

    SimulatorFixture simulator;
    QVERIFY2(simulator.start(rig.board + QStringList{"--time-scale", QString::number(Rate)},
                             SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QDateTime origin = QDateTime::currentDateTime();
    QStringList common = QStringList{QFileInfo(simulator.portName()).fileName(), data.path(), restore.path()}
                         + rig.fresh
                         + QStringList{"--rate", QString::number(Rate), "--clock-origin",
                                       QString::number(origin.toMSecsSinceEpoch()), "--poll-ms",
                                       QString::number(PollMs)};
    if (!pressures.isEmpty())
        common << QStringLiteral("--static-kpa") << pressures;
    if (adjusted)
        common << QStringLiteral("--adjust");
    // The operator's clicks, counted from the step's begin as the run that
    // clicks announces it: the step's own begin in the first run, the
    // resume in a resumed one, which is given what was left of them at its
    // cut. A resume that took long (a busy machine) still records that
    // much before the operator stops it; the test ends no earlier than
    // planned.
    const auto from = [&](int run) { return run == 0 ? 0.0 : -cuts.at(run - 1) * T90; };
    const auto clicks = [&](int run) {
        QStringList given{rig.stop, QString::number(from(run) + stopAfter), QStringLiteral("--from-step"),
                          QString::number(rig.step)};
        if (steps > 1)
            given << QStringLiteral("--next-at") << QString::number(from(run) + stepMinutes);
        return given;
    };
    const QByteArray stepLine = QStringLiteral("step %1 at").arg(rig.step).toUtf8();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    double stepBegin = qQNaN();
    double recordedBegin = qQNaN();
    double recordedLoad = qQNaN();
    // The span the record keeps around that moment: reached from, applied by.
    double recordedFrom = qQNaN();
    double recordedAppliedBy = qQNaN();
    QByteArray output;
    // What the runs' traces said: a step's load the program knew applied or
    // come only within a span (it stood still meanwhile), whose results may
    // not count.
    QByteArray traces;
    for (int run = 0; run <= cuts.size(); ++run) {
        QProcess runner;
        runner.setProcessEnvironment(environment);
        QStringList given = (run == 0 ? common : common + rig.resumed) + clicks(run);
        if (run == 0 && !stallHook.isEmpty())
            given << stallHook << QString::number(stallMs);
        runner.start(rig.program, given);
        QVERIFY(runner.waitForStarted());
        QByteArray seen;
        // However long a busy machine draws the run out before the step.
        QVERIFY2(waitForLine(runner, stepLine, 300000, &seen),
                 qPrintable(QString::fromUtf8(seen.right(3000) + runner.readAllStandardError().right(3000))));
        QElapsedTimer since;
        since.start();
        const double taken = stepAt(seen, rig.step);
        if (run == 0)
            stepBegin = taken;
        if (run == 0 && stallMs > 0 && stallHook.isEmpty()) {
            const double wait = (stepBegin + stallAt * T90 - taken) * 60.0 / Rate;
            QTest::qWait(std::max(0, int(wait * 1000.0) - int(since.elapsed())));
            ::kill(pid_t(runner.processId()), SIGSTOP);
            QTest::qWait(stallMs);
            ::kill(pid_t(runner.processId()), SIGCONT);
        }
        if (run < cuts.size()) {
            // Killed at the cut, counted on the test's time from the step's begin.
            const double wait = (stepBegin + cuts.at(run) * T90 - taken) * 60.0 / Rate;
            QTest::qWait(std::max(0, int(wait * 1000.0) - int(since.elapsed())));
            QVERIFY(TestSupport::killAndWait(runner));
            output += seen + runner.readAllStandardOutput();
            traces += runner.readAllStandardError();
            const double from =
                recordedTime(restore.path(), QStringLiteral("CurrentParameters"), QStringLiteral("LoadReachedFrom"));
            const double appliedBy =
                recordedTime(restore.path(), QStringLiteral("CurrentParameters"), QStringLiteral("LoadAppliedBy"));
            if (span == Span::OldRecord)
                QVERIFY(takeOutAttributes(restore.path(), {"LoadReachedFrom", "LoadAppliedBy"}));
            dateOnTestClock(data.path(), origin);
            dateOnTestClock(restore.path(), origin);
            const double begin = recordedTime(restore.path(), QStringLiteral("Step"), QStringLiteral("BeginTime"));
            const double loaded =
                recordedTime(restore.path(), QStringLiteral("CurrentParameters"), QStringLiteral("LoadReachedTime"));
            if (run == 0) {
                recordedBegin = begin;
                // The step began where the run announced it, however long
                // the receivers of its begin took after that moment (the
                // record keeps whole seconds).
                QVERIFY2(std::abs(begin - stepBegin) < StepBeginSlack,
                         qPrintable(QStringLiteral("the record's step start %1, the step announced at %2")
                                        .arg(begin)
                                        .arg(stepBegin)));
            }
            // Half the t90 into the step its load has long come: the record knows when.
            if (rig.loadKnownByHalf && cuts.at(run) >= 0.5)
                QVERIFY2(std::isfinite(loaded),
                         qPrintable(QStringLiteral("no load reached in the record at the cut %1, the runs said:\n%2")
                                        .arg(cuts.at(run))
                                        .arg(runLines(output))));
            // A load the loading has not reported yet at the first cut is
            // recorded once the resumed step reports it, never before the
            // step began (the record keeps whole seconds: a load reached in
            // the step's first second is recorded at its begin).
            if (!std::isfinite(recordedLoad)) {
                QVERIFY2(!std::isfinite(loaded) || loaded >= begin,
                         qPrintable(QStringLiteral("the record's load reached at %1, the step begun at %2")
                                        .arg(loaded)
                                        .arg(begin)));
                recordedLoad = loaded;
            }
            // The record keeps the step's start and the moment its load was
            // reached through every resume.
            QVERIFY2(std::abs(begin - recordedBegin) < 1e-6,
                     qPrintable(QStringLiteral("the record's step start %1 after resume %2, %3 before")
                                    .arg(begin)
                                    .arg(run)
                                    .arg(recordedBegin)));
            if (span == Span::Judged) {
                // Known only within the stall: come no earlier than the
                // record's "from", or applied no later than its "applied by",
                // a while after the step began; the same through every resume.
                const bool spanned = (std::isfinite(from) && loaded - from > 0.1)
                                     || (std::isfinite(appliedBy) && appliedBy - begin > 0.1);
                const QString told = QStringLiteral("the record's load reached at %1, from %2, applied by %3, "
                                                    "the step begun at %4, after resume %5")
                                         .arg(loaded)
                                         .arg(from)
                                         .arg(appliedBy)
                                         .arg(begin)
                                         .arg(run);
                if (run == 0) {
                    QVERIFY2(spanned, qPrintable(told));
                    recordedFrom = from;
                    recordedAppliedBy = appliedBy;
                }
                const auto same = [](double a, double b) {
                    return std::isfinite(a) == std::isfinite(b) && (!std::isfinite(a) || std::abs(a - b) < 1e-6);
                };
                QVERIFY2(same(from, recordedFrom) && same(appliedBy, recordedAppliedBy),
                         qPrintable(told + QStringLiteral(", %1 and %2 before").arg(recordedFrom).arg(recordedAppliedBy)));
            }
            QVERIFY2(rig.loadRecorded ? !std::isfinite(recordedLoad) || std::abs(loaded - recordedLoad) < 1e-6
                                      : !std::isfinite(loaded),
                     qPrintable(QStringLiteral("the record's load reached at %1 after resume %2, %3 before, the step "
                                               "begun at %4")
                                    .arg(loaded)
                                    .arg(run)
                                    .arg(recordedLoad)
                                    .arg(begin)));
            continue;
        }
        // The last run goes on until the operator stops the test (and ends
        // it, however long a busy machine draws that out).
        const double left = (from(run) + stopAfter) * 60.0 / Rate - since.elapsed() / 1000.0;
        const bool ended = runner.waitForFinished(int((std::max(0.0, left) + 180.0) * 1000.0));
        seen += runner.readAllStandardOutput();
        traces += runner.readAllStandardError();
        if (!ended)
            qInfo().noquote() << "the runs said:\n" + runLines(output + seen);
        QCOMPARE(runner.state(), QProcess::NotRunning);
        output += seen;
    }
    QVERIFY(std::isfinite(stepBegin));

    const bool spanned = traces.contains("the read before it, not at its level then")
                         || traces.contains("the target's answer read");
    const QMap<int, Shown> shown = lastShown(output);
    for (int k = rig.step; k < rig.step + steps; ++k) {
        const Shown result = shown.value(k);
        const double t90 = number(result.t90);
        const double cv = number(result.cv);
        qInfo().noquote() << QStringLiteral("step %1: t90 %2 min, Cv %3 (true t90 %4 min)")
                                 .arg(k)
                                 .arg(result.t90, result.cv)
                                 .arg(T90, 0, 'f', 3);
        // Either the step's own results or none: never a wrong one as valid.
        QVERIFY2(std::isfinite(t90) == std::isfinite(cv), qPrintable(result.t90 + " " + result.cv));
        if (!std::isfinite(t90) && k == rig.step && mayBeNone)
            continue;
        // A span a tenth of the t90 lets no result count, uninterrupted or
        // resumed.
        if (span == Span::Judged && k == rig.step) {
            if (std::isfinite(t90))
                qInfo().noquote() << "the runs said:\n" + runLines(output);
            QVERIFY2(spanned, "the program did not say it knew the step's load only within a span");
            QVERIFY2(!std::isfinite(t90),
                     qPrintable(QStringLiteral("step %1 shows t90 %2 min of a load known only within a tenth of it")
                                    .arg(k)
                                    .arg(t90)));
            continue;
        }
        // Known only within a span as long as the program stood still, the
        // load lets no result count: none is the step's answer then.
        if (!std::isfinite(t90) && k == rig.step && spanned) {
            qInfo().noquote() << "the step's load was known only within a span";
            continue;
        }
        if (!std::isfinite(t90))
            qInfo().noquote() << "the runs said:\n" + runLines(output);
        QVERIFY2(std::isfinite(t90),
                 qPrintable(QStringLiteral("step %1 shows no t90 (\"%2\")").arg(k).arg(result.t90)));
        // A t90 off the target shows the runs' steps and results as well.
        const bool onTarget = std::abs(t90 / T90 - 1.0) <= Target;
        if (!onTarget)
            qInfo().noquote() << "the runs said:\n" + runLines(output);
        QVERIFY2(onTarget,
                 qPrintable(QStringLiteral("step %1: t90 %2 min, true %3 min").arg(k).arg(t90).arg(T90)));
        // The first step's Cv, of the specimen's whole height as the
        // processing gives it: 0.848 H² / t90.
        if (k == rig.step && rig.heightCm > 0.0) {
            const double trueCv = 0.848 * rig.heightCm * rig.heightCm / T90;
            QVERIFY2(std::abs(cv / trueCv - 1.0) <= Target,
                     qPrintable(QStringLiteral("Cv %1, true %2").arg(cv).arg(trueCv)));
        }
    }
}

QTEST_MAIN(TestConsolidationResume)
#include "tst_consolidationresume.moc"


