// A preparation killed (SIGKILL) once the load frame has touched its
// specimen, and resumed by a new program that finds the restore file as the
// lab's program does (the store's scan, the instrument's tab, its automatic
// start): the board stays on with the load the frame left on the specimen,
// as a real controller does. The resumed preparation takes no force zero
// under that load (none in the board's trace after the kill reads more than
// half the contact force, or more than the fresh run's own zeros), and the
// first step of the loading puts on the specimen the force a fresh run's
// step puts on it.
//
// Rows: static compression, the first frame of the double compression, the
// static and the kinematic shear of both variants (seating_runner), the
// deviator loading of the automatic triaxial test with its frame's
// adjustment ticked (triaxial_runner --deviator --adjust; its gap passage
// follows on the seated specimen); the same stage on the 25 t frame
// (triaxial_runner --model 13), whose rock loading follows no gap passage:
// killed within the loading, its zero taken before contact, and with the
// frame's adjustment ticked, killed once the zero taken on the seated
// specimen is on record (the stand-alone rock panel keeps no restore record
// and resumes nothing); a record of an older file, which
// does not say the zero was taken: the resumed preparation backs the frame
// off the specimen and takes it there; and a zero the board refused: the
// record does not say it was taken, and the resumed preparation takes it
// after the back-off. In these two the record's mark that the frame carries
// the test's own load (LoadFrameOwnLoad) is what tells the resumed run that
// the force it finds is the seating to back off: a resume that ignored the
// mark took the zero under the seating load.

#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

using TestSupport::SimulatorFixture;

namespace {

// The default friction setting of a loading unit: the contact force; the
// adjustment seats the frame 5 N above it.
constexpr double ContactN = 10.0;
// The first step's 25 kPa on the 71.4 mm specimen is about 100 N.
constexpr double ToleranceN = 3.0;
// A zero taken at contact in both runs reads within this of the fresh run's.
constexpr double ZeroToleranceN = 2.0;
// ControllerCommand::SensorNull.
constexpr int SensorNull = 0x14;

const QStringList BoardOptions{"--addresses", "1", "--gap", "0.2", "--stiffness", "5", "--travel", "8", "-v"};

const int Deviator = 37;
// The deviator stage of the automatic test on the 25 t frame (model 13): the
// rock loading at its stress rate, after no gap passage. Without the frame's
// adjustment its force zero comes before contact and the platen meets the
// specimen in the loading, where the kill comes; with it ticked the
// adjustment seats the frame before the zero.
const int RockFrameDeviator = -13;
const int RockFrameDeviatorAdjusted = -14;

// What becomes of the restore record between the kill and the resume.
enum class Record {
    Kept,
    // Written by an older program: no zero marks.
    Older,
    // The board refused the frame's zero in the first run.
    Refused,
};

// The program that runs a test type's panel and the lines it reports.
struct Runner
{
    QString program;
    QStringList arguments; // after the port and the folders
    QString preparation;   // the preparation that seats the frame has begun
    QString loading;       // the loading has begun; empty: the kill comes within it
    QString ended;         // the force of the loading's first step or end stands now; for a
                           // loading whose force is not compared, one by which the zeros of
                           // the preparation have been sent
    QString resumed;       // a resume has handed the record over
    QStringList boardOptions;
};

Runner runnerOf(int type)
{
    if (type == Deviator) {
        // The operator ticks the frame's adjustment, which seats the frame
        // before the gap passage.
        return {QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                {QStringLiteral("--deviator"), QStringLiteral("--adjust")},
                QStringLiteral("operation 3 initial 0"),
                QStringLiteral("operation 3 main"),
                QStringLiteral("test finished"),
                QStringLiteral("resumed 3"),
                BoardOptions + QStringList{"--skempton-b", "0.97", "--creep", "0"}};
    }
    if (type == RockFrameDeviator || type == RockFrameDeviatorAdjusted) {
        const bool adjusted = type == RockFrameDeviatorAdjusted;
        QStringList arguments{QStringLiteral("--deviator"), QStringLiteral("--model"), QStringLiteral("13")};
        if (adjusted)
            arguments << QStringLiteral("--adjust");
        return {QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                arguments,
                adjusted ? QStringLiteral("operation 3 initial 0") : QStringLiteral("operation 3 main"),
                adjusted ? QStringLiteral("operation 3 main") : QString(),
                // The loading has begun (after the kill: again): the
                // preparation is behind it.
                QStringLiteral("operation 3 main"),
                QStringLiteral("resumed 3"),
                BoardOptions + QStringList{"--skempton-b", "0.97", "--creep", "0"}};
    }
    return {QStringLiteral(KORVEN_SEATING_RUNNER),
            {QString::number(type)},
            QStringLiteral("adjustment"),
            QStringLiteral("loading"),
            QStringLiteral("loading"),
            QStringLiteral("resumed %1 at 1/").arg(type),
            BoardOptions};
}

} // namespace

