// A preparation killed (SIGKILL) once the load frame has touched its
// specimen, and resumed by a new program that finds the restore file as the
// lab's program does (the store's scan, the instrument's tab, its automatic
// start): the board stays on with the seating load its regulator holds, as a
// real controller does. The resumed preparation takes no force zero under
// that load (none in the board's trace after the kill reads more than half
// the contact force), and the first step of the loading puts on the
// specimen the force a fresh run's step puts on it.
//
// Rows: static compression, the first frame of the double compression, the
// static and the kinematic shear (seating_runner); and a record of an older
// file, which does not say the zero was taken: the resumed preparation backs
// the frame off the specimen and takes it there.

#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using TestSupport::SimulatorFixture;

namespace {

// The default friction setting of a loading unit: the contact force; the
// adjustment seats the frame 5 N above it.
constexpr double ContactN = 10.0;
// The first step's 25 kPa on the 71.4 mm specimen is about 100 N.
constexpr double ToleranceN = 3.0;

const QStringList BoardOptions{"--addresses", "1", "--gap", "0.2", "--stiffness", "5", "--travel", "8", "-v"};

} // namespace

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
    bool freshBoard();
    QStringList arguments(const QTemporaryDir &data, const QTemporaryDir &restore, int type) const;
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

bool TestSeatingResume::freshBoard()
{
    m_simulator.stop();
    // Under /dev: the store cuts restore names at the first "-", and the
    // instrument name holds a bare port name, as in the lab.
    return m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir);
}

QStringList TestSeatingResume::arguments(const QTemporaryDir &data, const QTemporaryDir &restore, int type) const
{
    return {QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path(), QString::number(type)};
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
    QTest::addColumn<bool>("olderRecord");
    QTest::newRow("static compression") << 17 << false;
    QTest::newRow("double compression, first frame") << 20 << false;
    QTest::newRow("static shear") << 65 << false;
    QTest::newRow("kinematic shear") << 66 << false;
    QTest::newRow("static compression, older record") << 17 << true;
    QTest::newRow("static shear, older record") << 65 << true;
}

void TestSeatingResume::killedAfterContactAndResumed()
{
    QFETCH(int, type);
    QFETCH(bool, olderRecord);

    // A fresh run: the force its first step puts on the specimen.
    double fresh = std::nan("");
    {
        QVERIFY2(freshBoard(), qPrintable(m_simulator.errorString()));
        QTemporaryDir data;
        QTemporaryDir restore;
        QVERIFY(data.isValid() && restore.isValid());
        Host run(QStringLiteral(KORVEN_SEATING_RUNNER), arguments(data, restore, type));
        QVERIFY2(run.waitFor(QStringLiteral("loading"), 120000) >= 0, qPrintable(run.output()));
        fresh = settledForce();
        QVERIFY2(std::isfinite(fresh), qPrintable(run.output()));
    }

    QVERIFY2(freshBoard(), qPrintable(m_simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    int killedAt = 0;
    {
        // Killed while the adjustment holds the frame on the specimen.
        Host first(QStringLiteral(KORVEN_SEATING_RUNNER), arguments(data, restore, type));
        QVERIFY2(first.waitFor(QStringLiteral("adjustment"), 120000) >= 0, qPrintable(first.output()));
        QVERIFY2(QTest::qWaitFor([&] { return m_simulator.specimenForce(0) >= ContactN; }, 60000),
                 qPrintable(first.output()));
        first.process.kill();
        QVERIFY(first.process.waitForFinished());
        killedAt = m_simulator.simulatorLog().size();
        QVERIFY2(first.arrival(QStringLiteral("loading")) < 0, qPrintable(first.output()));
    }
    const QStringList records = QDir(restore.path()).entryList({QStringLiteral("*.xml")}, QDir::Files);
    QVERIFY(!records.isEmpty());
    for (const QString &name : records) {
        const QString path = restore.path() + QLatin1Char('/') + name;
        QByteArray record = TestSupport::readFile(path);
        if (name.contains(QLatin1String("emplate")))
            continue;
        QVERIFY2(record.contains(" LoadFrameZeroed=\"1\""), record.constData());
        if (!olderRecord)
            continue;
        record.replace(" LoadFrameZeroed=\"1\"", "");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(record) == record.size());
    }
    const double seated = m_simulator.specimenForce(0);
    QVERIFY2(seated >= ContactN, qPrintable(QString::number(seated)));

    Host second(QStringLiteral(KORVEN_SEATING_RUNNER), arguments(data, restore, type) << QStringLiteral("--resume"));
    QVERIFY2(second.waitFor(QStringLiteral("resumed %1 at 1/").arg(type), 30000) >= 0, qPrintable(second.output()));
    QVERIFY2(second.waitFor(QStringLiteral("loading"), 120000) >= 0, qPrintable(second.output()));
    const double resumed = settledForce();
    QVERIFY2(std::isfinite(resumed), qPrintable(second.output()));

    const QList<double> zeros =
        SimulatorFixture::forceZeros(m_simulator.simulatorLog().mid(killedAt), QStringLiteral("SensLoad0"));
    for (double zero : zeros)
        QVERIFY2(zero < ContactN / 2.0, qPrintable(QStringLiteral("a zero under %1 N after the resume").arg(zero)));
    QVERIFY2(std::abs(resumed - fresh) <= ToleranceN,
             qPrintable(QStringLiteral("%1 N on the specimen after the resume, %2 N in a fresh run").arg(resumed).arg(fresh)));
}

QTEST_GUILESS_MAIN(TestSeatingResume)
#include "tst_seatingresume.moc"