Q_DECLARE_METATYPE(Record)

class TestSeatingResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_simulator.stop(); }
    void killedAfterContactAndResumed_data();
    void killedAfterContactAndResumed();

private:
    // A board just switched on.
    bool freshBoard(const Runner &runner);
    QStringList arguments(const QTemporaryDir &data, const QTemporaryDir &restore, const Runner &runner) const;
    // The force the first axis puts on the specimen once it has settled
    // (three readings half a second apart within 0.5 N), NaN after 60 s.
    double settledForce();

    SimulatorFixture m_simulator;
};

void TestSeatingResume::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

bool TestSeatingResume::freshBoard(const Runner &runner)
{
    m_simulator.stop();
    // Under /dev: the store cuts restore names at the first "-", and the
    // instrument name holds a bare port name, as in the lab.
    return m_simulator.start(runner.boardOptions, SimulatorFixture::LinkPlace::DeviceDir);
}

QStringList TestSeatingResume::arguments(const QTemporaryDir &data, const QTemporaryDir &restore,
                                         const Runner &runner) const
{
    return QStringList{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()} + runner.arguments;
}

double TestSeatingResume::settledForce()
{
    QElapsedTimer clock;
    clock.start();
    QList<double> last;
    while (clock.elapsed() < 60000) {
        const double force = m_simulator.specimenForce(0);
        if (std::isfinite(force))
            last << force;
        if (last.size() > 3)
            last.removeFirst();
        if (last.size() == 3 && std::abs(last.first() - last.last()) < 0.5 && std::abs(last.at(1) - last.last()) < 0.5
            && last.last() > 2.0 * ContactN)
            return last.last();
        QTest::qWait(500);
    }
    return std::nan("");
}

void TestSeatingResume::killedAfterContactAndResumed_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Record>("record");
    // The loading begins with a step of 25 kPa held on the specimen (the
    // deviator's kinematic loading ends at a deformation, whatever zero its
    // force has).
    QTest::addColumn<bool>("stepForce");
    QTest::newRow("static compression") << 17 << Record::Kept << true;
    QTest::newRow("double compression, first frame") << 20 << Record::Kept << true;
    QTest::newRow("static shear") << 65 << Record::Kept << true;
    QTest::newRow("kinematic shear") << 66 << Record::Kept << true;
    QTest::newRow("static shear, second variant") << 67 << Record::Kept << true;
    QTest::newRow("kinematic shear, second variant") << 68 << Record::Kept << true;
    QTest::newRow("deviator") << Deviator << Record::Kept << false;
    QTest::newRow("deviator, rock frame") << RockFrameDeviator << Record::Kept << false;
    QTest::newRow("deviator, rock frame, adjustment ticked") << RockFrameDeviatorAdjusted << Record::Kept << false;
    QTest::newRow("static compression, older record") << 17 << Record::Older << true;
    QTest::newRow("static shear, older record") << 65 << Record::Older << true;
    QTest::newRow("static compression, zero refused") << 17 << Record::Refused << true;
}

void TestSeatingResume::killedAfterContactAndResumed()
{
    QFETCH(int, type);
    QFETCH(Record, record);
    QFETCH(bool, stepForce);
    KORVEN_SHARDED_ROW();
    const Runner runner = runnerOf(type);

    // A fresh run: the force its first step puts on the specimen, and the
    // highest force its zeros were taken at.
    double fresh = std::nan("");
    double freshZero = 0.0;
    {
        QVERIFY2(freshBoard(runner), qPrintable(m_simulator.errorString()));
        QTemporaryDir data;
        QTemporaryDir restore;
        QVERIFY(data.isValid() && restore.isValid());
        Host run(runner.program, arguments(data, restore, runner));
        QVERIFY2(run.waitFor(runner.ended, 180000) >= 0, qPrintable(run.output()));
        if (stepForce) {
            fresh = settledForce();
            QVERIFY2(std::isfinite(fresh), qPrintable(run.output()));
        }
        for (double zero : SimulatorFixture::forceZeros(m_simulator.simulatorLog(), QStringLiteral("SensLoad0")))
            freshZero = std::max(freshZero, zero);
    }
    const double zeroLimit = std::max(ContactN / 2.0, freshZero + ZeroToleranceN);

    QVERIFY2(freshBoard(runner), qPrintable(m_simulator.errorString()));
    if (record == Record::Refused)
        QVERIFY(m_simulator.refuseCommands(QStringLiteral("SensLoad0"), SensorNull));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    // The test's records (its templates left out).
    auto records = [&restore] {
        QStringList paths;
        for (const QString &name : QDir(restore.path()).entryList({QStringLiteral("*.xml")}, QDir::Files)) {
            if (!name.contains(QLatin1String("emplate")))
                paths << restore.path() + QLatin1Char('/') + name;
        }
        return paths;
    };
    auto recordsSayZeroed = [&records] {
        const QStringList paths = records();
        for (const QString &path : paths) {
            if (!TestSupport::readFile(path).contains(" LoadFrameZeroed=\"1\""))
                return false;
        }
        return !paths.isEmpty();
    };
    if (record == Record::Refused) {
        // The zero the board refuses fails the run before the frame is
        // brought onto the specimen: nothing is seated on the old zero, and
        // nothing is on record as zeroed (the run again takes the zero).
        Host first(runner.program, arguments(data, restore, runner));
        QVERIFY2(first.waitFor(QStringLiteral("failed"), 120000) >= 0, qPrintable(first.output()));
        QVERIFY(m_simulator.simulatorLog().contains("refused"));
        QTest::qWait(2000);
        QVERIFY2(first.arrival(runner.preparation) < 0, qPrintable(first.output()));
        QVERIFY2(m_simulator.specimenForce(0) < ContactN, qPrintable(QString::number(m_simulator.specimenForce(0))));
        QVERIFY(!recordsSayZeroed());
        QVERIFY(TestSupport::killAndWait(first.process));
        return;
    }
    int killedAt = 0;
    {
        // Killed while the frame is on the specimen, once the zero the board
        // took is on record.
        Host first(runner.program, arguments(data, restore, runner));
        QVERIFY2(first.waitFor(runner.preparation, 120000) >= 0, qPrintable(first.output()));
        QVERIFY2(QTest::qWaitFor([&] { return m_simulator.specimenForce(0) >= ContactN; }, 60000),
                 qPrintable(first.output()));
        QVERIFY2(QTest::qWaitFor(recordsSayZeroed, 15000), qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
        killedAt = m_simulator.simulatorLog().size();
        QVERIFY2(runner.loading.isEmpty() || first.arrival(runner.loading) < 0, qPrintable(first.output()));
    }
    const QStringList paths = records();
    QVERIFY(!paths.isEmpty());
    for (const QString &path : paths) {
        QByteArray text = TestSupport::readFile(path);
        QVERIFY2(text.contains(" LoadFrameZeroed=\"1\""), text.constData());
        // Killed within a loading that drives the frame at a speed, no
        // regulator holds the frame's load: only the zero is on record.
        if (!runner.loading.isEmpty())
            QVERIFY2(text.contains(" LoadFrameOwnLoad=\"1\""), text.constData());
        if (record != Record::Older)
            continue;
        text.replace(" LoadFrameZeroed=\"1\"", "");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size());
    }
    const double seated = m_simulator.specimenForce(0);
    QVERIFY2(seated >= ContactN, qPrintable(QString::number(seated)));

    Host second(runner.program, arguments(data, restore, runner) << QStringLiteral("--resume"));
    QVERIFY2(second.waitFor(runner.resumed, 30000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(runner.ended, 180000) >= 0, qPrintable(second.output()));
    const double resumed = stepForce ? settledForce() : std::nan("");
    QVERIFY2(!stepForce || std::isfinite(resumed), qPrintable(second.output()));

    const QList<double> zeros =
        SimulatorFixture::forceZeros(m_simulator.simulatorLog().mid(killedAt), QStringLiteral("SensLoad0"));
    for (double zero : zeros) {
        QVERIFY2(zero < zeroLimit, qPrintable(QStringLiteral("a zero under %1 N after the resume (%2 N in a fresh run)")
                                                  .arg(zero)
                                                  .arg(freshZero)));
    }
    // A zero the first run did not get is taken by the resumed one.
    if (record != Record::Kept)
        QVERIFY2(!zeros.isEmpty(), m_simulator.simulatorLog().mid(killedAt).right(4000).constData());
    if (stepForce) {
        QVERIFY2(std::abs(resumed - fresh) <= ToleranceN,
                 qPrintable(QStringLiteral("%1 N on the specimen after the resume, %2 N in a fresh run")
                                .arg(resumed)
                                .arg(fresh)));
    }
}

QTEST_GUILESS_MAIN(TestSeatingResume)
#include "tst_seatingresume.moc"
